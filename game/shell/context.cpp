#include "shell/context.h"

#include <cstdio>
#include <cstdlib>

namespace updraft {

GameContext::GameContext(stage::App& app) : app_(app) {}

GameContext::~GameContext() {
  // Later parts may use earlier ones (the panels use the fonts): the last made goes first.
  while (!parts_.empty()) parts_.pop_back();
  if (bg) bg->touchHook = nullptr;
}

GameContext& context() {
  GameContext* c = stage::hasApp() ? stage::app().clientState<GameContext>() : nullptr;
  if (!c) {
    std::fprintf(stderr, "updraft: the game's context was asked for before start-up or after shutdown\n");
    std::abort();
  }
  return *c;
}

bool hasContext() { return stage::hasApp() && stage::app().clientState<GameContext>() != nullptr; }

void GameContext::removeLeftScene() {
  // The scene manager's "previous" scene once the change has completed: the one that was left. Not
  // the left scene's own timer: the scene it removes is that one.
  app_.timers().after(10, [&app = app_] {
    auto& sm = app.scenes();
    std::string left = sm.previous();
    // Never destroy a scene that is shown (again) by then.
    if (!left.empty() && sm.current() != left && sm.overlay() != left && sm.scene(left)) sm.removeScene(left);
  });
}

void GameContext::message(const MsgOptions& o) const {
  if (showMsg) showMsg(o);
}

void GameContext::unmessage() const {
  if (hideMsg) hideMsg();
}

void GameContext::playMusic(const std::string& key) const {
  auto& mixer = app_.audio();
  mixer.stop(1);
  auto it = audio.find(key);
  if (it == audio.end()) return;
  stage::PlayOptions o;
  o.channel = 1;
  o.loops = -1;
  o.isBg = true;
  mixer.play(it->second, o);
}

std::function<void()> GameContext::backHandler() const { return app_.screens().backHandler(); }

}  // namespace updraft
