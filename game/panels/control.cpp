#include "panels/control.h"

#include <array>
#include <string>

#include "input/buttons.h"
#include "input/keyControler.h"
#include "look/click.h"
#include "shell/callback.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/registry.h"
#include "text/libBmf.h"

namespace updraft::control {

namespace {

constexpr double kRowGap = 120;       // distance of the pause panel's rows
constexpr double kSlideOffset = 300;  // how far the rows start beside their place
constexpr double kSlideMs = 200;
constexpr double kKeysAfterMs = 300;  // keys are taken this long after a panel opens
constexpr double kRepeatMs = 300;     // auto-repeat of the highlight
constexpr double kCountMs = 600;      // one step of the prompt's countdown
constexpr double kExitBelowCentre = 50;
constexpr double kYesNoOffsetX = 200;  // yes and no sit this far left and right of the centre
constexpr double kYesNoBelow = 100;    // ... and this far below the question image's centre

// Each panel is a screen: pushed when it opens and popped when it closes; keys reach it 300 ms
// after it came on top, and its timers (the auto-repeat) end when it closes.
struct PausePanel : stage::Screen {
  bool key(const stage::KeyEvent& e) override;
  std::shared_ptr<stage::Group> group;
  std::array<std::shared_ptr<stage::Button>, 7> buttons;  // index = PauseButton number
  std::shared_ptr<stage::Image> highlight;
  std::function<void()> onShow, onHide;
  bool musicAtOpen = true, soundAtOpen = true;
  int highlighted = None;
  stage::TimerHandle repeat;
};

struct ExitPanel : stage::Screen {
  bool key(const stage::KeyEvent& e) override;
  std::shared_ptr<stage::Group> group;
  std::shared_ptr<stage::Button> yes, no;
  std::shared_ptr<stage::Image> highlight;
  std::function<void()> onShow, onHide;
  int position = 0;
};

// The prompt passes every key on to the menu below it, which cancels it when the held key comes up.
struct ConfPrompt : stage::Screen {
  std::shared_ptr<stage::Group> group;
  TextPtr text;
  std::function<void()> onShow, onHide, onComplete;
  int count = 5;
  bool counting = false;  // from the opening until the count has run out or the prompt is cancelled
  stage::TimerHandle timer;
};

// Built at module load and kept in the game's context for the run.
struct Panels {
  std::shared_ptr<PausePanel> pause = std::make_shared<PausePanel>();
  std::shared_ptr<ExitPanel> exit = std::make_shared<ExitPanel>();
  std::shared_ptr<ConfPrompt> conf = std::make_shared<ConfPrompt>();
};
Panels& panels() { return context().part<Panels>(); }
PausePanel& pausePanel() { return *panels().pause; }
ExitPanel& exitPanel() { return *panels().exit; }
ConfPrompt& confPrompt() { return *panels().conf; }

double rowY(int row) { return context().centerY + (row - 2.5) * kRowGap; }
int rowOf(int button) {
  switch (button) {
    case Resume: return 1;
    case MusicOn:
    case MusicOff: return 2;
    case SoundOn:
    case SoundOff: return 3;
    case Menu: return 4;
    default: return 0;
  }
}

void setShown(const std::shared_ptr<stage::Group>& g, bool shown) {
  if (!g) return;
  g->isVisible = shown;
  g->alpha = shown ? 1 : 0;
}
bool shown(const std::shared_ptr<stage::Group>& g) { return g && g->isVisible && g->alpha > 0; }

// Opens a panel on the screen stack; it takes keys 300 ms later.
void open(const std::shared_ptr<stage::Screen>& panel) {
  panel->setStartDelay(kKeysAfterMs);
  stage::app().screens().push(panel);
}

// ---- pause panel ----

void showSwitches() {
  bool music = levelData::getMusic(), sound = levelData::getSound();
  pausePanel().buttons[MusicOn]->isVisible = music;
  pausePanel().buttons[MusicOff]->isVisible = !music;
  pausePanel().buttons[SoundOn]->isVisible = sound;
  pausePanel().buttons[SoundOff]->isVisible = !sound;
}

void setHighlight(int button) {
  pausePanel().highlighted = button;
  if (button == None) {
    pausePanel().highlight->isVisible = false;
    return;
  }
  pausePanel().highlight->x = context().centerX;
  pausePanel().highlight->y = rowY(rowOf(button));
  pausePanel().highlight->isVisible = true;
}

int moveFrom(int from, int dir) {
  int musicBtn = levelData::getMusic() ? MusicOn : MusicOff;
  int soundBtn = levelData::getSound() ? SoundOn : SoundOff;
  switch (from) {
    case None: return dir < 0 ? Menu : Resume;
    case Resume: return dir < 0 ? Menu : musicBtn;
    case MusicOn:
    case MusicOff: return dir < 0 ? Resume : soundBtn;
    case SoundOn:
    case SoundOff: return dir < 0 ? musicBtn : Menu;
    case Menu: return dir < 0 ? soundBtn : Resume;
  }
  return None;
}

void step(int dir) {
  playClick();
  setHighlight(moveFrom(pausePanel().highlighted, dir));
}

void musicOff() {
  levelData::setMusic(false);
  showSwitches();
  stage::app().audio().stop(1);
}
void soundOff() {
  levelData::setSound(false);
  showSwitches();
  stage::app().audio().stop(1);
}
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
  setShown(pausePanel().group, false);
  pausePanel().close();
}

void restoreMusic() {
  auto& audio = stage::app().audio();
  // The paused music goes on where it stopped when both settings were on at opening and it is
  // still there; when the panel stopped it (a switch turned off and on again) or a setting was off,
  // the mode's music starts again and the sound gate decides whether it is heard.
  if (pausePanel().musicAtOpen && pausePanel().soundAtOpen && audio.isChannelPaused(1)) {
    audio.resume(1);
    return;
  }
  if (pausePanel().musicAtOpen && pausePanel().soundAtOpen && audio.isChannelPlaying(1)) return;
  context().playMusic("bg" + std::to_string(context().mode >= 1 && context().mode <= 3 ? context().mode : 1));
}

// Resume; clickBefore: the key way (click first), else the touch way (click before the music).
void resume(bool clickBefore, bool clickAfter) {
  if (clickBefore) playClick();
  callIfSet(pausePanel().onHide);
  closePause();
  if (clickAfter) playClick();
  restoreMusic();
}

void leaveToMenu() {
  closePause();
  playClick();
  stage::app().scenes().gotoScene("menu");
}

void pauseKey(Button k) {
  if (k == Button::Up || k == Button::Down) {
    int dir = k == Button::Up ? -1 : 1;
    step(dir);
    pausePanel().repeat = pausePanel().every(
        kRepeatMs, [dir](int) { step(dir); }, 0);
  } else if (k == Button::Left) {
    playClick();
    leaveToMenu();
  } else if (k == Button::Right) {
    resume(true, false);
  } else if (k == Button::Ok) {
    switch (pausePanel().highlighted) {
      case MusicOn:
        musicOff();
        setHighlight(MusicOff);
        playClick();
        break;
      case SoundOn:
        soundOff();
        setHighlight(SoundOff);
        playClick();
        break;
      case MusicOff:
        musicOn();
        setHighlight(MusicOn);
        playClick();
        break;
      case SoundOff:
        soundOn();
        setHighlight(SoundOn);
        playClick();
        break;
      case Resume: resume(true, false); break;
      case Menu:
        playClick();
        leaveToMenu();
        break;
      default: break;
    }
  }
}

// ---- exit confirmation ----

void placeExitHighlight() {
  auto& target = exitPanel().position == 1 ? exitPanel().yes : exitPanel().no;
  exitPanel().highlight->x = target->x;
  exitPanel().highlight->y = target->y;
}

void closeExit() {
  setShown(exitPanel().group, false);
  exitPanel().highlight->isVisible = false;
  callIfSet(exitPanel().onHide);
  exitPanel().close();
}

void quitGame() { stage::app().device().quit(); }

void exitKey(Button k) {
  exitPanel().highlight->isVisible = true;
  placeExitHighlight();
  if (k == Button::Left || k == Button::Right) {
    playClick();
    exitPanel().position = exitPanel().position == 1 ? 2 : 1;
    placeExitHighlight();
  } else if (k == Button::Ok) {
    if (exitPanel().position == 1) {
      quitGame();
    } else {
      playClick();
      closeExit();
    }
  }
}

}  // namespace

