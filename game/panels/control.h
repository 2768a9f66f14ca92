// The module object `control`: three panels built once when the module loads and kept for the whole
// run above all scenes, each hidden (fully transparent) until opened:
//  - the pause panel (resume, music switch, sound switch, back to the menu), opened by the play
//    scenes with `show`;
//  - the exit confirmation (yes ends the app, no closes it), opened by the menu with `showExit`;
//  - the key-configuration prompt, counting 5 to 1 in 600 ms steps, opened by the menu with
//    `showConf` and cancelled with `hideConf`.
// The pause panel and the exit confirmation share one key listener, added 300 ms after opening.
#pragma once
#include <functional>
#include <memory>

#include "stage/display.h"

namespace updraft {
class BitmapText;
class GameContext;
}  // namespace updraft

namespace updraft::control {

// Callbacks of the pause panel and the exit confirmation; an empty one counts as absent.
struct Options {
  std::function<void()> onShow;  // called when the panel opens, before it becomes visible
  std::function<void()> onHide;  // called when it closes by resume / by no (not on leaving to the menu)
};

// Callbacks of the key-configuration prompt; an empty one counts as absent.
struct ConfOptions {
  std::function<void()> onShow;      // called when the prompt opens
  std::function<void()> onHide;      // called when the prompt is cancelled by hideConf
  std::function<void()> onComplete;  // called when the count has run out (3000 ms after opening)
};

// Highlight numbers of the pause panel's buttons (0: nothing highlighted).
enum PauseButton { None = 0, Resume = 1, MusicOn = 2, SoundOn = 3, MusicOff = 4, SoundOff = 5, Menu = 6 };

// Every function works on the panels of the context it is given.
// Module load: builds the three panels (hidden) in the app's root group; needs the main font.
void load(GameContext& context);

// Pause panel: pauses channel 1, stores both callbacks (empty ones clear the stored ones), calls
// onShow, shows the switches as the settings are now, slides the rows in (200 ms) and takes keys
// after 300 ms (registered timer).
void show(GameContext& context, const Options& options = {});
// Pause panel: a given callback replaces the stored one, then closes the panel as resume does
// (onHide, hide, stop keys, restore the music); no click.
void hide(GameContext& context, const Options& options = {});

// Exit confirmation: stores both callbacks, calls onShow, shows it with the highlight hidden at
// position 0 (on no), takes keys after 300 ms (registered timer).
void showExit(GameContext& context, const Options& options = {});
// Exit confirmation: a given callback replaces the stored one; hides it, calls the stored onHide,
// stops the keys.
void hideExit(GameContext& context, const Options& options = {});

// Key-configuration prompt: starts counting (confCounting), stores the callbacks, calls onShow, shows "5" and
// counts down every 600 ms (the prompt's own timer: a scene change does not stop it); at 0 hides the prompt, calls
// onComplete and stops counting.
void showConf(GameContext& context, const ConfOptions& options = {});
// Cancels the prompt if it is open: stops the count (confCounting false), a given onHide replaces
// the stored one, hides the prompt and calls the stored onHide. Nothing when it is closed.
void hideConf(GameContext& context, const ConfOptions& options = {});

// State, for screens and tests.
bool pauseShown(GameContext& context);          // the pause panel is open
bool exitShown(GameContext& context);           // the exit confirmation is open
bool confShown(GameContext& context);           // the prompt is open
bool confCounting(GameContext& context);        // from the prompt's opening until its count ran out or it was cancelled
bool listening(GameContext& context);           // the shared key listener is installed
int highlighted(GameContext& context);          // pause panel highlight: a PauseButton number
int exitPosition(GameContext& context);         // exit highlight: 0 (nothing chosen, on no), 1 yes, 2 no
bool exitHighlightShown(GameContext& context);  // whether the exit highlight is visible
int confCount(GameContext& context);            // the prompt's count now (5..1 while open)

// The panels' groups and parts (tests and screenshots).
std::shared_ptr<stage::Group> pauseGroup(GameContext& context);
std::shared_ptr<stage::Group> exitGroup(GameContext& context);
std::shared_ptr<stage::Group> confGroup(GameContext& context);
std::shared_ptr<stage::Button> pauseButton(GameContext& context, int number);  // 1..6, null otherwise
std::shared_ptr<stage::Image> pauseHighlight(GameContext& context);
std::shared_ptr<stage::Button> yesButton(GameContext& context);
std::shared_ptr<stage::Button> noButton(GameContext& context);
std::shared_ptr<stage::Image> exitHighlight(GameContext& context);
std::shared_ptr<BitmapText> confText(GameContext& context);

}  // namespace updraft::control
