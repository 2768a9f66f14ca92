// The flow around a run: help lines, the pause hooks, the game-over panel with its keys and touch,
// replay, the return to the menu and the upload of a score under a typed name.
#include <algorithm>

#include "panels/control.h"
#include "input/buttons.h"
#include "input/keyControler.h"
#include "net/upload.h"
#include "play/play.h"
#include "shell/global.h"
#include "shell/levelData.h"
#include "shell/load.h"
#include "panels/keyboard.h"

namespace updraft {

namespace {
const stage::Color kCyan{4.0 / 255, 1, 1, 1};
const stage::Color kAmber{1, 200.0 / 255, 0, 1};

std::string withLeadingZero(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Help lines

void PlayScene::setHelp(const std::string& play, const std::string& pause) {
  helpPlay->setText(play);
  helpPause->setText(pause);
}

void PlayScene::hideHelp() {
  // Not paused with the run: the lines fade also while the game is paused.
  timerHelp.cancel();
  // A fade already under way would take the lines down again: it stops too.
  for (auto& f : helpFades) f.cancel();
  helpFades.clear();
  helpPlay->alpha = 1;
  helpPause->alpha = 1;
  timerHelp = afterAlways(2000, ([this] {
    auto& tr = stage::app().transitions();
    helpFades.clear();
    for (auto& h : {helpPlay, helpPause}) {
      tr.cancel(h.get());
      stage::TweenParams p;
      p.alpha = 0;
      p.time = 800;
      helpFades.push_back(tr.to(h, p));
    }
  }));
}

// ---------------------------------------------------------------------------------------------
// Pause

void PlayScene::pauseHooksShow() {
  auto& app = stage::app();
  if (state_ != State::Paused) beforePause_ = state_;
  state_ = State::Paused;
  app.physics().pause();
  app.transitions().pauseAll();
  slideClock_.pause();
  pauseWork();
  setHelp("PRESS RIGHT TO RESUME", "PRESS LEFT TO BACK");
  hideHelp();
}

void PlayScene::pauseHooksHide() {
  auto& app = stage::app();
  state_ = beforePause_;
  setBackHandler(([this] { showP(); }));
  app.transitions().resumeAll();
  slideClock_.resume();
  resumeWork();
  app.physics().start();
  setHelp("PRESS OK UP JUMP", "PRESS OPTION TO PAUSE");
  hideHelp();
}

void PlayScene::showP() {
  control::Options o;
  o.onShow = ([this] { pauseHooksShow(); });
  o.onHide = ([this] { pauseHooksHide(); });
  control::show(o);
}

void PlayScene::hideP() {
  control::Options o;
  o.onHide = ([this] { pauseHooksHide(); });
  control::hide(o);
}

// ---------------------------------------------------------------------------------------------
// The game-over panel

// Centres of the game-over panel's texts below the popup's top edge (title 77 high, score 102,
// best 51; the upload button's top lies 352 below it).
constexpr double kFailTitleBelowTop = 66;
constexpr double kFailScoreBelowTop = 186;
constexpr double kFailBestBelowTop = 292;

void PlayScene::buildFailPanel() {
  auto& app = stage::app();
  FailPanel& p = gFail;
  p.group->alpha = 0;
  p.bg = addCover(p.group.get(), {0.1, 0.1, 0.1, 0.6}, 1);
  double cx = app.contentWidth() / 2;
  p.popup = stage::newImage(p.group.get(), "image/bgpause.png", cx, app.contentHeight() / 2 + 50);
  stage::Bounds pb = p.popup->contentBounds();

  TextOptions t;
  t.base = 20;
  t.space = 30;
  t.align = "center";
  t.size = 60;
  p.title = libBmf::newText(rules_->title, mainfontsmall, t);
  p.title->setFillColor(kCyan.r, kCyan.g, kCyan.b);
  // Title, score and best line stand inside the popup, each clear of the next, so the title no
  // longer straddles the popup's edge with the run's platforms showing through it.
  p.title->x = cx;
  p.title->y = pb.yMin + kFailTitleBelowTop;
  p.group->insert(p.title);
  t.size = 80;
  p.score = libBmf::newText("00", mainfontsmall, t);
  p.score->setFillColor(kAmber.r, kAmber.g, kAmber.b);
  p.score->x = cx;
  p.score->y = pb.yMin + kFailScoreBelowTop;
  p.group->insert(p.score);
  t.size = 40;
  p.best = libBmf::newText("BEST 10", mainfontsmall, t);
  p.best->setFillColor(1, 0.2, 0.2);
  p.best->x = cx;
  p.best->y = pb.yMin + kFailBestBelowTop;
  p.group->insert(p.best);

  p.menu = stage::newButton(p.group.get(), "image/btnmenu1.png", "image/btnmenu2.png");
  p.replay = stage::newButton(p.group.get(), "image/replay1.png", "image/replay2.png");
  p.upload = stage::newButton(p.group.get(), "image/upload1.png", "image/upload2.png");
  double bh = p.menu->height();
  p.menu->x = p.replay->x = p.upload->x = cx;
  p.menu->y = pb.yMax - bh;
  p.replay->y = pb.yMax - (2 * bh + 15);
  p.upload->y = pb.yMax - (3 * bh + 30);
  p.arrButton = {p.menu, p.replay, p.upload};
  for (auto& b : p.arrButton) p.home.push_back({b->x, b->y});

  p.choice = stage::newImage(p.group.get(), "image/overchoice.png", cx, p.menu->y);
  p.choice->isVisible = false;

  auto press = ([this] {
    gFail.count = 0;
    gFail.choice->isVisible = false;
  });
  for (size_t k = 0; k < p.arrButton.size(); ++k) {
    p.arrButton[k]->onPress = press;
    p.arrButton[k]->onRelease = ([this, k] {
      if (!gFail.shown() || state_ != State::GameOver) return;
      playSound("button");
      if (k == 0) gotoMenu();
      else if (k == 1) replay();
      else startUpload();
    });
  }
}

void PlayScene::joltStep(int k) {
  static const double kOffsets[10][2] = {{15, 15}, {-15, -15}, {-15, 15}, {15, -15}, {0, 0},
                                          {0, 7.5}, {-7.5, 7.5}, {0, -7.5}, {-7.5, 0}, {0, 0}};
  if (k >= 10) return;
  stage::TweenParams p;
  p.x = kOffsets[k][0];
  p.y = kOffsets[k][1];
  p.time = 15;
  p.onComplete = ([this, k] { joltStep(k + 1); });
  tween(gFail.group, p);
}

void PlayScene::showFail() {
  auto& app = stage::app();
  state_ = State::GameOver;
  ShowInterstitialAds();
  setBackHandler(([this] { gotoMenu(); }));
  if (rules_->timed) {
    gFail.title->setText(rules_->title);
    timerPlay.cancel();
    timerPlay = stage::TimerHandle();
  }

  gFail.count = 0;
  gFail.choice->isVisible = false;
  gFail.timer.cancel();
  gFail.group->alpha = 1;
  for (size_t k = 0; k < gFail.arrButton.size(); ++k) {
    auto& b = gFail.arrButton[k];
    app.transitions().cancel(b.get());
    b->alpha = 0;
    b->x = gFail.home[k].x + (k == 1 ? -300 : 300);
    b->y = gFail.home[k].y;
    stage::TweenParams p;
    p.x = gFail.home[k].x;
    p.alpha = 1;
    p.time = 200;
    p.easing = stage::Ease::OutElastic;
    app.transitions().to(b, p);
  }

  setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
  hideHelp();
  int s = scoreCount();
  gFail.score->setText(s);
  over->isVisible = false;
  app.transitions().cancel(gFail.group.get());
  gFail.group->x = gFail.group->y = 0;
  joltStep(0);

  app.audio().stop(1);
  playSound("fallc");

  mainObj->dong = 1;
  mainObj->i = 1;
  keepAwake(1, 1);  // the player waits on level 1's block, which slides in the world again
  anchor(0)->add(mainObj, true);

  int best = levelData::getBest(rules_->mode);
  if (best < s) {
    levelData::setBest(s, rules_->mode);
    gFail.best->setText("NEW BEST");
  } else {
    gFail.best->setText("BEST " + std::to_string(best));
  }
  bestScore->setText(withLeadingZero(levelData::getBest(rules_->mode)));
}

// ---------------------------------------------------------------------------------------------
// Keys

bool PlayScene::key(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down) {
    gFail.timer.cancel();
    return false;
  }
  Button k = keyControler::button(e.keyName);
  if (k == Button::None) return false;
  if (gFail.shown()) {
    if (state_ == State::GameOver) panelKey(k);
    return false;
  }
  if (k == Button::Up || k == Button::Ok) {
    jump();
  } else if (k == Button::Option) {
    // With the game-over panel gone the option key pauses, also while a replay moves the world back.
    if (state_ == State::Playing || state_ == State::Intro || state_ == State::Replaying) {
      playSound("button");
      showP();
    }
  }
  return false;
}

void PlayScene::showChoice() {
  FailPanel& p = gFail;
  if (p.count < 1 || p.count > 3) {
    p.choice->isVisible = false;
    return;
  }
  p.choice->x = p.arrButton[p.count - 1]->x;
  p.choice->y = p.arrButton[p.count - 1]->y;
  p.choice->isVisible = true;
}

void PlayScene::moveChoice(int step) {
  FailPanel& p = gFail;
  if (step > 0) p.count = p.count >= 3 ? 1 : p.count + 1;
  else p.count = p.count <= 1 ? 3 : p.count - 1;
  showChoice();
  playSound("button");
}

void PlayScene::panelKey(Button k) {
  FailPanel& p = gFail;
  if (k == Button::Up || k == Button::Down) {
    int step = k == Button::Up ? 1 : -1;
    p.timer.cancel();
    moveChoice(step);
    p.timer = every(300, [this, step](int) { moveChoice(step); }, 0);
  } else if (k == Button::Left) {
    playSound("button");
    gotoMenu();
  } else if (k == Button::Right) {
    playSound("button");
    replay();
  } else if (k == Button::Ok) {
    if (p.count == 0) return;
    playSound("button");
    if (p.count == 1) gotoMenu();
    else if (p.count == 2) replay();
    else startUpload();
  }
}

// ---------------------------------------------------------------------------------------------
// Replay, menu, upload

void PlayScene::replay() {
  auto& app = stage::app();
  state_ = State::Replaying;
  gFail.timer.cancel();
  if (rules_->timed) {
    mainObj->isFly = true;
    mainObj->falling = true;
  }
  for (auto& a : {arrow, arrow1}) {
    stage::TweenParams p;
    p.rotation = 0;
    p.time = 300;
    app.transitions().to(a, p);
  }
  setHelp("PRESS OK UP JUMP", "PRESS OPTION TO PAUSE");
  hideHelp();
  over->isVisible = false;
  setBackHandler(nullptr);
  gFail.group->alpha = 0;
  gFail.count = 0;
  gFail.choice->isVisible = false;
  score->values["count"] = 0;
  hx = 0;
  score->setText("00");

  // The first levels wake now, so they are there as the world comes back; the dormant levels
  // between are drawn while the world brings them over the screen (still without a body: nothing
  // can land while the world moves back), each slid on to where it would be; the levels of the
  // lost run go dormant when the world is back.
  keepAwake(1, 1 + kAwakeAbove);

  stage::TweenParams w;
  w.y = 0;
  w.maskY = dMaskY;
  w.time = 500;
  w.easing = stage::Ease::InOutQuad;
  w.onUpdate = ([this] { showPassingLevels(); });
  w.onComplete = ([this] {
    sleepOutside(1, 1 + kAwakeAbove);
    mainObj->isFly = false;
    mainObj->falling = false;
    state_ = State::Playing;
    setBackHandler(([this] { showP(); }));
    playMusic();
    if (rules_->timed) {
      mainObj->i = 1;
      resetClockText();
    }
    if (rules_->clocks) {
      for (auto& p : platforms_) p.clockTaken = false;
      for (auto& c : clocks()) c->isVisible = true;
    }
  });
  app.transitions().cancel(gObj.get());
  gObj->x = 0;
  tween(gObj, w);
  showPassingLevels();
}

void PlayScene::gotoMenu() {
  gFail.timer.cancel();
  stage::app().scenes().gotoScene("menu");
}

void PlayScene::startUpload() {
  state_ = State::NameEntry;
  gFail.timer.cancel();
  setHelp("", "");

  keyboard::Options o;
  // The back key closes the keyboard without sending: the game-over panel again, with its handler.
  o.onBack = [this] {
    keyboard::Options h;
    h.onHide = [this] {
      if (state_ == State::NameEntry) state_ = State::GameOver;
    };
    keyboard::hide(h);
  };
  o.onShow = [] { global.unmessage(); };
  o.onHide = [this] {
    std::string name = keyboard::getText();
    if (name.empty()) {
      state_ = State::GameOver;
      setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
      hideHelp();
      setBackHandler([this] { gotoMenu(); });
      return;
    }
    levelData::setName(name);
    state_ = State::Uploading;
    // While the score is on its way the back key does nothing: the answer decides what follows.
    setBackHandler([] {});
    upload::Options u;
    u.onFail = [this] {
      state_ = State::GameOver;
      setHelp("PRESS RIGHT TO REPLAY", "PRESS LEFT TO BACK");
      hideHelp();
      setBackHandler([this] { gotoMenu(); });
    };
    u.onComplete = [this] {
      MsgOptions m;
      m.text = "Upload successful";
      m.autoHide = true;
      m.completeAuto = [this] { replay(); };
      global.message(m);
    };
    upload::UPLOAD(scoreCount(), u);
  };
  keyboard::show(o);
}

}  // namespace updraft
