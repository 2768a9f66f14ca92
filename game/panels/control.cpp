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
  explicit PausePanel(GameContext& context) : ctx(context) {}
  GameContext& ctx;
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
  explicit ExitPanel(GameContext& context) : ctx(context) {}
  GameContext& ctx;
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
  explicit Panels(GameContext& ctx)
      : pause(std::make_shared<PausePanel>(ctx)),
        exit(std::make_shared<ExitPanel>(ctx)),
        conf(std::make_shared<ConfPrompt>()) {}
  std::shared_ptr<PausePanel> pause;
  std::shared_ptr<ExitPanel> exit;
  std::shared_ptr<ConfPrompt> conf;
};
Panels& panels(GameContext& ctx) { return ctx.part<Panels>(); }
PausePanel& pausePanel(GameContext& ctx) { return *panels(ctx).pause; }
ExitPanel& exitPanel(GameContext& ctx) { return *panels(ctx).exit; }
ConfPrompt& confPrompt(GameContext& ctx) { return *panels(ctx).conf; }

double rowY(GameContext& ctx, int row) { return ctx.centerY + (row - 2.5) * kRowGap; }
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
void open(GameContext& ctx, const std::shared_ptr<stage::Screen>& panel) {
  panel->setStartDelay(kKeysAfterMs);
  ctx.app().screens().push(panel);
}

// ---- pause panel ----

void showSwitches(GameContext& ctx) {
  bool music = levelData::getMusic(ctx), sound = levelData::getSound(ctx);
  pausePanel(ctx).buttons[MusicOn]->isVisible = music;
  pausePanel(ctx).buttons[MusicOff]->isVisible = !music;
  pausePanel(ctx).buttons[SoundOn]->isVisible = sound;
  pausePanel(ctx).buttons[SoundOff]->isVisible = !sound;
}

void setHighlight(GameContext& ctx, int button) {
  pausePanel(ctx).highlighted = button;
  if (button == None) {
    pausePanel(ctx).highlight->isVisible = false;
    return;
  }
  pausePanel(ctx).highlight->x = ctx.centerX;
  pausePanel(ctx).highlight->y = rowY(ctx, rowOf(button));
  pausePanel(ctx).highlight->isVisible = true;
}

