/*
 * Switches a window in and out of fullscreen and loads its icon. Going in saves the window's place
 * and size in the caller's WindowMode, then takes one of two routes by what windowManagerRunning
 * answers. Coming back follows the route noted in laidOver instead of asking again, so a window
 * needs the same WindowMode on every call.
 */
#include "window_mode.h"

#include <SDL_image.h>
#include <SDL_syswm.h>

namespace stage {

bool windowManagerRunning(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(STAGE_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;  // no client ever named the atom: no manager since the server started
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Success alone proves nothing: Xlib also returns it for a missing property, with type None and
  // count 0, hence the checks on both.
  bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
               type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
#else
  (void)window;
  return true;
#endif
}

bool setWindowFullscreen(SDL_Window* window, WindowMode& mode, bool on) {
  if (!window) return false;
  // Also keeps a repeated "on" from saving the screen's size over the window's own.
  if (on == windowIsFullscreen(window, mode)) return true;
  if (on) {
    SDL_GetWindowPosition(window, &mode.x, &mode.y);
    SDL_GetWindowSize(window, &mode.w, &mode.h);
    if (windowManagerRunning(window)) {
      if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    } else {
      SDL_Rect screen;
      if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) return false;
      SDL_SetWindowBordered(window, SDL_FALSE);
      SDL_SetWindowPosition(window, screen.x, screen.y);
      SDL_SetWindowSize(window, screen.w, screen.h);
      SDL_RaiseWindow(window);
      mode.laidOver = true;
    }
  } else if (mode.laidOver) {
    mode.laidOver = false;
    SDL_SetWindowBordered(window, SDL_TRUE);
  } else if (SDL_SetWindowFullscreen(window, 0) != 0) {
    return false;
  }
  // Width and height are still 0 if fullscreen was never entered through here; the size is then
  // left alone.
  if (!on && mode.w > 0 && mode.h > 0) {
    // A window manager restores the window itself; without one it would keep the screen's size.
    SDL_SetWindowSize(window, mode.w, mode.h);
    SDL_SetWindowPosition(window, mode.x, mode.y);
  }
  mode.fullscreen = on;
  return true;
}

bool windowIsFullscreen(SDL_Window* window, const WindowMode& mode) {
  // SDL's flags know nothing of a window merely laid over the display, so this comes first.
  if (mode.laidOver) return true;
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool setWindowIconFromFile(SDL_Window* window, const std::string& pngPath) {
  if (!window || pngPath.empty()) return false;
  SDL_Surface* icon = IMG_Load(pngPath.c_str());
  if (!icon) return false;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
  return true;
}

}  // namespace stage
