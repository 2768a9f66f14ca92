#include "input/backKey.h"

#include "input/keyControler.h"
#include "shell/global.h"

namespace updraft {

namespace {
bool gBackLockOpen = true;
// Bumped on every reset so that a lock timer of an earlier run never opens this run's lock.
unsigned gRun = 0;
}  // namespace

void resetBackLock() {
  gBackLockOpen = true;
  ++gRun;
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
