// The module object `keyboard`: the on-screen keyboard on which the player types a name. One overlay
// above the scenes, built hidden when the module loads (it loads the arial font for itself) and kept
// for the whole run. Four rows of keys (Q..P, A..L, Z..M, then OK, SPACE, DEL) on a grey panel that
// slides up from below the screen; a veil behind it takes every touch. It works by touch (from the
// start of the slide in) and with the logical buttons (after the slide): directions move a focus,
// OK presses the focused key. The typed text holds capital letters and spaces, at most 255 bytes.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "stage/display.h"

namespace updraft {
class BitmapText;
class GameContext;
}  // namespace updraft

namespace updraft::keyboard {

// Callbacks of show and hide; an empty one counts as absent.
struct Options {
  std::function<void()> onShow;  // called at once by show
  std::function<void()> onHide;  // called when the slide out ends (after hide or a close by OK)
  std::function<void()> onBack;  // the back key while the keyboard is up (empty: hide it)
};

// Limit of the typed text, in bytes.
constexpr size_t kMaxTextBytes = 255;

// Every function works on the keyboard of the context it is given.
// Module load: loads "script/bitmapfont/arial" and builds the keyboard, hidden, in the app's root.
void load(GameContext& context);

// Stores both callbacks (an absent one clears the stored one), calls onShow, clears focus and
// highlights, and slides the panel in (400 ms, quadratic ease-in); keys are taken when the slide
// ends. The typed text is kept.
void show(GameContext& context, const Options& options = {});
// Stores both callbacks, stops taking keys, slides the panel out (400 ms, quadratic ease-out) and
// then hides the keyboard and calls onHide. The typed text and the focus are kept.
void hide(GameContext& context, const Options& options = {});
// The typed text without leading and trailing white space.
std::string getText(GameContext& context);

// State, for screens and tests.
bool isShown(GameContext& context);         // visible (sliding in, shown, or sliding out)
bool isListening(GameContext& context);     // taking key events
std::string rawText(GameContext& context);  // the typed text as it is (untrimmed)
// The focused key's label ("Q", "OK", "SPACE", "DEL"; "" when none).
std::string focusLabel(GameContext& context);

// Parts (tests and screenshots).
std::shared_ptr<stage::Group> panel(GameContext& context);  // the sliding panel
std::shared_ptr<stage::Rect> veil(GameContext& context);
std::shared_ptr<BitmapText> textObject(GameContext& context);  // the typed text
// A key's image (row 1..4, col from 1), null when there is none; its label's name for row 4.
std::shared_ptr<stage::Image> keyImage(GameContext& context, int row, int col);
// The key image of a label ("A".."Z", "OK", "SPACE", "DEL"), null when none.
std::shared_ptr<stage::Image> keyImage(GameContext& context, const std::string& label);
// The three highlights: 1 letters, 2 OK and DEL, 3 SPACE.
std::shared_ptr<stage::Image> highlight(GameContext& context, int kind);
// Panel y at rest and when hidden (content units).
double restY(GameContext& context);
double hiddenY(GameContext& context);

}  // namespace updraft::keyboard
