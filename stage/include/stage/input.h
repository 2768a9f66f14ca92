// Raw key events from the keyboard, gamepads (SDL game controllers, hot-plugged) and TV remotes,
// with stable raw key names: "a".."z", "0".."9", "up", "down", "left", "right", "enter", "space",
// "escape", "tab", "backspace", "menu", "center", "back", "mediaPlayPause", and for gamepads
// "buttonA", "buttonB", "buttonX", "buttonY", "buttonStart", "buttonSelect", "buttonL1", "buttonR1"
// (a gamepad's D-pad gives "up", "down", "left", "right"). Other keys get a lower camel case name.
// Every listener receives every key event, oldest listener first; the event counts as handled when
// any listener answered true. Listeners may be added or removed while an event is delivered.
// Gamepad sticks and triggers arrive as axis events (value -1..1; up and left are negative). The
// left stick also acts as the four direction keys: pushed past kStickPress of its travel it gives a
// "down" of "up"/"down"/"left"/"right" (device "gamepad"), held like a key (no repeats: whoever wants
// auto-repeat times it from the "down", as for keys), and back inside kStickRelease the "up"; the
// gap between the two is the dead zone that keeps a stick resting near a threshold from chattering.
// Each axis is its own key, so a diagonal holds two.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace stage {

struct KeyEvent {
  std::string phase;    // "down" or "up"
  std::string keyName;  // raw key name
  std::string device;   // "keyboard", "gamepad" or "remote" (informative)
};
using KeyListener = std::function<bool(const KeyEvent&)>;  // answers handled

struct AxisEvent {
  int pad = 0;       // the gamepad's instance number
  std::string axis;  // "leftX", "leftY", "rightX", "rightY", "triggerLeft", "triggerRight"
  double value = 0;  // -1..1 (triggers 0..1)
};
using AxisListener = std::function<void(const AxisEvent&)>;

// Fractions of the left stick's travel where it presses and releases a direction key.
inline constexpr double kStickPress = 0.5;
inline constexpr double kStickRelease = 0.3;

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

  ListenerId addAxisListener(AxisListener listener);
  void removeAxisListener(ListenerId id);
  // Delivers one axis event to the axis listeners, then turns a left-stick axis into direction keys.
  void dispatchAxis(const AxisEvent& e);
  // The pad went away: the direction keys its stick holds come up.
  void releasePad(int pad);

 private:
  struct Entry {
    ListenerId id;
    KeyListener fn;
    bool alive;
  };
  std::vector<Entry> listeners_;
  std::vector<std::string> held_;
  std::vector<std::pair<ListenerId, AxisListener>> axisListeners_;
  // Per pad: the direction each left-stick axis holds (-1, 0, 1), [0] = x, [1] = y.
  std::map<int, std::array<int, 2>> stickHeld_;
  ListenerId next_ = 1;
  int depth_ = 0;  // dispatches running (listeners removed meanwhile are dropped afterwards)
};

}  // namespace stage
