// Texts and colours shared by the menu scene's files.
#pragma once
#include "text/libBmf.h"

namespace updraft::menuText {
inline constexpr const char* kHelpExit = "PRESS LEFT BUTTON TO EXIT";
inline constexpr const char* kHelpBack = "PRESS LEFT BUTTON TO BACK";
}  // namespace updraft::menuText

namespace updraft {
// The game's two accent colours.
inline void setCyan(const TextPtr& t) { t->setFillColor(4.0 / 255, 1, 1); }
inline void setAmber(const TextPtr& t) { t->setFillColor(1, 200.0 / 255, 0); }
}  // namespace updraft
