// The flow around a run: help lines, the pause hooks, the game-over panel with its keys and touch,
// replay, the return to the menu and the upload of a score under a typed name.
#include <algorithm>

#include "look/click.h"
#include "look/palette.h"
#include "look/textStyles.h"
#include "panels/control.h"
#include "input/buttons.h"
#include "input/keyControler.h"
#include "net/upload.h"
#include "play/play.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/load.h"
#include "panels/keyboard.h"

namespace updraft {

namespace {
std::string withLeadingZero(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Help lines

void PlayScene::setHelp(const std::string& play, const std::string& pause) {
  parts_.helpPlay->setText(play);
  parts_.helpPause->setText(pause);
}

void PlayScene::showHelp() {
  // Not paused with the run: the lines fade also while the game is paused.
  helpFadeTimer_.cancel();
  // A fade already under way would take the lines down again: it stops too.
  for (auto& f : helpFades_) f.cancel();
  helpFades_.clear();
  parts_.helpPlay->alpha = 1;
  parts_.helpPause->alpha = 1;
  helpFadeTimer_ = afterAlways(2000, ([this] {
                                 auto& tr = ctx_.app().transitions();
                                 helpFades_.clear();
                                 for (auto& h : {TextPtr(parts_.helpPlay), TextPtr(parts_.helpPause)}) {
                                   tr.cancel(h.get());
                                   stage::TweenParams p;
                                   p.alpha = 0;
                                   p.time = 800;
                                   helpFades_.push_back(tr.to(h, p));
                                 }
                               }));
}

// ---------------------------------------------------------------------------------------------
// Pause

void PlayScene::pauseHooksShow() {
  auto& app = ctx_.app();
  run_->pause();
  app.physics().pause();
  app.transitions().pauseAll();
  slideClock_.pause();
  pauseWork();
  setHelp("PRESS RIGHT TO RESUME", "PRESS LEFT TO BACK");
  showHelp();
}

void PlayScene::pauseHooksHide() {
  auto& app = ctx_.app();
  run_->resume();
  setBackHandler(([this] { openPause(); }));
  app.transitions().resumeAll();
  slideClock_.resume();
  resumeWork();
  app.physics().start();
  setHelp("PRESS OK UP JUMP", "PRESS OPTION TO PAUSE");
  showHelp();
}

control::Options PlayScene::pauseHooks() {
  return {[this] { pauseHooksShow(); }, [this] { pauseHooksHide(); }};
}

void PlayScene::openPause() { control::show(ctx_, pauseHooks()); }

void PlayScene::closePause() { control::hide(ctx_, pauseHooks()); }

// ---------------------------------------------------------------------------------------------
// The game-over panel

// Centres of the game-over panel's texts below the popup's top edge (title 77 high, score 102,
// best 51; the upload button's top lies 352 below it).
constexpr double kFailTitleBelowTop = 66;
constexpr double kFailScoreBelowTop = 186;
constexpr double kFailBestBelowTop = 292;

void PlayScene::buildFailPanel() {
  auto& app = ctx_.app();
  FailPanel& p = parts_.failPanel;
  p.group->alpha = 0;
  p.veil = addCover(p.group.get(), {0.1, 0.1, 0.1, 0.6}, 1);
  double cx = app.contentWidth() / 2;
  p.popup = stage::newImage(p.group.get(), "image/bgpause.png", cx, app.contentHeight() / 2 + 50);
  stage::Bounds pb = p.popup->contentBounds();

  TextOptions t;
  t.base = 20;
  t.space = 30;
  t.align = "center";
  t.size = 60;
  // Title, score and best line stand inside the popup, each clear of the next, so the title no
  // longer straddles the popup's edge with the run's platforms showing through it.
  p.title = newStyledText(run_->rules().title, fonts(ctx_).mainSmall, {t, palette::kCyan});
  placeText(*p.group, p.title, cx, pb.yMin + kFailTitleBelowTop);
  t.size = 80;
  p.score = newStyledText("00", fonts(ctx_).mainSmall, {t, palette::kAmber});
  placeText(*p.group, p.score, cx, pb.yMin + kFailScoreBelowTop);
  t.size = 40;
  p.best = newStyledText("BEST 10", fonts(ctx_).mainSmall, {t, {1, 0.2, 0.2, 1}});
  placeText(*p.group, p.best, cx, pb.yMin + kFailBestBelowTop);

  p.menu = stage::newButton(p.group.get(), "image/btnmenu1.png", "image/btnmenu2.png");
  p.replay = stage::newButton(p.group.get(), "image/replay1.png", "image/replay2.png");
  p.upload = stage::newButton(p.group.get(), "image/upload1.png", "image/upload2.png");
  double bh = p.menu->height();
  p.menu->x = p.replay->x = p.upload->x = cx;
  p.menu->y = pb.yMax - bh;
  p.replay->y = pb.yMax - (2 * bh + 15);
  p.upload->y = pb.yMax - (3 * bh + 30);
  p.buttons = {p.menu, p.replay, p.upload};
  for (auto& b : p.buttons) p.home.push_back({b->x, b->y});

  p.choice = stage::newImage(p.group.get(), "image/overchoice.png", cx, p.menu->y);
  p.choice->isVisible = false;

  auto press = ([this] {
    parts_.failPanel.chosen = 0;
    parts_.failPanel.choice->isVisible = false;
  });
  for (size_t k = 0; k < p.buttons.size(); ++k) {
    p.buttons[k]->onPress = press;
    p.buttons[k]->onRelease = ([this, k] {
      if (!parts_.failPanel.shown() || run_->state() != RunState::GameOver) return;
      playClick(ctx_);
      if (k == 0) gotoMenu();
      else if (k == 1) replay();
      else startUpload();
    });
  }
}

void PlayScene::joltStep(int k) {
  static const double kOffsets[10][2] = {{15, 15}, {-15, -15},  {-15, 15}, {15, -15}, {0, 0},
                                         {0, 7.5}, {-7.5, 7.5}, {0, -7.5}, {-7.5, 0}, {0, 0}};
  if (k >= 10) return;
  stage::TweenParams p;
  p.x = kOffsets[k][0];
  p.y = kOffsets[k][1];
  p.time = 15;
  p.onComplete = ([this, k] { joltStep(k + 1); });
  tween(parts_.failPanel.group, p);
}

void PlayScene::showGameOver() {
  auto& app = ctx_.app();
  const ModeRules& rules = run_->rules();
  run_->gameOver();
  ShowInterstitialAds();
  setBackHandler(([this] { gotoMenu(); }));
  if (rules.timed) {
    parts_.failPanel.title->setText(rules.title);
    countdown_.cancel();
    countdown_ = stage::TimerHandle();
  }

  parts_.failPanel.chosen = 0;
  parts_.failPanel.choice->isVisible = false;
  parts_.failPanel.keyRepeat.cancel();
  parts_.failPanel.group->alpha = 1;
  for (size_t k = 0; k < parts_.failPanel.buttons.size(); ++k) {
    auto& b = parts_.failPanel.buttons[k];
    app.transitions().cancel(b.get());
    b->alpha = 0;
    b->x = parts_.failPanel.home[k].x + (k == 1 ? -300 : 300);
    b->y = parts_.failPanel.home[k].y;
    stage::TweenParams p;
    p.x = parts_.failPanel.home[k].x;
    p.alpha = 1;
    p.time = 200;
    p.easing = stage::Ease::OutElastic;
    app.transitions().to(b, p);
  }

  setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
  showHelp();
  int s = run_->score();
  parts_.failPanel.score->setText(s);
  parts_.flash->isVisible = false;
  app.transitions().cancel(parts_.failPanel.group.get());
  parts_.failPanel.group->x = parts_.failPanel.group->y = 0;
  joltStep(0);

  app.audio().stop(1);
  playSound("fallc");

  buildNear(1, 1);  // the player waits on level 1's block, which slides in the world again
  anchor(0)->add(parts_.player, true);

  int best = levelData::getBest(ctx_, rules.mode);
  if (best < s) {
    levelData::setBest(ctx_, s, rules.mode);
    parts_.failPanel.best->setText("NEW BEST");
  } else {
    parts_.failPanel.best->setText("BEST " + std::to_string(best));
  }
  parts_.bestText->setText(withLeadingZero(levelData::getBest(ctx_, rules.mode)));
}

// ---------------------------------------------------------------------------------------------
// Keys

bool PlayScene::key(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down) {
    parts_.failPanel.keyRepeat.cancel();
    return false;
  }
  Button k = keyControler::button(ctx_, e.keyName);
  if (k == Button::None) return false;
  if (parts_.failPanel.shown()) {
    if (run_->state() == RunState::GameOver) panelKey(k);
    return false;
  }
  if (k == Button::Up || k == Button::Ok) {
    jump();
  } else if (k == Button::Option) {
    // With the game-over panel gone the option key pauses, also while a replay moves the world back.
    RunState now = run_->state();
    if (run_->inPlay() || now == RunState::Intro || now == RunState::Replaying) {
      playClick(ctx_);
      openPause();
    }
  }
  return false;
}

void PlayScene::showChoice() {
  FailPanel& p = parts_.failPanel;
  if (p.chosen < 1 || p.chosen > 3) {
    p.choice->isVisible = false;
    return;
  }
  p.choice->x = p.buttons[p.chosen - 1]->x;
  p.choice->y = p.buttons[p.chosen - 1]->y;
  p.choice->isVisible = true;
}

void PlayScene::moveChoice(int step) {
  FailPanel& p = parts_.failPanel;
  if (step > 0) p.chosen = p.chosen >= 3 ? 1 : p.chosen + 1;
  else p.chosen = p.chosen <= 1 ? 3 : p.chosen - 1;
  showChoice();
  playClick(ctx_);
}

void PlayScene::panelKey(Button k) {
  FailPanel& p = parts_.failPanel;
  if (k == Button::Up || k == Button::Down) {
    int step = k == Button::Up ? 1 : -1;
    p.keyRepeat.cancel();
    moveChoice(step);
    p.keyRepeat = every(
        300, [this, step](int) { moveChoice(step); }, 0);
  } else if (k == Button::Left) {
    playClick(ctx_);
    gotoMenu();
  } else if (k == Button::Right) {
    playClick(ctx_);
    replay();
  } else if (k == Button::Ok) {
    if (p.chosen == 0) return;
    playClick(ctx_);
    if (p.chosen == 1) gotoMenu();
    else if (p.chosen == 2) replay();
    else startUpload();
  }
}

// ---------------------------------------------------------------------------------------------
// Replay, menu, upload

void PlayScene::replay() {
  auto& app = ctx_.app();
  run_->replayStarts();
  parts_.failPanel.keyRepeat.cancel();
  turnWindArrows(0);
  setHelp("PRESS OK UP JUMP", "PRESS OPTION TO PAUSE");
  showHelp();
  parts_.flash->isVisible = false;
  setBackHandler(nullptr);
  parts_.failPanel.group->alpha = 0;
  parts_.failPanel.chosen = 0;
  parts_.failPanel.choice->isVisible = false;
  parts_.scoreText->setText("00");

  // The first levels are built now, so they are there as the world comes back; the levels kept as
  // data between are drawn while the world brings them over the screen (still without a body:
  // nothing can land while the world moves back), each slid on to where it would be; the levels
  // of the lost run go back to data when the world is back.
  buildNear(1, 1 + kNearAbove);

  stage::TweenParams w;
  w.y = 0;
  w.maskY = parts_.worldMaskY;
  w.time = 500;
  w.easing = stage::Ease::InOutQuad;
  w.onUpdate = ([this] { showPassingLevels(); });
  w.onComplete = ([this] {
    dropOutside(1, 1 + kNearAbove);
    run_->replayEnded();
    setBackHandler(([this] { openPause(); }));
    playMusic();
    if (run_->rules().timed) resetClockText();
    if (run_->rules().clocks)
      for (auto& c : clocks()) c->isVisible = true;
  });
  app.transitions().cancel(parts_.world.get());
  parts_.world->x = 0;
  tween(parts_.world, w);
  showPassingLevels();
}

void PlayScene::gotoMenu() {
  parts_.failPanel.keyRepeat.cancel();
  ctx_.app().scenes().gotoScene("menu");
}

void PlayScene::startUpload() {
  run_->nameEntry();
  parts_.failPanel.keyRepeat.cancel();
  setHelp("", "");

  keyboard::Options o;
  // The back key closes the keyboard without sending: the game-over panel again, with its handler.
  o.onBack = [this] {
    keyboard::Options h;
    h.onHide = [this] {
      if (run_->state() == RunState::NameEntry) run_->backToGameOver();
    };
    keyboard::hide(ctx_, h);
  };
  o.onShow = [this] { ctx_.unmessage(); };
  o.onHide = [this] {
    std::string name = keyboard::getText(ctx_);
    if (name.empty()) {
      run_->backToGameOver();
      setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
      showHelp();
      setBackHandler([this] { gotoMenu(); });
      return;
    }
    levelData::setName(ctx_, name);
    run_->uploading();
    // While the score is on its way the back key does nothing: the answer decides what follows.
    setBackHandler([] {});
    upload::Options u;
    u.onFail = [this] {
      run_->backToGameOver();
      setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
      showHelp();
      setBackHandler([this] { gotoMenu(); });
    };
    u.onComplete = [this] {
      MsgOptions m;
      m.text = "Upload successful";
      m.autoHide = true;
      m.completeAuto = [this] { replay(); };
      ctx_.message(m);
    };
    upload::UPLOAD(ctx_, run_->score(), u);
  };
  keyboard::show(ctx_, o);
}

}  // namespace updraft
