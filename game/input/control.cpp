/*
 * Runs three modal panels laid over the game: the pause menu, the question before quitting and a
 * countdown prompt. load() builds them hidden on the stage root; the show and hide functions store
 * the caller's callbacks and switch the groups' visibility. Pause and exit share one key listener,
 * installed 300 ms after opening, and onKey() turns a raw key into a logical name for the pause
 * panel first, else for the exit question. The state lives in gPause, gExit and gConf, so the show
 * functions do nothing until load() has filled them.
 */
#include "input/control.h"

#include <array>
#include <string>

#include "input/keyControler.h"
#include "shell/global.h"
#include "shell/levelData.h"
#include "shell/registry.h"
#include "text/libBmf.h"

namespace updraft::control {

// Stays true while onComplete runs, although the panel is already hidden by then and confShown()
// answers false.
bool showMsgConf = false;

namespace {

constexpr double kRowGap = 120;        // distance of the pause panel's rows
constexpr double kSlideOffset = 300;   // how far the rows start beside their place
constexpr double kSlideMs = 200;
constexpr double kKeysAfterMs = 300;   // keys are taken this long after a panel opens
constexpr double kRepeatMs = 300;      // auto-repeat of the highlight
constexpr double kCountMs = 600;       // one step of the prompt's countdown
constexpr double kExitBelowCentre = 50;
constexpr double kYesNoOffsetX = 200;  // yes and no sit this far left and right of the centre
constexpr double kYesNoBelow = 100;    // ... and this far below the question image's centre

struct PauseState {
  std::shared_ptr<stage::Group> group;
  // Slot 0 stays null: buildPause() fills 1 to 6.
  std::array<std::shared_ptr<stage::Button>, 7> buttons;  // index = PauseButton number
  std::shared_ptr<stage::Image> highlight;
  std::function<void()> onShow, onHide;
  // The settings as show() found them; restoreMusic() resumes the paused track only if both were
  // on.
  bool musicAtOpen = true, soundAtOpen = true;
  int highlighted = None;
  stage::TimerHandle repeat;
  int repeatDir = 0;  // -1 up, +1 down
};

struct ExitState {
  std::shared_ptr<stage::Group> group;
  std::shared_ptr<stage::Button> yes, no;
  std::shared_ptr<stage::Image> highlight;
  std::function<void()> onShow, onHide;
  // 1 is yes, 2 is no, 0 is no choice yet; anything but 1 counts as no.
  int position = 0;
};

struct ConfState {
  std::shared_ptr<stage::Group> group;
  TextPtr text;
  std::function<void()> onShow, onHide, onComplete;
  int count = 5;
  stage::TimerHandle timer;
};

PauseState gPause;
ExitState gExit;
ConfState gConf;
bool gListening = false;
stage::Input::ListenerId gListener = 0;
// Bumped whenever a panel of the shared listener opens or closes, so that a 300 ms start timer of
// an earlier opening never installs the listener for a panel that has closed meanwhile.
unsigned gKeyEpoch = 0;

// 2.5 is the middle of rows 1 to 4, so row 1 lies at centerY - 180 and row 4 at centerY + 180.
double rowY(int row) { return global.centerY + (row - 2.5) * kRowGap; }
int rowOf(int button) {
  switch (button) {
    case Resume: return 1;
    case MusicOn: case MusicOff: return 2;
    case SoundOn: case SoundOff: return 3;
    case Menu: return 4;
    default: return 0;
  }
}

// Sets visibility and alpha together because shown() asks for both. A null group, as after
// unload(), is left alone.
void setShown(const std::shared_ptr<stage::Group>& g, bool shown) {
  if (!g) return;
  g->isVisible = shown;
  g->alpha = shown ? 1 : 0;
}
bool shown(const std::shared_ptr<stage::Group>& g) { return g && g->isVisible && g->alpha > 0; }

void click() {
  auto it = global.audio.find("button");
  if (it != global.audio.end() && stage::hasApp()) stage::app().audio().play(it->second);
}

// A full-screen rectangle that swallows every touch and tap while its panel is shown.
void addDim(stage::Group* g) {
  auto r = stage::newRect(g, global.screenOriginX + global.deviceWidth / 2, global.screenOriginY + global.deviceHeight / 2,
                          global.deviceWidth, global.deviceHeight);
  r->setFillColor(0, 0, 0);
  r->alpha = 0.2;
  r->setTouchHandler([](const stage::TouchEvent&) { return true; });
  r->setTapHandler([](double, double) { return true; });
}

// ---- the shared key listener ----

bool onKey(const stage::KeyEvent& e);

// Clearing the handle as well makes repeatRunning() false, which onKey() needs before it acts on
// another press.
void stopRepeat() {
  gPause.repeat.cancel();
  gPause.repeat = {};
  gPause.repeatDir = 0;
}
bool repeatRunning() { return gPause.repeat.active(); }

void startListening() {
  if (gListening || !stage::hasApp()) return;
  gListener = stage::app().input().addKeyListener(onKey);
  gListening = true;
}
void stopListening() {
  stopRepeat();
  // Bumped even when no listener is installed, so that a start timer still waiting finds its
  // number out of date.
  ++gKeyEpoch;
  if (gListening && stage::hasApp()) stage::app().input().removeKeyListener(gListener);
  gListening = false;
}
// Takes keys 300 ms from now (a registered timer) unless the panel has closed by then.
void listenSoon() {
  // If this opening gets number 5, closing the panel makes it 6, and the timer that carries 5 does
  // nothing.
  unsigned epoch = ++gKeyEpoch;
  global.after(kKeysAfterMs, [epoch] {
    if (epoch == gKeyEpoch && (shown(gPause.group) || shown(gExit.group))) startListening();
  });
}

// ---- pause panel ----

void showSwitches() {
  bool music = levelData::getMusic(), sound = levelData::getSound();
  gPause.buttons[MusicOn]->isVisible = music;
  gPause.buttons[MusicOff]->isVisible = !music;
  gPause.buttons[SoundOn]->isVisible = sound;
  gPause.buttons[SoundOff]->isVisible = !sound;
}

// Keeps the number and the picture together: the OK key acts on gPause.highlighted, so the image
// must stand on that button's row.
void setHighlight(int button) {
  gPause.highlighted = button;
  if (button == None) {
    gPause.highlight->isVisible = false;
    return;
  }
  gPause.highlight->x = global.centerX;
  gPause.highlight->y = rowY(rowOf(button));
  gPause.highlight->isVisible = true;
}

// The next button up (-1) or down (+1), wrapping at both ends. The form of a switch follows the
// current setting, so the result is a visible button: with music off, down from Resume gives
// MusicOff. From None, up enters at Menu and down at Resume.
int moveFrom(int from, int dir) {
  int musicBtn = levelData::getMusic() ? MusicOn : MusicOff;
  int soundBtn = levelData::getSound() ? SoundOn : SoundOff;
  switch (from) {
    case None: return dir < 0 ? Menu : Resume;
    case Resume: return dir < 0 ? Menu : musicBtn;
    case MusicOn: case MusicOff: return dir < 0 ? Resume : soundBtn;
    case SoundOn: case SoundOff: return dir < 0 ? musicBtn : Menu;
    case Menu: return dir < 0 ? soundBtn : Resume;
  }
  return None;
}

void step(int dir) {
  click();
  setHighlight(moveFrom(gPause.highlighted, dir));
}

// The setting is written before showSwitches() reads it back. Stopping channel 1 drops the paused
// track, so restoreMusic() starts the mode's music afresh.
void musicOff() {
  levelData::setMusic(false);
  showSwitches();
  stage::app().audio().stop(1);
}
// Stops the music channel too, so resuming goes through playMusic() here as well.
void soundOff() {
  levelData::setSound(false);
  showSwitches();
  stage::app().audio().stop(1);
}
// Plays nothing yet: the music comes back through restoreMusic() when the player resumes.
void musicOn() {
  levelData::setMusic(true);
  showSwitches();
}
void soundOn() {
  levelData::setSound(true);
  showSwitches();
}

void closePause() {
  setHighlight(None);
  setShown(gPause.group, false);
  stopListening();
}

void restoreMusic() {
  auto& audio = stage::app().audio();
  // The paused music goes on where it stopped when both settings were on at opening and it is
  // still there; when the panel stopped it (a switch turned off and on again) or a setting was off,
  // the mode's music starts again and the sound gate decides whether it is heard.
  if (gPause.musicAtOpen && gPause.soundAtOpen && audio.isChannelPaused(1)) {
    audio.resume(1);
    return;
  }
  if (gPause.musicAtOpen && gPause.soundAtOpen && audio.isChannelPlaying(1)) return;
  // Modes 1 to 3 play bg1 to bg3; any other mode, such as 0 or 4, falls back to bg1.
  global.playMusic("bg" + std::to_string(global.mode >= 1 && global.mode <= 3 ? global.mode : 1));
}

// Resume; clickBefore: the key way (click first), else the touch way (click before the music).
void resume(bool clickBefore, bool clickAfter) {
  if (clickBefore) click();
  if (gPause.onHide) {
    // Called through a copy, because the callback may call show() or hide(), which assign
    // gPause.onHide, and a std::function must not be replaced while it runs. The panel still
    // counts as shown at this point.
    auto f = gPause.onHide;
    f();
  }
  closePause();
  if (clickAfter) click();
  restoreMusic();
}

// Unlike resume(), this calls no onHide and does not bring the music back.
void leaveToMenu() {
  closePause();
  click();
  stage::app().scenes().gotoScene("menu");
}

// Up and down move the highlight; left leaves to the menu and right resumes, whatever is
// highlighted. OK acts on the highlight and does nothing while it is None. Other names, such as
// "koption", are ignored.
void pauseKey(const std::string& k) {
  if (k == "kup" || k == "kdown") {
    int dir = k == "kup" ? -1 : 1;
    step(dir);
    gPause.repeatDir = dir;
    // The first step has been taken above; this one repeats every 300 ms without end (count 0)
    // until onKey() gets the next key event or the panel closes.
    gPause.repeat = global.performWithDelay(kRepeatMs, [dir](int) { step(dir); }, 0);
  } else if (k == "kleft") {
    click();
    leaveToMenu();
  } else if (k == "kright") {
    resume(true, false);
  } else if (k == "kok") {
    // After a switch the highlight moves to the opposite form, so that the next OK turns it back:
    // MusicOn, then MusicOff, then MusicOn.
    switch (gPause.highlighted) {
      case MusicOn: musicOff(); setHighlight(MusicOff); click(); break;
      case SoundOn: soundOff(); setHighlight(SoundOff); click(); break;
      case MusicOff: musicOn(); setHighlight(MusicOn); click(); break;
      case SoundOff: soundOn(); setHighlight(SoundOn); click(); break;
      case Resume: resume(true, false); break;
      case Menu: click(); leaveToMenu(); break;
      default: break;
    }
  }
}

// ---- exit confirmation ----

void placeExitHighlight() {
  auto& target = gExit.position == 1 ? gExit.yes : gExit.no;
  gExit.highlight->x = target->x;
  gExit.highlight->y = target->y;
}

// onHide runs after the question is hidden but before the listener is dropped. A pause panel
// opened by the callback is therefore seen as shown and keeps its keys.
void closeExit() {
  setShown(gExit.group, false);
  gExit.highlight->isVisible = false;
  if (gExit.onHide) {
    auto f = gExit.onHide;
    f();
  }
  // Keys stay with the pause panel if it is open above.
  if (!shown(gPause.group)) stopListening();
}

void quitGame() { stage::app().device().quit(); }

// A mapped key first brings up the highlight, on no while the position is 0. Left and right both
// toggle: 0 goes to 1 (yes), then 2, then 1 again. OK quits only at 1, so OK straight after
// opening answers no.
void exitKey(const std::string& k) {
  gExit.highlight->isVisible = true;
  placeExitHighlight();
  if (k == "kleft" || k == "kright") {
    click();
    gExit.position = gExit.position == 1 ? 2 : 1;
    placeExitHighlight();
  } else if (k == "kok") {
    if (gExit.position == 1) {
      quitGame();
    } else {
      click();
      closeExit();
    }
  }
}

bool onKey(const stage::KeyEvent& e) {
  bool pauseOpen = shown(gPause.group), exitOpen = shown(gExit.group);
  // While the highlight repeats, the next key event of any kind only ends the repeat: OK pressed
  // with down still held stops the movement and is not acted on.
  if (e.phase != "down" || repeatRunning() || (!pauseOpen && !exitOpen)) {
    stopRepeat();
    return false;
  }
  std::string k = keyControler::check(e.keyName);
  // An empty name means that the raw key belongs to no logical button.
  if (k.empty()) return false;
  if (pauseOpen)
    pauseKey(k);
  else
    exitKey(k);
  return false;
}

// ---- building ----

std::shared_ptr<stage::Button> addButton(stage::Group* g, const char* name, double x, double y) {
  // "btnyes" gives the pictures image/btnyes1.png and image/btnyes2.png.
  std::string n = name;
  return stage::newButton(g, "image/" + n + "1.png", "image/" + n + "2.png", x, y);
}

void buildExit(stage::Group& root) {
  gExit = ExitState{};
  gExit.group = stage::newGroup(&root);
  // The dim goes in first so that the panel's own buttons lie in front of it and still get their
  // touches.
  addDim(gExit.group.get());
  double cy = global.centerY + kExitBelowCentre;
  stage::newImage(gExit.group.get(), "image/bgexit.png", global.centerX, cy);
  // The image's centre is at centerY + 50, so both buttons come to centerY + 150.
  gExit.yes = addButton(gExit.group.get(), "btnyes", global.centerX - kYesNoOffsetX, cy + kYesNoBelow);
  gExit.no = addButton(gExit.group.get(), "btnno", global.centerX + kYesNoOffsetX, cy + kYesNoBelow);
  gExit.highlight = stage::newImage(gExit.group.get(), "image/overys.png", gExit.no->x, gExit.no->y);
  gExit.highlight->isVisible = false;
  gExit.yes->onRelease = [] { quitGame(); };
  gExit.no->onRelease = [] {
    closeExit();
    click();
  };
  setShown(gExit.group, false);
}

void buildConf(stage::Group& root) {
  gConf = ConfState{};
  gConf.group = stage::newGroup(&root);
  addDim(gConf.group.get());
  double cy = global.centerY + kExitBelowCentre;
  stage::newImage(gConf.group.get(), "image/msgconf.png", global.centerX, cy);
  TextOptions o;
  o.size = 42;
  o.base = 10;
  o.space = 30;
  o.align = "center";
  gConf.text = libBmf::newText("5", mainfont, o);
  gConf.text->setFillColor(1, 1, 0);
  gConf.text->x = global.centerX;
  gConf.text->y = cy + 30;
  // Inserted after the image so that the number is drawn over it.
  gConf.group->insert(gConf.text);
  setShown(gConf.group, false);
}

void buildPause(stage::Group& root) {
  gPause = PauseState{};
  gPause.group = stage::newGroup(&root);
  addDim(gPause.group.get());
  stage::newImage(gPause.group.get(), "image/bgpause.png", global.centerX, global.centerY);
  // In the order of the PauseButton numbers. Both forms of a switch get the same row;
  // showSwitches() picks the visible one at each opening.
  const char* names[7] = {nullptr, "resume", "musicon", "soundon", "musicoff", "soundoff", "btnmenu"};
  for (int i = 1; i <= 6; ++i) gPause.buttons[i] = addButton(gPause.group.get(), names[i], global.centerX, rowY(rowOf(i)));
  gPause.highlight = stage::newImage(gPause.group.get(), "image/overchoice.png", global.centerX, rowY(1));
  gPause.highlight->isVisible = false;

  gPause.buttons[Resume]->onRelease = [] { resume(false, true); };
  // Without this the highlight would still name MusicOn once MusicOff has taken its place, and OK
  // would turn the music off a second time.
  gPause.buttons[MusicOn]->onPress = [] { setHighlight(None); };
  gPause.buttons[MusicOn]->onRelease = [] { musicOff(); click(); };
  gPause.buttons[SoundOn]->onPress = [] { setHighlight(None); };
  gPause.buttons[SoundOn]->onRelease = [] { soundOff(); click(); };
  gPause.buttons[MusicOff]->onPress = [] { setHighlight(None); };
  gPause.buttons[MusicOff]->onRelease = [] { musicOn(); click(); };
  gPause.buttons[SoundOff]->onRelease = [] { soundOn(); click(); };
  gPause.buttons[Menu]->onRelease = [] { leaveToMenu(); };
  setShown(gPause.group, false);
}

}  // namespace

void load() {
  auto& root = stage::app().stage();
  showMsgConf = false;
  // gKeyEpoch is deliberately not reset here: counting from 0 again could match the number an old
  // start timer still carries.
  gListening = false;
  gListener = 0;
  // Drawing order: the exit question and the prompt below the pause panel.
  buildExit(root);
  buildConf(root);
  buildPause(root);
}

void unload() {
  stopListening();
  // Cancelled by hand because no scene change stops this timer, and its callback uses gConf.text,
  // which is null after the reset below.
  gConf.timer.cancel();
  for (auto* g : {&gPause.group, &gExit.group, &gConf.group})
    if (*g) (*g)->removeSelf();
  gPause = PauseState{};
  gExit = ExitState{};
  gConf = ConfState{};
  showMsgConf = false;
}

void show(const Options& options) {
  if (!gPause.group) return;
  auto& app = stage::app();
  // Paused, not stopped, so that restoreMusic() can go on from the same place.
  app.audio().pause(1);
  gPause.onShow = options.onShow;
  gPause.onHide = options.onHide;
  gPause.musicAtOpen = levelData::getMusic();
  gPause.soundAtOpen = levelData::getSound();
  if (gPause.onShow) {
    auto f = gPause.onShow;
    f();
  }
  showSwitches();
  setShown(gPause.group, true);
  setHighlight(None);
  // All six buttons slide, the hidden form of each switch included, so that it is in place and
  // opaque when a switch brings it up.
  for (int i = 1; i <= 6; ++i) {
    auto& b = gPause.buttons[i];
    // A slide left over from an earlier opening would otherwise move the button against the new
    // one.
    app.transitions().cancel(b.get());
    b->x = global.centerX;
    stage::TweenParams p;
    p.x = global.centerX;
    p.alpha = 1;
    p.time = kSlideMs;
    p.easing = stage::Ease::OutElastic;
    // Rows come in from the right, left, right, left (resume, music, sound, menu).
    double from = (i == Resume || i == SoundOn || i == SoundOff) ? kSlideOffset : -kSlideOffset;
    // Resume, for example, starts transparent at centerX + 300 and reaches centerX in 200 ms; Menu
    // starts at centerX - 300.
    b->x = global.centerX + from;
    b->alpha = 0;
    app.transitions().to(b, p);
  }
  listenSoon();
}

// Closes the way Resume does, with onHide and the music, but without a click. Callbacks given here
// replace those from show(); empty ones leave them in force.
void hide(const Options& options) {
  if (options.onShow) gPause.onShow = options.onShow;
  if (options.onHide) gPause.onHide = options.onHide;
  if (!gPause.group) return;
  resume(false, false);
}

void showExit(const Options& options) {
  if (!gExit.group) return;
  gExit.onShow = options.onShow;
  gExit.onHide = options.onHide;
  if (gExit.onShow) {
    auto f = gExit.onShow;
    f();
  }
  // Reset before placeExitHighlight(), which derives the place from it: 0 puts the hidden
  // highlight on no.
  gExit.position = 0;
  gExit.highlight->isVisible = false;
  placeExitHighlight();
  setShown(gExit.group, true);
  listenSoon();
}

void hideExit(const Options& options) {
  if (options.onShow) gExit.onShow = options.onShow;
  if (options.onHide) gExit.onHide = options.onHide;
  if (!gExit.group) return;
  closeExit();
}

void showConf(const ConfOptions& options) {
  if (!gConf.group) return;
  showMsgConf = true;
  gConf.onShow = options.onShow;
  gConf.onHide = options.onHide;
  gConf.onComplete = options.onComplete;
  if (gConf.onShow) {
    auto f = gConf.onShow;
    f();
  }
  gConf.count = 5;
  gConf.text->setText(5);
  setShown(gConf.group, true);
  // Opening the prompt again during a count starts over at 5; without this cancel two timers would
  // count down together.
  gConf.timer.cancel();
  // Outside the registry: a scene change during the count does not stop it.
  gConf.timer = stage::app().timers().performWithDelay(
      kCountMs,
      [](int) {
        // The text goes 5, 4, 3, 2, 1 in steps of 600 ms, and the count ends at 0 after 3000 ms.
        gConf.count -= 1;
        gConf.text->setText(gConf.count);
        if (gConf.count > 0) return;
        // A copy of the handle, because onComplete may call showConf(), which stores a new timer
        // in gConf.timer; the comparison below tells the two apart.
        stage::TimerHandle mine = gConf.timer;
        setShown(gConf.group, false);
        if (gConf.onComplete) {
          auto f = gConf.onComplete;
          f();
        }
        // onComplete may have opened the prompt again; then its flag and timer stay.
        if (gConf.timer == mine) {
          showMsgConf = false;
          gConf.timer.cancel();
        }
        mine.cancel();
      },
      0);
}

// Breaks the count off without calling onComplete. onHide belongs to this way of closing alone: a
// count that runs out does not call it.
void hideConf(const ConfOptions& options) {
  if (!shown(gConf.group)) return;
  gConf.timer.cancel();
  showMsgConf = false;
  if (options.onHide) gConf.onHide = options.onHide;
  setShown(gConf.group, false);
  if (gConf.onHide) {
    auto f = gConf.onHide;
    f();
  }
}

bool pauseShown() { return shown(gPause.group); }
bool exitShown() { return shown(gExit.group); }
bool confShown() { return shown(gConf.group); }
bool listening() { return gListening; }
int highlighted() { return gPause.highlighted; }
int exitPosition() { return gExit.position; }
bool exitHighlightShown() { return gExit.highlight && gExit.highlight->isVisible; }
int confCount() { return gConf.count; }

std::shared_ptr<stage::Group> pauseGroup() { return gPause.group; }
std::shared_ptr<stage::Group> exitGroup() { return gExit.group; }
std::shared_ptr<stage::Group> confGroup() { return gConf.group; }
std::shared_ptr<stage::Button> pauseButton(int number) {
  // None and numbers past 6 would miss the built buttons or the array. Numbers 1 to 6 also give
  // null while no panel is loaded.
  if (number < 1 || number > 6) return nullptr;
  return gPause.buttons[number];
}
std::shared_ptr<stage::Image> pauseHighlight() { return gPause.highlight; }
std::shared_ptr<stage::Button> yesButton() { return gExit.yes; }
std::shared_ptr<stage::Button> noButton() { return gExit.no; }
std::shared_ptr<stage::Image> exitHighlight() { return gExit.highlight; }
std::shared_ptr<BitmapText> confText() { return gConf.text; }

GAME_MODULE_UNLOAD(control, &load, &unload);

}  // namespace updraft::control
