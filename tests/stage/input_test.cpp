// Key listeners (every listener hears every event, oldest first, handled = any; changes during a
// dispatch are safe) and the raw key names of SDL keycodes and game controller buttons.
#include "stage/input.h"

#include "../../stage/src/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stage::Input;
using stage::KeyEvent;

// The first listener answers true on purpose: a true answer must not keep the second from hearing
// the event. Both write to one list under their own digit, so a single comparison checks presence
// and order.
TEST(Input, EveryListenerHearsEveryEventOldestFirst) {
  Input in;
  std::vector<std::string> heard;
  in.addKeyListener([&](const KeyEvent& e) {
    heard.push_back("1" + e.keyName);
    return true;
  });
  in.addKeyListener([&](const KeyEvent& e) {
    heard.push_back("2" + e.keyName);
    return false;
  });
  EXPECT_TRUE(in.dispatchKey({"down", "a", "keyboard"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"1a", "2a"}));
}

// The true answer sits between two false ones at the end, so a result taken from just the first or
// the last listener would fail here.
TEST(Input, HandledWhenAnyListenerAnswersTrue) {
  Input in;
  in.addKeyListener([](const KeyEvent&) { return false; });
  EXPECT_FALSE(in.dispatchKey({"down", "a", "keyboard"}));
  in.addKeyListener([](const KeyEvent&) { return true; });
  in.addKeyListener([](const KeyEvent&) { return false; });
  EXPECT_TRUE(in.dispatchKey({"down", "a", "keyboard"}));
}

TEST(Input, RemoveDuringDispatchIsSafe) {
  Input in;
  std::vector<int> heard;
  // Declared before the first listener because that lambda captures it by reference; the real id
  // is filled in below, before the dispatch reads it.
  Input::ListenerId second = 0;
  in.addKeyListener([&](const KeyEvent&) {
    heard.push_back(1);
    in.removeKeyListener(second);  // removes a later listener: it no longer hears this event
    return false;
  });
  second = in.addKeyListener([&](const KeyEvent&) {
    heard.push_back(2);
    return false;
  });
  // The id exists only once addKeyListener returns, so the lambda reads it through the reference
  // when it runs; a capture by value would keep 0.
  Input::ListenerId self = 0;
  self = in.addKeyListener([&](const KeyEvent&) {
    heard.push_back(3);
    in.removeKeyListener(self);  // removes itself
    return false;
  });
  in.dispatchKey({"down", "x", "keyboard"});
  // 2 is missing because listener 1 had removed it before its turn; 3 is there because it records
  // first and then removes itself.
  EXPECT_EQ(heard, (std::vector<int>{1, 3}));
  EXPECT_EQ(in.keyListenerCount(), 1u);
  heard.clear();
  // Listener 1 runs again and removes an id that is already gone, which must leave the dispatch
  // undisturbed.
  in.dispatchKey({"up", "x", "keyboard"});
  EXPECT_EQ(heard, (std::vector<int>{1}));
}

// Twenty additions from inside one callback would make a growing array move its elements while the
// outer listener is still running, so this also covers the lifetime of the running callback.
TEST(Input, AddDuringDispatchHearsTheNextEvent) {
  Input in;
  int added = 0;
  in.addKeyListener([&](const KeyEvent&) {
    for (int i = 0; i < 20; ++i)
      in.addKeyListener([&](const KeyEvent&) {
        ++added;
        return false;
      });
    return false;
  });
  in.dispatchKey({"down", "a", "keyboard"});
  EXPECT_EQ(added, 0);
  // The outer listener plus its twenty additions.
  EXPECT_EQ(in.keyListenerCount(), 21u);
  in.dispatchKey({"up", "a", "keyboard"});
  // The second event reaches the first twenty, while the outer listener adds twenty more that stay
  // silent until a later event: 20, not 40.
  EXPECT_EQ(added, 20);
}

