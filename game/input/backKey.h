// The back key: the one key listener that turns a press of the back key into the top screen's back
// handler, with a lock so that a held or bouncing key runs it at most once per 350 ms.
#pragma once
#include "stage/input.h"

namespace updraft {

class GameContext;

// The back-key listener: answers handled for a "down" of the back key (kBackKey, or an alias:
// keyControler::isBackKey) while a back handler is in force; runs the handler at most once per
// 350 ms and only once the first key set-up has ended (keyControler::setUpDone).
bool backKeyListener(GameContext& context, const stage::KeyEvent& e);
// Installs backKeyListener on the context's app for this run (start-up); it goes with the context.
void listenForBackKey(GameContext& context);
// Whether the back lock is open (tests).
bool backLockOpen(GameContext& context);

}  // namespace updraft
