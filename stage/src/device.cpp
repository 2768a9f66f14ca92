// Device facts from SDL, and the calls the game makes on the device, recorded for tests.
#include "stage/device.h"

#include <SDL.h>

#include <cctype>

namespace stage {

// Answers what the machine is and carries out the game's requests on it. Every request is first
// noted or flagged in the object, so log_ lists the requests in call order even where SDL has
// nothing to act on. Vibration and the idle timer reach SDL only once the matching subsystem has
// been initialised.
std::string Device::platformName() const {
  std::string p = SDL_GetPlatform();
  if (p == "Mac OS X") return "macos";
  std::string out;
  for (char c : p)
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;  // "linux", "windows", "android", "ios", ...
}

std::string Device::model() const { return "Desktop"; }

int Device::pixelWidth() const { return pw_; }
int Device::pixelHeight() const { return ph_; }

void Device::vibrate() {
  log_.push_back("vibrate");
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    // SDL finds a controller by instance ID only if it is already open; for other joysticks the
    // pointer is null and they are skipped.
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
    if (pad) SDL_GameControllerRumble(pad, 0xC000, 0xC000, 300);
  }
}

void Device::setIdleTimer(bool enabled) {
  idle_ = enabled;
  log_.push_back(enabled ? "idleTimer:on" : "idleTimer:off");
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (enabled) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
  }
}

void Device::setStatusBar(const std::string& mode) { log_.push_back("statusBar:" + mode); }

void Device::setAndroidSystemUi(const std::string& mode) { log_.push_back("androidSystemUi:" + mode); }

void Device::quit() {
  quit_ = true;
  log_.push_back("quit");
}

}  // namespace stage
