// Scenes by name: creation through registered factories, the lifecycle order of a change, one
// overlay (optionally modal) above the current scene, and removal of scenes that were left. A
// change asked for while another runs is queued and runs as soon as the running one has finished.
#include "stage/scene.h"

#include <deque>
#include <vector>

namespace stage {

struct SceneManager::Impl {
  std::map<std::string, Factory> factories;
  std::map<std::string, std::unique_ptr<Scene>> live;
  std::string current, previous;
  std::unique_ptr<Scene> overlay;
  std::shared_ptr<Rect> blocker;  // swallows touches that miss a modal overlay
  bool busy = false;
  std::deque<std::function<void()>> queued;

  // Closes the overlay that a change of scene or a new overlay replaces: it stops being the shown
  // overlay first, then hides (will), the scene below hears that it ended, it hides (did) and is
  // destroyed; its view and the modal blocker go.
  void closeReplacedOverlay() {
    if (overlay) {
      auto ov = std::move(overlay);
      ov->hide(Phase::Will);
      ov->cancelWork();
      auto below = live.find(current);
      if (below != live.end()) below->second->overlayEnded(ov->name());
      ov->hide(Phase::Did);
      ov->destroy();
      if (ov->viewPtr()) ov->viewPtr()->removeSelf();
    }
    if (blocker) blocker->removeSelf();
    blocker.reset();
  }
};

SceneManager::SceneManager(GroupPtr layer, ScreenStack* stack)
    : impl_(std::make_unique<Impl>()), layer_(std::move(layer)), stack_(stack) {}

void SceneManager::tellStack() {
  if (stack_) stack_->setScenes(scene(impl_->current), impl_->overlay.get());
}

SceneManager::~SceneManager() {
  impl_->busy = true;  // nothing queued runs any more
  if (impl_->overlay) {
    impl_->overlay->destroy();
    impl_->overlay.reset();
  }
  for (auto& [name, scene] : impl_->live) scene->destroy();
  impl_->live.clear();
}

void SceneManager::registerScene(const std::string& name, Factory factory) {
  impl_->factories[name] = std::move(factory);
}

bool SceneManager::has(const std::string& name) const { return impl_->factories.count(name) > 0; }

namespace {

// Runs fn now, or after the running change when one runs.
template <typename Fn>
void runOrQueue(bool& busy, std::deque<std::function<void()>>& queue, Fn fn) {
  if (busy) {
    queue.emplace_back(std::move(fn));
    return;
  }
  busy = true;
  fn();
  while (!queue.empty()) {
    auto next = std::move(queue.front());
    queue.pop_front();
    next();
  }
  busy = false;
}

}  // namespace

void SceneManager::gotoScene(const std::string& name, const SceneParams& params) {
  runOrQueue(impl_->busy, impl_->queued, [this, name, params] {
    Impl& m = *impl_;
    auto factory = m.factories.find(name);
    if (factory == m.factories.end() && !m.live.count(name)) return;
    m.closeReplacedOverlay();  // a change of scene closes the overlay first
    tellStack();
    Scene* old = (m.current.empty() || m.current == name) ? nullptr : scene(m.current);
    if (old) {
      old->hide(Phase::Will);
      old->cancelWork();
    }
    Scene* next = scene(name);
    bool fresh = false;
    if (!next) {
      std::unique_ptr<Scene> made = factory->second();
      if (!made) return;
      made->name_ = name;
      made->view_ = std::make_shared<Group>();
      layer_->insert(made->view_);
      next = made.get();
      m.live[name] = std::move(made);
      fresh = true;
    }
    next->view_->isVisible = true;
    next->view_->toFront();
    if (fresh) next->create(params);
    next->show(Phase::Will, params);
    if (old) {
      old->hide(Phase::Did);
      old->view_->isVisible = false;
    }
    if (m.current != name) {
      m.previous = m.current;
      m.current = name;
    }
    tellStack();
    next->show(Phase::Did, params);
    if (old && removesLeft_) removeWhenDone(old->name());
  });
}

void SceneManager::removeWhenDone(const std::string& left) {
  auto drop = [this, left] {
    // A scene shown again by then stays.
    if (impl_->current != left) removeScene(left);
  };
  if (stack_) {
    stack_->afterDelivery(drop);
  } else {
    removeScene(left);  // queued behind the running change
  }
}

void SceneManager::showOverlay(const std::string& name, const SceneParams& params, bool isModal) {
  runOrQueue(impl_->busy, impl_->queued, [this, name, params, isModal] {
    Impl& m = *impl_;
    auto factory = m.factories.find(name);
    if (factory == m.factories.end()) return;
    m.closeReplacedOverlay();
    tellStack();
    std::unique_ptr<Scene> made = factory->second();
    if (!made) return;
    made->name_ = name;
    made->view_ = std::make_shared<Group>();
    if (isModal) {
      m.blocker = std::make_shared<Rect>(1e6, 1e6);
      m.blocker->isVisible = false;
      m.blocker->isHitTestable = true;
      m.blocker->name = "modalBlocker";
      m.blocker->setTouchHandler([](const TouchEvent&) { return true; });
      m.blocker->setTapHandler([](double, double) { return true; });
      layer_->insert(m.blocker);
    }
    layer_->insert(made->view_);
    Scene* ov = made.get();
    m.overlay = std::move(made);
    tellStack();
    ov->create(params);
    ov->show(Phase::Will, params);
    ov->show(Phase::Did, params);
  });
}

void SceneManager::hideOverlay() {
  runOrQueue(impl_->busy, impl_->queued, [this] {
    Impl& m = *impl_;
    if (!m.overlay) return;
    Scene* ov = m.overlay.get();
    std::string name = ov->name();
    ov->hide(Phase::Will);
    ov->cancelWork();
    if (Scene* below = scene(m.current)) below->overlayEnded(name);
    ov->hide(Phase::Did);
    auto gone = std::move(m.overlay);
    tellStack();
    gone->destroy();
    if (gone->view_) gone->view_->removeSelf();
    if (m.blocker) m.blocker->removeSelf();
    m.blocker.reset();
  });
}

void SceneManager::removeScene(const std::string& name) {
  runOrQueue(impl_->busy, impl_->queued, [this, name] {
    Impl& m = *impl_;
    if (name == m.current) return;  // a shown scene stays
    auto it = m.live.find(name);
    if (it == m.live.end()) return;
    std::unique_ptr<Scene> s = std::move(it->second);
    m.live.erase(it);
    s->cancelWork();
    s->destroy();
    if (s->view_) s->view_->removeSelf();
  });
}

std::string SceneManager::current() const { return impl_->current; }
std::string SceneManager::previous() const { return impl_->previous; }
std::string SceneManager::overlay() const { return impl_->overlay ? impl_->overlay->name() : std::string(); }

Scene* SceneManager::scene(const std::string& name) const {
  if (impl_->overlay && impl_->overlay->name() == name) return impl_->overlay.get();
  auto it = impl_->live.find(name);
  return it == impl_->live.end() ? nullptr : it->second.get();
}

}  // namespace stage