// Any key event but a "down" with no auto-repeat running stops the auto-repeat and does nothing else.
bool PausePanel::key(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down || repeat.active()) {
    repeat.cancel();
    return false;
  }
  Button k = keyControler::button(e.keyName);
  if (k != Button::None) pauseKey(k);
  return false;
}

bool ExitPanel::key(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down) return false;
  Button k = keyControler::button(e.keyName);
  if (k != Button::None) exitKey(k);
  return false;
}

namespace {

// ---- building ----

std::shared_ptr<stage::Button> addButton(stage::Group* g, const char* name, double x, double y) {
  std::string n = name;
  return stage::newButton(g, "image/" + n + "1.png", "image/" + n + "2.png", x, y);
}

// A panel's group in root, over a dark cover that fills the visible area and takes every touch.
std::shared_ptr<stage::Group> newPanelGroup(stage::Screen& panel, stage::Group& root) {
  auto group = stage::newGroup(&root);
  panel.setGroup(group, false);
  panel.addCover(group.get(), {0, 0, 0, 1}, 0.2);
  return group;
}

void buildExit(stage::Group& root) {
  panels().exit = std::make_shared<ExitPanel>();
  exitPanel().group = newPanelGroup(exitPanel(), root);
  exitPanel().setBackHandler([] { hideExit(); });
  double cy = context().centerY + kExitBelowCentre;
  stage::newImage(exitPanel().group.get(), "image/bgexit.png", context().centerX, cy);
  exitPanel().yes = addButton(exitPanel().group.get(), "btnyes", context().centerX - kYesNoOffsetX, cy + kYesNoBelow);
  exitPanel().no = addButton(exitPanel().group.get(), "btnno", context().centerX + kYesNoOffsetX, cy + kYesNoBelow);
  exitPanel().highlight =
      stage::newImage(exitPanel().group.get(), "image/overys.png", exitPanel().no->x, exitPanel().no->y);
  exitPanel().highlight->isVisible = false;
  exitPanel().yes->onRelease = [] { quitGame(); };
  exitPanel().no->onRelease = [] {
    closeExit();
    playClick();
  };
  setShown(exitPanel().group, false);
}

void buildConf(stage::Group& root) {
  panels().conf = std::make_shared<ConfPrompt>();
  confPrompt().group = newPanelGroup(confPrompt(), root);
  confPrompt().setPassesKeys(true);
  double cy = context().centerY + kExitBelowCentre;
  stage::newImage(confPrompt().group.get(), "image/msgconf.png", context().centerX, cy);
  TextOptions o;
  o.size = 42;
  o.base = 10;
  o.space = 30;
  o.align = "center";
  confPrompt().text = libBmf::newText("5", fonts().main, o);
  confPrompt().text->setFillColor(1, 1, 0);
  confPrompt().text->x = context().centerX;
  confPrompt().text->y = cy + 30;
  confPrompt().group->insert(confPrompt().text);
  setShown(confPrompt().group, false);
}

void buildPause(stage::Group& root) {
  panels().pause = std::make_shared<PausePanel>();
  pausePanel().group = newPanelGroup(pausePanel(), root);
  // The back key resumes, as hide does.
  pausePanel().setBackHandler([] { hide(); });
  stage::newImage(pausePanel().group.get(), "image/bgpause.png", context().centerX, context().centerY);
  const char* names[7] = {nullptr, "resume", "musicon", "soundon", "musicoff", "soundoff", "btnmenu"};
  for (int i = 1; i <= 6; ++i)
    pausePanel().buttons[i] = addButton(pausePanel().group.get(), names[i], context().centerX, rowY(rowOf(i)));
  pausePanel().highlight =
      stage::newImage(pausePanel().group.get(), "image/overchoice.png", context().centerX, rowY(1));
  pausePanel().highlight->isVisible = false;

  pausePanel().buttons[Resume]->onRelease = [] { resume(false, true); };
  pausePanel().buttons[MusicOn]->onPress = [] { setHighlight(None); };
  pausePanel().buttons[MusicOn]->onRelease = [] {
    musicOff();
    playClick();
  };
  pausePanel().buttons[SoundOn]->onPress = [] { setHighlight(None); };
  pausePanel().buttons[SoundOn]->onRelease = [] {
    soundOff();
    playClick();
  };
  pausePanel().buttons[MusicOff]->onPress = [] { setHighlight(None); };
  pausePanel().buttons[MusicOff]->onRelease = [] {
    musicOn();
    playClick();
  };
  pausePanel().buttons[SoundOff]->onRelease = [] {
    soundOn();
    playClick();
  };
  pausePanel().buttons[Menu]->onRelease = [] { leaveToMenu(); };
  setShown(pausePanel().group, false);
}

}  // namespace