TEST(Input, UnknownOrRepeatedRemoveDoesNothing) {
  Input in;
  auto id = in.addKeyListener([](const KeyEvent&) { return false; });
  in.removeKeyListener(999);
  EXPECT_EQ(in.keyListenerCount(), 1u);
  in.removeKeyListener(id);
  in.removeKeyListener(id);
  EXPECT_EQ(in.keyListenerCount(), 0u);
}

// No listener is registered, so the held state has to come from dispatchKey itself.
TEST(Input, TracksHeldKeys) {
  Input in;
  in.dispatchKey({"down", "left", "keyboard"});
  EXPECT_TRUE(in.isDown("left"));
  in.dispatchKey({"up", "left", "keyboard"});
  EXPECT_FALSE(in.isDown("left"));
}

TEST(KeyNames, SdlKeycodes) {
  using stage::keyNameForSdlKey;
  EXPECT_EQ(keyNameForSdlKey(SDLK_a), "a");
  EXPECT_EQ(keyNameForSdlKey(SDLK_z), "z");
  EXPECT_EQ(keyNameForSdlKey(SDLK_0), "0");
  EXPECT_EQ(keyNameForSdlKey(SDLK_9), "9");
  EXPECT_EQ(keyNameForSdlKey(SDLK_UP), "up");
  EXPECT_EQ(keyNameForSdlKey(SDLK_DOWN), "down");
  EXPECT_EQ(keyNameForSdlKey(SDLK_LEFT), "left");
  EXPECT_EQ(keyNameForSdlKey(SDLK_RIGHT), "right");
  EXPECT_EQ(keyNameForSdlKey(SDLK_RETURN), "enter");
  EXPECT_EQ(keyNameForSdlKey(SDLK_KP_ENTER), "enter");
  EXPECT_EQ(keyNameForSdlKey(SDLK_SPACE), "space");
  EXPECT_EQ(keyNameForSdlKey(SDLK_ESCAPE), "escape");
  EXPECT_EQ(keyNameForSdlKey(SDLK_TAB), "tab");
  EXPECT_EQ(keyNameForSdlKey(SDLK_BACKSPACE), "backspace");
  EXPECT_EQ(keyNameForSdlKey(SDLK_MENU), "menu");
  EXPECT_EQ(keyNameForSdlKey(SDLK_APPLICATION), "menu");
  // Select and the middle key of the keypad share one name, so a listener needs a single check for
  // both.
  EXPECT_EQ(keyNameForSdlKey(SDLK_SELECT), "center");
  EXPECT_EQ(keyNameForSdlKey(SDLK_KP_5), "center");
  EXPECT_EQ(keyNameForSdlKey(SDLK_AC_BACK), "back");
  EXPECT_EQ(keyNameForSdlKey(SDLK_AUDIOPLAY), "mediaPlayPause");
  // SDL calls this key "Keypad 8", so the general camel case rule would not give "8"; keypad
  // digits need a rule of their own, with 5 as the exception above.
  EXPECT_EQ(keyNameForSdlKey(SDLK_KP_8), "8");
  // Other keys: lower camel case of SDL's name.
  EXPECT_EQ(keyNameForSdlKey(SDLK_F11), "f11");
  EXPECT_EQ(keyNameForSdlKey(SDLK_LSHIFT), "leftShift");
  // SDL's name is the single word "PageUp": only the first letter is lowered and the inner capital
  // stays.
  EXPECT_EQ(keyNameForSdlKey(SDLK_PAGEUP), "pageUp");
}

// The d-pad gives the same names as the arrow keys, so one listener serves both, and the event's
// device tells them apart. The controller's Back button is "buttonSelect", distinct from the
// "back" of SDLK_AC_BACK.
TEST(KeyNames, ControllerButtons) {
  using stage::keyNameForControllerButton;
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_A), "buttonA");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_B), "buttonB");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_X), "buttonX");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_Y), "buttonY");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_START), "buttonStart");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_BACK), "buttonSelect");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "buttonL1");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), "buttonR1");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_DPAD_UP), "up");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN), "down");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT), "left");
  EXPECT_EQ(keyNameForControllerButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), "right");
}

}  // namespace

