// The back key: the one key listener that turns a press of the back key into the top screen's back
// handler, with a lock so that a held or bouncing key runs it at most once per 350 ms.
#pragma once
#include "stage/input.h"

namespace updraft {

// The back-key listener: installed by start-up. Answers handled for a "down" of the back key
// (exitkey, or an alias: keyControler::isBackKey) while a back handler is in force; runs the
// handler at most once per 350 ms and only while the key set-up is settled (keyControler::skip).
bool backKeyListener(const stage::KeyEvent& e);
// Opens the lock and forgets the lock timers of earlier runs (start-up and shut-down call it).
void resetBackLock();
// Whether the back lock is open (tests).
bool backLockOpen();

}  // namespace updraft
