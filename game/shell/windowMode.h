// The fullscreen choice, remembered across starts in "window.json" ({"fullscreen": true}) beside the
// other saved files, which keep their own formats. F11 / Alt+Enter and the command line's
// --fullscreen / --windowed change it; each change is written at once.
#pragma once
#include <optional>
#include <string>

namespace updraft::windowMode {

// Whether the window starts fullscreen: `requested` (the command line) when given, else the
// remembered choice in `documentDir` (windowed without a readable "window.json").
bool startFullscreen(std::optional<bool> requested, const std::string& documentDir);
// On the app now running: writes a choice given on the command line, and from now on every change
// of the window's fullscreen.
void remember(std::optional<bool> requested);

}  // namespace updraft::windowMode
