// Texts shared by the menu scene's files.
#pragma once
#include "text/libBmf.h"

namespace updraft::menuText {
inline constexpr const char* kHelpExit = "PRESS LEFT BUTTON TO EXIT";
inline constexpr const char* kHelpBack = "PRESS LEFT BUTTON TO BACK";
}  // namespace updraft::menuText
