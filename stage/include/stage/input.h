// Raw key events from the keyboard, gamepads (SDL game controllers, hot-plugged) and TV remotes,
// with stable raw key names: "a".."z", "0".."9", "up", "down", "left", "right", "enter", "space",
// "escape", "tab", "backspace", "menu", "center", "back", "mediaPlayPause", and for gamepads
// "buttonA", "buttonB", "buttonX", "buttonY", "buttonStart", "buttonSelect", "buttonL1", "buttonR1"
// (a gamepad's D-pad gives "up", "down", "left", "right"). Other keys get a lower camel case name.
// Every listener receives every key event, oldest listener first; the event counts as handled when
// any listener answered true. Listeners may be added or removed while an event is delivered.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace stage {

struct KeyEvent {
  std::string phase;    // "down" or "up"
  std::string keyName;  // raw key name
  std::string device;   // "keyboard", "gamepad" or "remote" (informative)
};
using KeyListener = std::function<bool(const KeyEvent&)>;  // answers handled

class Input {
 public:
  using ListenerId = unsigned long;
  ListenerId addKeyListener(KeyListener listener);
  void removeKeyListener(ListenerId id);  // an unknown or removed id does nothing
  size_t keyListenerCount() const;
  // Delivers one event to every listener; answers whether any handled it.
  bool dispatchKey(const KeyEvent& e);
  // Keys being held now (raw names).
  bool isDown(const std::string& keyName) const;

 private:
  struct Entry {
    ListenerId id;
    KeyListener fn;
    bool alive;
  };
  std::vector<Entry> listeners_;
  std::vector<std::string> held_;
  ListenerId next_ = 1;
  int depth_ = 0;  // dispatches running (listeners removed meanwhile are dropped afterwards)
};

// Maps an SDL keycode / game controller button to the raw key name (implementation in input.cpp).
std::string keyNameForSdlKey(int sdlKeycode);
std::string keyNameForControllerButton(int sdlControllerButton);

}  // namespace stage
