#include "shell/global.h"

namespace updraft {

std::string exitkey = "escape";
const std::string GameVersion = "1.1";
Global global;

void resetGlobal() { global = Global{}; }

void Global::removeLeftScene() {
  // The scene manager's "previous" scene once the change has completed: the one that was left. Not
  // the left scene's own timer: the scene it removes is that one.
  stage::app().timers().after(10, [] {
    auto& sm = stage::app().scenes();
    std::string left = sm.previous();
    // Never destroy a scene that is shown (again) by then.
    if (!left.empty() && sm.current() != left && sm.overlay() != left && sm.scene(left)) sm.removeScene(left);
  });
}

void Global::message(const MsgOptions& o) const {
  if (showMsg) showMsg(o);
}

void Global::unmessage() const {
  if (hideMsg) hideMsg();
}

void Global::playMusic(const std::string& key) const {
  auto& mixer = stage::app().audio();
  mixer.stop(1);
  auto it = audio.find(key);
  if (it == audio.end()) return;
  stage::PlayOptions o;
  o.channel = 1;
  o.loops = -1;
  o.isBg = true;
  mixer.play(it->second, o);
}

std::function<void()> Global::backHandler() const {
  if (!stage::hasApp()) return {};
  return stage::app().screens().backHandler();
}

}  // namespace updraft
