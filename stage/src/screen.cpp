// The screen stack: owned work, covers, key and back-key routing to the top screen after its start
// delay, layout on a new visible area, and changes applied when the running delivery ends.
#include "stage/screen.h"

#include <algorithm>

#include "stage/app.h"

namespace stage {

namespace {
// Finished handles are dropped once this many have piled up, so a screen that runs for a long
// time (a play scene) keeps a short list.
constexpr size_t kPruneAt = 64;
// Covers reach this far (content units) past every edge of the visible area, so a panel that
// jolts a little still covers the whole window.
constexpr double kCoverMargin = 40;
}  // namespace

Screen::~Screen() {
  cancelWork();
  if (stack_) stack_->forget(this);
}

void Screen::prune() {
  for (auto* list : {&timers_, &steady_})
    if (list->size() >= kPruneAt)
      list->erase(std::remove_if(list->begin(), list->end(), [](const TimerHandle& h) { return !h.active(); }),
                  list->end());
  if (tweens_.size() >= kPruneAt)
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const TransitionHandle& h) { return !h.active(); }),
                  tweens_.end());
}

TimerHandle Screen::after(double delayMs, std::function<void()> fn) {
  prune();
  timers_.push_back(app().timers().after(delayMs, std::move(fn)));
  return timers_.back();
}

TimerHandle Screen::afterAlways(double delayMs, std::function<void()> fn) {
  prune();
  steady_.push_back(app().timers().after(delayMs, std::move(fn)));
  return steady_.back();
}

TimerHandle Screen::every(double delayMs, std::function<void(int)> fn, int iterations) {
  prune();
  timers_.push_back(app().timers().performWithDelay(delayMs, std::move(fn), iterations));
  return timers_.back();
}

TransitionHandle Screen::tween(const std::shared_ptr<DisplayObject>& obj, TweenParams params) {
  prune();
  tweens_.push_back(app().transitions().to(obj, std::move(params)));
  return tweens_.back();
}

void Screen::pauseWork() {
  for (auto& h : timers_) h.pause();
  for (auto& h : tweens_) h.pause();
}

void Screen::resumeWork() {
  for (auto& h : timers_) h.resume();
  for (auto& h : tweens_) h.resume();
}

void Screen::cancelWork() {
  // Swap first: a cancel may run code that starts new work.
  std::vector<TimerHandle> timers, steady;
  std::vector<TransitionHandle> tweens;
  timers.swap(timers_);
  steady.swap(steady_);
  tweens.swap(tweens_);
  for (auto& h : timers) h.cancel();
  for (auto& h : steady) h.cancel();
  for (auto& h : tweens) h.cancel();
}

std::shared_ptr<Rect> Screen::addCover(Group* parent, const Color& fill, double alpha) {
  auto r = newRect(parent, 0, 0, 1, 1);
  r->name = "cover";
  r->setFillColor(fill.r, fill.g, fill.b, fill.a);
  r->alpha = alpha;
  r->setTouchHandler([](const TouchEvent&) { return true; });
  r->setTapHandler([](double, double) { return true; });
  covers_.push_back(r);
  covers_.erase(
      std::remove_if(covers_.begin(), covers_.end(), [](const std::weak_ptr<Rect>& w) { return w.expired(); }),
      covers_.end());
  if (hasApp()) {
    layoutCovers();
  }
  return r;
}

void Screen::layoutCovers() {
  if (!hasApp()) return;
  VisibleArea v = app().visibleArea();
  for (auto& w : covers_) {
    auto r = w.lock();
    if (!r) continue;
    // The cover's centre in its parent's coordinates: the visible area's centre less the offset of
    // the groups above it (a panel may stand moved).
    double ox = 0, oy = 0;
    for (Group* g = r->parent(); g; g = g->parent()) {
      ox += g->x;
      oy += g->y;
    }
    r->x = v.originX + v.width / 2 - ox;
    r->y = v.originY + v.height / 2 - oy;
    r->setSize(v.width + 2 * kCoverMargin, v.height + 2 * kCoverMargin);
  }
}

void Screen::setGroup(GroupPtr group, bool removeOnLeave) {
  group_ = std::move(group);
  removeOnLeave_ = removeOnLeave;
}

bool Screen::onTop() const {
  if (!stack_) return false;
  auto all = stack_->order();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (*it == this) return true;
    if (!(*it)->passesKeys()) return false;
  }
  return false;
}

bool Screen::takingKeys() const {
  return onTop() && !keysHeld_ && hasApp() && app().now() >= topSince_ + startDelayMs_ - 1e-9;
}

void Screen::close() {
  if (stack_) {
    stack_->pop(this);
  } else if (hasApp()) {
    app().screens().pop(this);  // a push still waiting for the delivery to end is dropped
  }
}

// ---- the stack ----

ScreenStack::~ScreenStack() {
  for (auto& s : panels_) {
    s->cancelWork();
    s->stack_ = nullptr;
  }
  if (scene_) scene_->stack_ = nullptr;
  if (overlay_) overlay_->stack_ = nullptr;
}

std::vector<Screen*> ScreenStack::order() const {
  std::vector<Screen*> all;
  all.reserve(panels_.size() + 2);
  if (scene_) all.push_back(scene_);
  const size_t below = overlay_ ? std::min(overlayAt_, panels_.size()) : panels_.size();
  for (size_t i = 0; i < below; ++i) all.push_back(panels_[i].get());
  if (overlay_) all.push_back(overlay_);
  for (size_t i = below; i < panels_.size(); ++i) all.push_back(panels_[i].get());
  return all;
}

std::vector<Screen*> ScreenStack::screens() const { return order(); }