namespace {

// The direction keys a series of left-stick positions gives, as "phase key" words.
std::vector<std::string> stickKeys(const std::vector<std::pair<const char*, double>>& moves, int pad = 0) {
  // A new Input for each call, so no key held at the end of one series leaks into the next.
  Input in;
  std::vector<std::string> got;
  in.addKeyListener([&](const KeyEvent& e) {
    // An event from another device gets a suffix that no expected list contains, so the device is
    // checked without an assertion of its own.
    got.push_back(e.phase + " " + e.keyName + (e.device == "gamepad" ? "" : " (not from a gamepad)"));
    return false;
  });
  for (auto& [axis, value] : moves) in.dispatchAxis({pad, axis, value});
  return got;
}

TEST(InputStick, TheLeftStickHoldsDirectionKeysWithADeadZone) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> moves;
    // Expected events in order; empty when the moves must press nothing.
    V keys;
  };
  const Case cases[] = {
      {"resting and small moves press nothing", {{"leftX", 0.1}, {"leftY", -0.45}, {"leftX", 0.49}}, {}},
      {"up past the press point, then back to rest",
       {{"leftY", -0.7}, {"leftY", -1}, {"leftY", 0}},
       {"down up", "up up"}},
      {"inside the dead zone the key stays held",
       {{"leftX", 0.6}, {"leftX", 0.35}, {"leftX", 0.55}, {"leftX", 0.2}},
       {"down right", "up right"}},
      {"a swing across releases one side before pressing the other",
       {{"leftX", -0.9}, {"leftX", 0.9}},
       {"down left", "up left", "down right"}},
      {"a diagonal holds two keys",
       {{"leftX", 0.8}, {"leftY", 0.8}, {"leftX", 0}, {"leftY", 0}},
       {"down right", "down down", "up right", "up down"}},
      {"the right stick and the triggers are no direction keys",
       {{"rightX", 1}, {"rightY", -1}, {"triggerLeft", 1}, {"triggerRight", 1}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(stickKeys(c.moves), c.keys) << c.what;
}

// Held directions are kept by pad, so the same key can go down twice with no up between, and an up
// from one pad does not mean the other has let go.
TEST(InputStick, PadsAreApartAndAPadThatGoesReleasesItsKeys) {
  Input in;
  std::vector<std::string> got;
  std::vector<double> axisValues;
  in.addKeyListener([&](const KeyEvent& e) {
    got.push_back(e.phase + " " + e.keyName);
    return false;
  });
  in.addAxisListener([&](const stage::AxisEvent& e) { axisValues.push_back(e.value); });
  in.dispatchAxis({1, "leftY", 0.9});
  in.dispatchAxis({2, "leftY", 0.9});  // a second pad presses the same key again
  in.dispatchAxis({2, "leftY", 0.0});
  // Pad 1 was last at 0.9 and still holds its key, so the release has to send the missing up.
  in.releasePad(1);
  in.releasePad(1);  // twice: nothing more
  // In order: pad 1 presses, pad 2 presses, pad 2 returns to rest, pad 1 is released. The first
  // word is the phase, the second the key.
  EXPECT_EQ(got, (std::vector<std::string>{"down down", "down down", "up down", "up down"}));
  // Three moves, three values: releasePad sends key events but no axis event.
  EXPECT_EQ(axisValues, (std::vector<double>{0.9, 0.9, 0.0}));
}

// These names are the strings dispatchAxis matches on, so a changed spelling of "leftX" or "leftY"
// would stop the stick from pressing direction keys.
TEST(InputStick, AxisNamesOfSdlAxes) {
  EXPECT_EQ(stage::axisNameForControllerAxis(SDL_CONTROLLER_AXIS_LEFTX), "leftX");
  EXPECT_EQ(stage::axisNameForControllerAxis(SDL_CONTROLLER_AXIS_LEFTY), "leftY");
  EXPECT_EQ(stage::axisNameForControllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), "triggerRight");
}

}  // namespace
