// Key listeners and the raw key names of SDL keycodes and game controller buttons.
#include "stage/input.h"

#include <SDL.h>

#include "sdl_backend.h"

#include <algorithm>
#include <cctype>

namespace stage {

// Ids come from next_, which addAxisListener also draws on, so no id is given out twice across the
// two lists. New entries go to the end, and listeners are called in the order they were added.
Input::ListenerId Input::addKeyListener(KeyListener listener) {
  ListenerId id = next_++;
  listeners_.push_back({id, std::move(listener), true});
  return id;
}

// An id that is unknown, already removed or belongs to an axis listener matches nothing, and the
// call does nothing.
void Input::removeKeyListener(ListenerId id) {
  for (auto& e : listeners_) {
    if (e.id != id || !e.alive) continue;
    e.alive = false;
    // Erasing shifts later entries down, which would make a loop running in dispatchKey skip one,
    // so it happens only when no dispatch is under way.
    if (depth_ == 0) {
      listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const Entry& x) { return !x.alive; }),
                       listeners_.end());
    } else {
      e.fn = nullptr;  // dropped after the running dispatch (kept in place so indices hold)
    }
    return;
  }
}

// Counts live entries rather than taking the vector's size, since removed ones can stay in it
// until the outermost dispatch ends.
size_t Input::keyListenerCount() const {
  return static_cast<size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [](const Entry& e) { return e.alive; }));
}

// held_ is updated before the listeners run, so isDown called from one already reflects this
// event. Each live listener hears the event even after another has handled it; the result tells
// whether at least one returned true.
bool Input::dispatchKey(const KeyEvent& e) {
  if (e.phase == "down") {
    // A name is held once however many "down" events repeat it, so a single "up" clears it.
    if (std::find(held_.begin(), held_.end(), e.keyName) == held_.end()) held_.push_back(e.keyName);
  } else if (e.phase == "up") {
    held_.erase(std::remove(held_.begin(), held_.end(), e.keyName), held_.end());
  }
  bool handled = false;
  // A listener may itself cause a key dispatch; depth_ counts the nesting so that only the
  // outermost call erases entries.
  ++depth_;
  // Listeners added while this event is delivered hear the next one.
  size_t n = listeners_.size();
  for (size_t i = 0; i < n && i < listeners_.size(); ++i) {
    // Skips listeners removed earlier in this same dispatch.
    if (!listeners_[i].alive || !listeners_[i].fn) continue;
    // The copy also keeps the callable alive when a listener removes itself, which empties the
    // entry's fn while it is running.
    KeyListener fn = listeners_[i].fn;  // the vector may grow while it runs
    if (fn(e)) handled = true;
  }
  if (--depth_ == 0) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const Entry& x) { return !x.alive; }),
                     listeners_.end());
  }
  return handled;
}

bool Input::isDown(const std::string& keyName) const {
  return std::find(held_.begin(), held_.end(), keyName) != held_.end();
}

Input::ListenerId Input::addAxisListener(AxisListener listener) {
  ListenerId id = next_++;
  axisListeners_.emplace_back(id, std::move(listener));
  return id;
}

// The emptied entry stays in the list until the end of the next dispatchAxis, which erases it.
void Input::removeAxisListener(ListenerId id) {
  for (auto& [lid, fn] : axisListeners_)
    if (lid == id) fn = nullptr;  // emptied in place: a running dispatch keeps its indices
}

namespace {
// The direction an axis holds after moving to `value`, given the one it held before.
int stickDirection(int held, double value) {
  // value * held is the push along the held direction: held -1 with value -0.5 gives 0.5, while a
  // stick on the other side gives a negative product. Testing release apart from press lets the
  // two thresholds differ, so a stick hovering near one need not flicker.
  if (held != 0 && value * held >= kStickRelease) return held;  // still pushed that way
  if (value >= kStickPress) return 1;
  if (value <= -kStickPress) return -1;
  return 0;
}
// Expects a direction of -1 or 1; callers test for 0 first, which would otherwise read as "right"
// or "down".
const char* directionKey(int axis, int direction) {
  if (axis == 0) return direction < 0 ? "left" : "right";
  return direction < 0 ? "up" : "down";
}
}  // namespace

void Input::dispatchAxis(const AxisEvent& e) {
  size_t n = axisListeners_.size();
  for (size_t i = 0; i < n && i < axisListeners_.size(); ++i) {
    AxisListener fn = axisListeners_[i].second;
    if (fn) fn(e);
  }
  axisListeners_.erase(
      std::remove_if(axisListeners_.begin(), axisListeners_.end(), [](const auto& x) { return !x.second; }),
      axisListeners_.end());
  // Only the left stick doubles as direction keys; other axes stop here, after their listeners
  // have run.
  int axis = e.axis == "leftX" ? 0 : e.axis == "leftY" ? 1 : -1;
  if (axis < 0) return;
  // A pad seen for the first time gets an entry of zeros, meaning neither axis is held.
  int before = stickHeld_[e.pad][axis];
  int after = stickDirection(before, e.value);
  if (after == before) return;
  // Stored before the keys go out, so a listener that dispatches the same axis position again
  // finds no change and sends no second pair.
  stickHeld_[e.pad][axis] = after;
  // The old direction is released first: a swing from -1 to 1 on leftX sends "up" for "left", then
  // "down" for "right", so this axis does not hold both at once.
  if (before != 0) dispatchKey({"up", directionKey(axis, before), "gamepad"});
  if (after != 0) dispatchKey({"down", directionKey(axis, after), "gamepad"});
}