void load() {
  auto& root = stage::app().stage();
  // Drawing order: the exit question and the prompt below the pause panel.
  buildExit(root);
  buildConf(root);
  buildPause(root);
}

void show(const Options& options) {
  if (!pausePanel().group) return;
  auto& app = stage::app();
  app.audio().pause(1);
  pausePanel().onShow = options.onShow;
  pausePanel().onHide = options.onHide;
  pausePanel().musicAtOpen = levelData::getMusic();
  pausePanel().soundAtOpen = levelData::getSound();
  callIfSet(pausePanel().onShow);
  showSwitches();
  setShown(pausePanel().group, true);
  setHighlight(None);
  for (int i = 1; i <= 6; ++i) {
    auto& b = pausePanel().buttons[i];
    app.transitions().cancel(b.get());
    b->x = context().centerX;
    stage::TweenParams p;
    p.x = context().centerX;
    p.alpha = 1;
    p.time = kSlideMs;
    p.easing = stage::Ease::OutElastic;
    // Rows come in from the right, left, right, left (resume, music, sound, menu).
    double from = (i == Resume || i == SoundOn || i == SoundOff) ? kSlideOffset : -kSlideOffset;
    b->x = context().centerX + from;
    b->alpha = 0;
    pausePanel().tween(b, p);
  }
  open(panels().pause);
}

