#include "shell/context.h"

namespace updraft {

GameContext::GameContext(stage::App& app) : app_(app) {}

GameContext::~GameContext() {
  // Later parts may use earlier ones (the panels use the fonts): the last made goes first.
  while (!parts_.empty()) parts_.pop_back();
  if (bg) bg->touchHook = nullptr;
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
