// The six logical buttons the player gives keys to, and the two phases of a key. Their text names
// ("kup".."koption") are data: they are the keys of "keycontroler.json" and of the mapping code.
#pragma once
#include <string>

#include "stage/input.h"

namespace updraft {

enum class Button { None, Up, Down, Left, Right, Ok, Option };
enum class KeyPhase { Down, Up };

// The button of a saved name ("kup" -> Up); None for any other text.
inline Button buttonNamed(const std::string& name) {
  if (name == "kup") return Button::Up;
  if (name == "kdown") return Button::Down;
  if (name == "kleft") return Button::Left;
  if (name == "kright") return Button::Right;
  if (name == "kok") return Button::Ok;
  if (name == "koption") return Button::Option;
  return Button::None;
}

inline KeyPhase phaseOf(const stage::KeyEvent& e) { return e.phase == "down" ? KeyPhase::Down : KeyPhase::Up; }

}  // namespace updraft
