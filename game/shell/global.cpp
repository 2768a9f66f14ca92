#include "shell/global.h"

#include "input/keyControler.h"

namespace updraft {

std::string exitkey = "escape";
const std::string GameVersion = "1.1";
Global global;

namespace {
bool gBackLockOpen = true;
// Bumped on every reset so that a lock timer of an earlier run never opens this run's lock.
unsigned gRun = 0;
}  // namespace

void resetGlobal() {
  global = Global{};
  gBackLockOpen = true;
  ++gRun;
}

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

bool backKeyListener(const stage::KeyEvent& e) {
  if (!keyControler::isBackKey(e.keyName) || e.phase != "down") return false;
  // A copy: the handler may change the screens (and so the handler) while it runs.
  auto handler = global.backHandler();
  if (!handler) return false;
  if (keyControler::loaded() && keyControler::skip && gBackLockOpen) {
    gBackLockOpen = false;
    handler();
    global.unmessage();
    unsigned run = gRun;
    stage::app().timers().after(350, [run] {
      if (run == gRun) gBackLockOpen = true;
    });
  }
  return true;
}

bool backLockOpen() { return gBackLockOpen; }

}  // namespace updraft