Screen* ScreenStack::top() const {
  auto all = order();
  return all.empty() ? nullptr : all.back();
}

bool ScreenStack::contains(const Screen* screen) const {
  auto all = order();
  return std::find(all.begin(), all.end(), screen) != all.end();
}

std::function<void()> ScreenStack::backHandler() const {
  auto all = order();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->backHandler()) return (*it)->backHandler();
    if (!(*it)->passesBack()) return {};
  }
  return {};
}

bool ScreenStack::dropPending(const Screen* screen) {
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const Change& c) { return c.pop == screen || c.push.get() == screen; });
  if (it == pending_.end()) return false;
  pending_.erase(it);
  return true;
}

void ScreenStack::push(std::shared_ptr<Screen> screen) {
  if (!screen) return;
  if (depth_ > 0) {
    // Closed and opened again within one delivery: it simply stays (with its work).
    if (dropPending(screen.get()) && screen->stack_) return;
    Change c;
    c.push = std::move(screen);
    pending_.push_back(std::move(c));
    return;
  }
  Change c;
  c.push = std::move(screen);
  apply(c);
}

void ScreenStack::pop(Screen* screen) {
  if (!screen) return;
  if (depth_ > 0) {
    // Opened and closed again within one delivery: it never comes on.
    if (dropPending(screen) && !screen->stack_) return;
    Change c;
    c.pop = screen;
    pending_.push_back(c);
    return;
  }
  Change c;
  c.pop = screen;
  apply(c);
}

void ScreenStack::forget(Screen* screen) {
  if (scene_ == screen) scene_ = nullptr;
  if (overlay_ == screen) overlay_ = nullptr;
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Change& c) { return c.pop == screen; }),
                 pending_.end());
  screen->stack_ = nullptr;
  refreshTop();
}

void ScreenStack::endDelivery() {
  if (depth_ > 0) --depth_;
  if (depth_ > 0) return;
  ++depth_;  // what the changes' own callbacks ask for waits for the next round
  while (!pending_.empty() || !afterwards_.empty()) {
    auto changes = std::move(pending_);
    pending_.clear();
    for (auto& c : changes) apply(c);
    auto work = std::move(afterwards_);
    afterwards_.clear();
    for (auto& fn : work) fn();
  }
  --depth_;
}

void ScreenStack::afterDelivery(std::function<void()> fn) {
  if (!fn) return;
  if (depth_ > 0) {
    afterwards_.push_back(std::move(fn));
    return;
  }
  Delivery d(*this);  // changes it asks for apply when it returns
  fn();
}

void ScreenStack::enter(Screen& s) {
  s.stack_ = this;
  s.wasTop_ = false;
  s.layoutCovers();
  if (hasApp()) s.layout(app().visibleArea());
  s.entered();
}

void ScreenStack::leave(Screen& s) {
  s.leaving();
  s.cancelWork();
  s.stack_ = nullptr;
  s.wasTop_ = false;
  if (s.group_) {
    if (s.removeOnLeave_) {
      s.group_->removeSelf();
    } else {
      s.group_->isVisible = false;
    }
  }
}

void ScreenStack::apply(const Change& c) {
  if (c.push) {
    auto it = std::find(panels_.begin(), panels_.end(), c.push);
    if (it != panels_.end()) {
      auto keep = *it;
      if (static_cast<size_t>(it - panels_.begin()) < overlayAt_) --overlayAt_;
      panels_.erase(it);
      panels_.push_back(keep);
    } else {
      panels_.push_back(c.push);
      enter(*c.push);
    }
  } else if (c.pop) {
    auto it = std::find_if(panels_.begin(), panels_.end(), [&](const auto& p) { return p.get() == c.pop; });
    if (it != panels_.end()) {
      auto gone = *it;  // alive until it has left
      if (static_cast<size_t>(it - panels_.begin()) < overlayAt_) --overlayAt_;
      panels_.erase(it);
      leave(*gone);
    }
  }
  refreshTop();
}

void ScreenStack::setScenes(Screen* scene, Screen* overlay) {
  for (Screen* old : {scene_, overlay_})
    if (old && old != scene && old != overlay) {
      old->stack_ = nullptr;
      old->wasTop_ = false;
    }
  Screen* before[2] = {scene_, overlay_};
  if (overlay && overlay != overlay_) overlayAt_ = panels_.size();
  scene_ = scene;
  overlay_ = overlay;
  for (Screen* s : {scene, overlay}) {
    if (!s || s == before[0] || s == before[1]) continue;
    s->stack_ = this;
    s->wasTop_ = false;
    s->layoutCovers();
    if (hasApp()) s->layout(app().visibleArea());
  }
  refreshTop();
}

void ScreenStack::refreshTop() {
  double now = hasApp() ? app().now() : 0;
  for (Screen* s : order()) {
    bool top = s->onTop();
    if (top && !s->wasTop_) s->topSince_ = now;
    s->wasTop_ = top;
  }
}

bool ScreenStack::deliverKey(const KeyEvent& e) {
  auto all = order();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Screen* s = *it;
    if (!contains(s)) break;  // an earlier handler of this event took it off (or destroyed it)
    bool used = s->takingKeys() && s->key(e);
    // The handler may have closed its scene, which is gone then: look at it no more.
    if (used || !contains(s) || !s->passesKeys()) return used;
  }
  return false;
}

void ScreenStack::layoutAll() {
  if (!hasApp()) return;
  VisibleArea v = app().visibleArea();
  for (Screen* s : order()) {
    s->layoutCovers();
    s->layout(v);
  }
}

}  // namespace stage
