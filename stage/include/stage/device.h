// What the game may ask of the device: platform name, model, screen size in pixels, vibration
// (rumbles connected gamepads), screen sleep, system bars, and quitting. Calls are recorded so tests can see them.
#pragma once
#include <string>
#include <vector>

namespace stage {

class Device {
 public:
  std::string platformName() const;  // "linux", "windows", "macos", "android", "ios", ...
  std::string model() const;         // a short model name ("Desktop" on a desktop)
  int pixelWidth() const;            // window (or headless surface) size in pixels
  int pixelHeight() const;
  void vibrate();                   // rumbles every connected gamepad; nothing without one
  void setIdleTimer(bool enabled);  // false: keep the screen awake
  bool idleTimer() const { return idle_; }
  void setStatusBar(const std::string& mode);        // "hidden", "default", ...
  void setAndroidSystemUi(const std::string& mode);  // "lowProfile", "immersiveSticky", ...
  void quit();                                       // ends the main loop after the current frame
  bool quitRequested() const { return quit_; }
  const std::vector<std::string>& log() const { return log_; }  // "vibrate", "statusBar:hidden", ...

  // Set by the app.
  void setPixelSize(int w, int h) {
    pw_ = w;
    ph_ = h;
  }

 private:
  int pw_ = 1920, ph_ = 1080;
  bool idle_ = true;
  bool quit_ = false;
  std::vector<std::string> log_;
};

}  // namespace stage