int moveFrom(GameContext& ctx, int from, int dir) {
  int musicBtn = levelData::getMusic(ctx) ? MusicOn : MusicOff;
  int soundBtn = levelData::getSound(ctx) ? SoundOn : SoundOff;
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

void step(GameContext& ctx, int dir) {
  playClick(ctx);
  setHighlight(ctx, moveFrom(ctx, pausePanel(ctx).highlighted, dir));
}

void musicOff(GameContext& ctx) {
  levelData::setMusic(ctx, false);
  showSwitches(ctx);
  ctx.app().audio().stop(1);
}
void soundOff(GameContext& ctx) {
  levelData::setSound(ctx, false);
  showSwitches(ctx);
  ctx.app().audio().stop(1);
}
void musicOn(GameContext& ctx) {
  levelData::setMusic(ctx, true);
  showSwitches(ctx);
}
void soundOn(GameContext& ctx) {
  levelData::setSound(ctx, true);
  showSwitches(ctx);
}

// A switch pressed by key: it turns, and the highlight moves to the switch that takes its place.
void flip(GameContext& ctx, void (*turn)(GameContext&), int replacement) {
  turn(ctx);
  setHighlight(ctx, replacement);
  playClick(ctx);
}

void closePause(GameContext& ctx) {
  setHighlight(ctx, None);
  setShown(pausePanel(ctx).group, false);
  pausePanel(ctx).close();
}

void restoreMusic(GameContext& ctx) {
  auto& audio = ctx.app().audio();
  // The paused music goes on where it stopped when both settings were on at opening and it is
  // still there; when the panel stopped it (a switch turned off and on again) or a setting was off,
  // the mode's music starts again and the sound gate decides whether it is heard.
  if (pausePanel(ctx).musicAtOpen && pausePanel(ctx).soundAtOpen && audio.isChannelPaused(1)) {
    audio.resume(1);
    return;
  }
  if (pausePanel(ctx).musicAtOpen && pausePanel(ctx).soundAtOpen && audio.isChannelPlaying(1)) return;
  ctx.playMusic("bg" + std::to_string(ctx.mode >= 1 && ctx.mode <= 3 ? ctx.mode : 1));
}

// Resume; clickBefore: the key way (click first), else the touch way (click before the music).
void resume(GameContext& ctx, bool clickBefore, bool clickAfter) {
  if (clickBefore) playClick(ctx);
  callIfSet(pausePanel(ctx).onHide);
  closePause(ctx);
  if (clickAfter) playClick(ctx);
  restoreMusic(ctx);
}

void leaveToMenu(GameContext& ctx) {
  closePause(ctx);
  playClick(ctx);
  ctx.app().scenes().gotoScene("menu");
}

void pauseKey(GameContext& ctx, Button k) {
  if (k == Button::Up || k == Button::Down) {
    int dir = k == Button::Up ? -1 : 1;
    step(ctx, dir);
    pausePanel(ctx).repeat = pausePanel(ctx).every(
        kRepeatMs, [&ctx, dir](int) { step(ctx, dir); }, 0);
  } else if (k == Button::Left) {
    playClick(ctx);
    leaveToMenu(ctx);
  } else if (k == Button::Right) {
    resume(ctx, true, false);
  } else if (k == Button::Ok) {
    switch (pausePanel(ctx).highlighted) {
      case MusicOn: flip(ctx, musicOff, MusicOff); break;
      case SoundOn: flip(ctx, soundOff, SoundOff); break;
      case MusicOff: flip(ctx, musicOn, MusicOn); break;
      case SoundOff: flip(ctx, soundOn, SoundOn); break;
      case Resume: resume(ctx, true, false); break;
      case Menu:
        playClick(ctx);
        leaveToMenu(ctx);
        break;
      default: break;
    }
  }
}

// ---- exit confirmation ----

void placeExitHighlight(GameContext& ctx) {
  auto& target = exitPanel(ctx).position == 1 ? exitPanel(ctx).yes : exitPanel(ctx).no;
  exitPanel(ctx).highlight->x = target->x;
  exitPanel(ctx).highlight->y = target->y;
}

void closeExit(GameContext& ctx) {
  setShown(exitPanel(ctx).group, false);
  exitPanel(ctx).highlight->isVisible = false;
  callIfSet(exitPanel(ctx).onHide);
  exitPanel(ctx).close();
}

void quitGame(GameContext& ctx) { ctx.app().device().quit(); }

void exitKey(GameContext& ctx, Button k) {
  exitPanel(ctx).highlight->isVisible = true;
  placeExitHighlight(ctx);
  if (k == Button::Left || k == Button::Right) {
    playClick(ctx);
    exitPanel(ctx).position = exitPanel(ctx).position == 1 ? 2 : 1;
    placeExitHighlight(ctx);
  } else if (k == Button::Ok) {
    if (exitPanel(ctx).position == 1) {
      quitGame(ctx);
    } else {
      playClick(ctx);
      closeExit(ctx);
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
  Button k = keyControler::button(ctx, e.keyName);
  if (k != Button::None) pauseKey(ctx, k);
  return false;
}

bool ExitPanel::key(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down) return false;
  Button k = keyControler::button(ctx, e.keyName);
  if (k != Button::None) exitKey(ctx, k);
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

void buildExit(GameContext& ctx, stage::Group& root) {
  panels(ctx).exit = std::make_shared<ExitPanel>(ctx);
  exitPanel(ctx).group = newPanelGroup(exitPanel(ctx), root);
  exitPanel(ctx).setBackHandler([&ctx] { hideExit(ctx); });
  double cy = ctx.centerY + kExitBelowCentre;
  stage::newImage(exitPanel(ctx).group.get(), "image/bgexit.png", ctx.centerX, cy);
  exitPanel(ctx).yes = addButton(exitPanel(ctx).group.get(), "btnyes", ctx.centerX - kYesNoOffsetX, cy + kYesNoBelow);
  exitPanel(ctx).no = addButton(exitPanel(ctx).group.get(), "btnno", ctx.centerX + kYesNoOffsetX, cy + kYesNoBelow);
  exitPanel(ctx).highlight =
      stage::newImage(exitPanel(ctx).group.get(), "image/overys.png", exitPanel(ctx).no->x, exitPanel(ctx).no->y);
  exitPanel(ctx).highlight->isVisible = false;
  exitPanel(ctx).yes->onRelease = [&ctx] { quitGame(ctx); };
  exitPanel(ctx).no->onRelease = [&ctx] {
    closeExit(ctx);
    playClick(ctx);
  };
  setShown(exitPanel(ctx).group, false);
}

void buildConf(GameContext& ctx, stage::Group& root) {
  panels(ctx).conf = std::make_shared<ConfPrompt>();
  confPrompt(ctx).group = newPanelGroup(confPrompt(ctx), root);
  confPrompt(ctx).setPassesKeys(true);
  double cy = ctx.centerY + kExitBelowCentre;
  stage::newImage(confPrompt(ctx).group.get(), "image/msgconf.png", ctx.centerX, cy);
  TextOptions o;
  o.size = 42;
  o.base = 10;
  o.space = 30;
  o.align = "center";
  confPrompt(ctx).text = libBmf::newText("5", fonts(ctx).main, o);
  confPrompt(ctx).text->setFillColor(1, 1, 0);
  confPrompt(ctx).text->x = ctx.centerX;
  confPrompt(ctx).text->y = cy + 30;
  confPrompt(ctx).group->insert(confPrompt(ctx).text);
  setShown(confPrompt(ctx).group, false);
}

void buildPause(GameContext& ctx, stage::Group& root) {
  panels(ctx).pause = std::make_shared<PausePanel>(ctx);
  pausePanel(ctx).group = newPanelGroup(pausePanel(ctx), root);
  // The back key resumes, as hide does.
  pausePanel(ctx).setBackHandler([&ctx] { hide(ctx); });
  stage::newImage(pausePanel(ctx).group.get(), "image/bgpause.png", ctx.centerX, ctx.centerY);
  const char* names[7] = {nullptr, "resume", "musicon", "soundon", "musicoff", "soundoff", "btnmenu"};
  for (int i = 1; i <= 6; ++i)
    pausePanel(ctx).buttons[i] = addButton(pausePanel(ctx).group.get(), names[i], ctx.centerX, rowY(ctx, rowOf(i)));
  pausePanel(ctx).highlight =
      stage::newImage(pausePanel(ctx).group.get(), "image/overchoice.png", ctx.centerX, rowY(ctx, 1));
  pausePanel(ctx).highlight->isVisible = false;

  pausePanel(ctx).buttons[Resume]->onRelease = [&ctx] { resume(ctx, false, true); };
  pausePanel(ctx).buttons[MusicOn]->onPress = [&ctx] { setHighlight(ctx, None); };
  pausePanel(ctx).buttons[MusicOn]->onRelease = [&ctx] {
    musicOff(ctx);
    playClick(ctx);
  };
  pausePanel(ctx).buttons[SoundOn]->onPress = [&ctx] { setHighlight(ctx, None); };
  pausePanel(ctx).buttons[SoundOn]->onRelease = [&ctx] {
    soundOff(ctx);
    playClick(ctx);
  };
  pausePanel(ctx).buttons[MusicOff]->onPress = [&ctx] { setHighlight(ctx, None); };
  pausePanel(ctx).buttons[MusicOff]->onRelease = [&ctx] {
    musicOn(ctx);
    playClick(ctx);
  };
  pausePanel(ctx).buttons[SoundOff]->onRelease = [&ctx] {
    soundOn(ctx);
    playClick(ctx);
  };
  pausePanel(ctx).buttons[Menu]->onRelease = [&ctx] { leaveToMenu(ctx); };
  setShown(pausePanel(ctx).group, false);
}

}  // namespace

void load(GameContext& ctx) {
  auto& root = ctx.app().stage();
  // Drawing order: the exit question and the prompt below the pause panel.
  buildExit(ctx, root);
  buildConf(ctx, root);
  buildPause(ctx, root);
}

void show(GameContext& ctx, const Options& options) {
  if (!pausePanel(ctx).group) return;
  auto& app = ctx.app();
  app.audio().pause(1);
  pausePanel(ctx).onShow = options.onShow;
  pausePanel(ctx).onHide = options.onHide;
  pausePanel(ctx).musicAtOpen = levelData::getMusic(ctx);
  pausePanel(ctx).soundAtOpen = levelData::getSound(ctx);
  callIfSet(pausePanel(ctx).onShow);
  showSwitches(ctx);
  setShown(pausePanel(ctx).group, true);
  setHighlight(ctx, None);
  for (int i = 1; i <= 6; ++i) {
    auto& b = pausePanel(ctx).buttons[i];
    app.transitions().cancel(b.get());
    b->x = ctx.centerX;
    stage::TweenParams p;
    p.x = ctx.centerX;
    p.alpha = 1;
    p.time = kSlideMs;
    p.easing = stage::Ease::OutElastic;
    // Rows come in from the right, left, right, left (resume, music, sound, menu).
    double from = (i == Resume || i == SoundOn || i == SoundOff) ? kSlideOffset : -kSlideOffset;
    b->x = ctx.centerX + from;
    b->alpha = 0;
    pausePanel(ctx).tween(b, p);
  }
  open(ctx, panels(ctx).pause);
}

void hide(GameContext& ctx, const Options& options) {
  if (options.onShow) pausePanel(ctx).onShow = options.onShow;
  if (options.onHide) pausePanel(ctx).onHide = options.onHide;
  if (!pausePanel(ctx).group) return;
  resume(ctx, false, false);
}

void showExit(GameContext& ctx, const Options& options) {
  if (!exitPanel(ctx).group) return;
  exitPanel(ctx).onShow = options.onShow;
  exitPanel(ctx).onHide = options.onHide;
  callIfSet(exitPanel(ctx).onShow);
  exitPanel(ctx).position = 0;
  exitPanel(ctx).highlight->isVisible = false;
  placeExitHighlight(ctx);
  setShown(exitPanel(ctx).group, true);
  open(ctx, panels(ctx).exit);
}

void hideExit(GameContext& ctx, const Options& options) {
  if (options.onShow) exitPanel(ctx).onShow = options.onShow;
  if (options.onHide) exitPanel(ctx).onHide = options.onHide;
  if (!exitPanel(ctx).group) return;
  closeExit(ctx);
}

void showConf(GameContext& ctx, const ConfOptions& options) {
  if (!confPrompt(ctx).group) return;
  confPrompt(ctx).counting = true;
  confPrompt(ctx).onShow = options.onShow;
  confPrompt(ctx).onHide = options.onHide;
  confPrompt(ctx).onComplete = options.onComplete;
  callIfSet(confPrompt(ctx).onShow);
  confPrompt(ctx).count = 5;
  confPrompt(ctx).text->setText(5);
  setShown(confPrompt(ctx).group, true);
  confPrompt(ctx).timer.cancel();
  ctx.app().screens().push(panels(ctx).conf);
  // The prompt's own timer: a scene change during the count does not stop it.
  confPrompt(ctx).timer = confPrompt(ctx).every(
      kCountMs,
      [&ctx](int) {
        confPrompt(ctx).count -= 1;
        confPrompt(ctx).text->setText(confPrompt(ctx).count);
        if (confPrompt(ctx).count > 0) return;
        stage::TimerHandle mine = confPrompt(ctx).timer;
        setShown(confPrompt(ctx).group, false);
        confPrompt(ctx).close();
        callIfSet(confPrompt(ctx).onComplete);
        // onComplete may have opened the prompt again; then its flag and timer stay.
        if (confPrompt(ctx).timer == mine) {
          confPrompt(ctx).counting = false;
          confPrompt(ctx).timer.cancel();
        }
        mine.cancel();
      },
      0);
}

void hideConf(GameContext& ctx, const ConfOptions& options) {
  if (!shown(confPrompt(ctx).group)) return;
  confPrompt(ctx).timer.cancel();
  confPrompt(ctx).counting = false;
  if (options.onHide) confPrompt(ctx).onHide = options.onHide;
  setShown(confPrompt(ctx).group, false);
  confPrompt(ctx).close();
  callIfSet(confPrompt(ctx).onHide);
}

bool pauseShown(GameContext& ctx) { return shown(pausePanel(ctx).group); }
bool exitShown(GameContext& ctx) { return shown(exitPanel(ctx).group); }
bool confCounting(GameContext& ctx) { return confPrompt(ctx).counting; }
bool confShown(GameContext& ctx) { return shown(confPrompt(ctx).group); }
bool listening(GameContext& ctx) { return pausePanel(ctx).takingKeys() || exitPanel(ctx).takingKeys(); }
int highlighted(GameContext& ctx) { return pausePanel(ctx).highlighted; }
int exitPosition(GameContext& ctx) { return exitPanel(ctx).position; }
bool exitHighlightShown(GameContext& ctx) { return exitPanel(ctx).highlight && exitPanel(ctx).highlight->isVisible; }
int confCount(GameContext& ctx) { return confPrompt(ctx).count; }

std::shared_ptr<stage::Group> pauseGroup(GameContext& ctx) { return pausePanel(ctx).group; }
std::shared_ptr<stage::Group> exitGroup(GameContext& ctx) { return exitPanel(ctx).group; }
std::shared_ptr<stage::Group> confGroup(GameContext& ctx) { return confPrompt(ctx).group; }
std::shared_ptr<stage::Button> pauseButton(GameContext& ctx, int number) {
  if (number < 1 || number > 6) return nullptr;
  return pausePanel(ctx).buttons[number];
}
std::shared_ptr<stage::Image> pauseHighlight(GameContext& ctx) { return pausePanel(ctx).highlight; }
std::shared_ptr<stage::Button> yesButton(GameContext& ctx) { return exitPanel(ctx).yes; }
std::shared_ptr<stage::Button> noButton(GameContext& ctx) { return exitPanel(ctx).no; }
std::shared_ptr<stage::Image> exitHighlight(GameContext& ctx) { return exitPanel(ctx).highlight; }
std::shared_ptr<BitmapText> confText(GameContext& ctx) { return confPrompt(ctx).text; }

GAME_MODULE(control, &load);

}  // namespace updraft::control