void hide(const Options& options) {
  if (options.onShow) pausePanel().onShow = options.onShow;
  if (options.onHide) pausePanel().onHide = options.onHide;
  if (!pausePanel().group) return;
  resume(false, false);
}

void showExit(const Options& options) {
  if (!exitPanel().group) return;
  exitPanel().onShow = options.onShow;
  exitPanel().onHide = options.onHide;
  callIfSet(exitPanel().onShow);
  exitPanel().position = 0;
  exitPanel().highlight->isVisible = false;
  placeExitHighlight();
  setShown(exitPanel().group, true);
  open(panels().exit);
}

void hideExit(const Options& options) {
  if (options.onShow) exitPanel().onShow = options.onShow;
  if (options.onHide) exitPanel().onHide = options.onHide;
  if (!exitPanel().group) return;
  closeExit();
}

void showConf(const ConfOptions& options) {
  if (!confPrompt().group) return;
  confPrompt().counting = true;
  confPrompt().onShow = options.onShow;
  confPrompt().onHide = options.onHide;
  confPrompt().onComplete = options.onComplete;
  callIfSet(confPrompt().onShow);
  confPrompt().count = 5;
  confPrompt().text->setText(5);
  setShown(confPrompt().group, true);
  confPrompt().timer.cancel();
  stage::app().screens().push(panels().conf);
  // The prompt's own timer: a scene change during the count does not stop it.
  confPrompt().timer = confPrompt().every(
      kCountMs,
      [](int) {
        confPrompt().count -= 1;
        confPrompt().text->setText(confPrompt().count);
        if (confPrompt().count > 0) return;
        stage::TimerHandle mine = confPrompt().timer;
        setShown(confPrompt().group, false);
        confPrompt().close();
        callIfSet(confPrompt().onComplete);
        // onComplete may have opened the prompt again; then its flag and timer stay.
        if (confPrompt().timer == mine) {
          confPrompt().counting = false;
          confPrompt().timer.cancel();
        }
        mine.cancel();
      },
      0);
}

void hideConf(const ConfOptions& options) {
  if (!shown(confPrompt().group)) return;
  confPrompt().timer.cancel();
  confPrompt().counting = false;
  if (options.onHide) confPrompt().onHide = options.onHide;
  setShown(confPrompt().group, false);
  confPrompt().close();
  callIfSet(confPrompt().onHide);
}

bool pauseShown() { return shown(pausePanel().group); }
bool exitShown() { return shown(exitPanel().group); }
bool confCounting() { return confPrompt().counting; }
bool confShown() { return shown(confPrompt().group); }
bool listening() { return pausePanel().takingKeys() || exitPanel().takingKeys(); }
int highlighted() { return pausePanel().highlighted; }
int exitPosition() { return exitPanel().position; }
bool exitHighlightShown() { return exitPanel().highlight && exitPanel().highlight->isVisible; }
int confCount() { return confPrompt().count; }

std::shared_ptr<stage::Group> pauseGroup() { return pausePanel().group; }
std::shared_ptr<stage::Group> exitGroup() { return exitPanel().group; }
std::shared_ptr<stage::Group> confGroup() { return confPrompt().group; }
std::shared_ptr<stage::Button> pauseButton(int number) {
  if (number < 1 || number > 6) return nullptr;
  return pausePanel().buttons[number];
}
std::shared_ptr<stage::Image> pauseHighlight() { return pausePanel().highlight; }
std::shared_ptr<stage::Button> yesButton() { return exitPanel().yes; }
std::shared_ptr<stage::Button> noButton() { return exitPanel().no; }
std::shared_ptr<stage::Image> exitHighlight() { return exitPanel().highlight; }
std::shared_ptr<BitmapText> confText() { return confPrompt().text; }

GAME_MODULE(control, &load);

}  // namespace updraft::control
