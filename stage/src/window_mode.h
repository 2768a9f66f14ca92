// The desktop window's fullscreen and icon. With a window manager, fullscreen is the manager's own
// fullscreen state (SDL's desktop fullscreen); on a bare X server nobody honours that request, so the
// window itself is laid over the whole display and put back where it was afterwards.
#pragma once
#include <SDL.h>

#include <string>

namespace stage {

struct WindowMode {
  bool fullscreen = false;
  bool laidOver = false;           // fullscreen made by placing the window over the display
  int x = 0, y = 0, w = 0, h = 0;  // the window's place and size before it went fullscreen
};

// Whether a window manager looks after the window (X11: one announces itself on the root window;
// other video drivers always have a compositor that does).
bool windowManagerRunning(SDL_Window* window);
// Puts the window into fullscreen or back into its former place and size; answers success.
bool setWindowFullscreen(SDL_Window* window, WindowMode& mode, bool on);
// Whether the window is fullscreen now (a window manager may have changed it by itself).
bool windowIsFullscreen(SDL_Window* window, const WindowMode& mode);
// Sets the icon the desktop shows for the window (X11: _NET_WM_ICON) from a PNG; answers success.
bool setWindowIconFromFile(SDL_Window* window, const std::string& pngPath);

}  // namespace stage