// Sends the "up" events still owed for a pad's stick, so its directions don't stay in held_; a pad
// with no entry sends nothing.
void Input::releasePad(int pad) {
  auto it = stickHeld_.find(pad);
  if (it == stickHeld_.end()) return;
  // Copied and erased before dispatching, because a listener may change stickHeld_ and the
  // iterator could not be relied on afterwards.
  std::array<int, 2> held = it->second;
  stickHeld_.erase(it);
  for (int axis = 0; axis < 2; ++axis)
    if (held[axis] != 0) dispatchKey({"up", directionKey(axis, held[axis]), "gamepad"});
}

namespace {

// "Left Shift" -> "leftShift", "PageUp" -> "pageUp", "F11" -> "f11".
std::string lowerCamel(const std::string& sdlName) {
  std::string out;
  bool upperNext = false;
  for (char ch : sdlName) {
    // tolower and toupper are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '_' || c == '-') {
      // A separator before the first kept character is dropped without capitalising it, so the
      // result still starts in lower case.
      upperNext = !out.empty();
      continue;
    }
    if (out.empty()) {
      out += static_cast<char>(std::tolower(c));
    } else if (upperNext) {
      out += static_cast<char>(std::toupper(c));
    } else {
      // Case inside a word is kept, which is how "PageUp" keeps its second capital.
      out += static_cast<char>(c);
    }
    upperNext = false;
  }
  return out;
}

}  // namespace

// Letters and digits are computed from their contiguous keycodes, the switch fixes names that
// several keys share, and the rest fall back to SDL's own key name in camel case.
std::string keyNameForSdlKey(int key) {
  if (key >= SDLK_a && key <= SDLK_z) return std::string(1, static_cast<char>('a' + (key - SDLK_a)));
  if (key >= SDLK_0 && key <= SDLK_9) return std::string(1, static_cast<char>('0' + (key - SDLK_0)));
  switch (key) {
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return "enter";
    case SDLK_SPACE: return "space";
    case SDLK_ESCAPE: return "escape";
    case SDLK_TAB: return "tab";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_MENU:
    case SDLK_APPLICATION: return "menu";
    // Keypad 5 is the one keypad digit not named as its number, so "5" comes only from the main
    // row.
    case SDLK_SELECT:
    case SDLK_KP_5: return "center";  // the D-pad centre of a remote
    case SDLK_AC_BACK: return "back";
    case SDLK_AUDIOPLAY: return "mediaPlayPause";
    case SDLK_KP_0: return "0";
    case SDLK_KP_1: return "1";
    case SDLK_KP_2: return "2";
    case SDLK_KP_3: return "3";
    case SDLK_KP_4: return "4";
    case SDLK_KP_6: return "6";
    case SDLK_KP_7: return "7";
    case SDLK_KP_8: return "8";
    case SDLK_KP_9: return "9";
    case SDLK_UNKNOWN: return "unknown";
    default: break;
  }
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
  std::string n = (name && *name) ? lowerCamel(name) : std::string();
  // A key SDL has no name for still gets a distinct one, made from its keycode.
  return n.empty() ? "key" + std::to_string(key) : n;
}

// The D-pad yields the same names as the arrow keys and the left stick, so one listener serves all
// three; the event's source has to tell them apart.
std::string keyNameForControllerButton(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return "buttonA";
    case SDL_CONTROLLER_BUTTON_B: return "buttonB";
    case SDL_CONTROLLER_BUTTON_X: return "buttonX";
    case SDL_CONTROLLER_BUTTON_Y: return "buttonY";
    case SDL_CONTROLLER_BUTTON_START: return "buttonStart";
    case SDL_CONTROLLER_BUTTON_BACK: return "buttonSelect";
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return "buttonL1";
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "buttonR1";
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return "up";
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return "down";
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return "left";
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return "right";
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return "buttonL3";
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return "buttonR3";
    case SDL_CONTROLLER_BUTTON_GUIDE: return "buttonGuide";
    default: break;
  }
  return "button" + std::to_string(button);
}

// dispatchAxis compares against "leftX" and "leftY" literally, so changing either name here would
// stop the stick from producing direction keys.
std::string axisNameForControllerAxis(int axis) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return "leftX";
    case SDL_CONTROLLER_AXIS_LEFTY: return "leftY";
    case SDL_CONTROLLER_AXIS_RIGHTX: return "rightX";
    case SDL_CONTROLLER_AXIS_RIGHTY: return "rightY";
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return "triggerLeft";
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return "triggerRight";
    default: return "axis" + std::to_string(axis);
  }
}

}  // namespace stage
