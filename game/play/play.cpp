// The run of the play scene: the field, the platforms, the intro, the specks, the jump, the landing,
// the wind, the fall effect and, in the timed modes, the countdown and the return after a miss.
#include "play/play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/keyControler.h"
#include "shell/global.h"
#include "shell/levelData.h"
#include "shell/registry.h"

namespace updraft {

namespace {

PlayScene* gActive = nullptr;

// Timing and geometry of a jump.
constexpr double kJumpHeight = 370;
constexpr double kRiseMs = 370;
constexpr double kDriftMs = 740;
constexpr double kScroll = 320;  // jump height - 50
constexpr double kFallDepth = 350;
constexpr double kFallMs = (kRiseMs + 350) * 0.85;  // 612
constexpr double kLevelSpacing = 320;
constexpr double kFirstLevelY = 880;
constexpr double kLandingTolerance = 38;
constexpr double kWindDrift = 0.4;
constexpr int kLevelsAhead = 5;

const stage::Color kCyan{4.0 / 255, 1, 1, 1};
const stage::Color kAmber{1, 200.0 / 255, 0, 1};

stage::Color randomSpeckColour() {
  auto& r = stage::app().rng();
  return {r.random(150, 255) / 255.0, r.random(150, 255) / 255.0, r.random(150, 255) / 255.0, 1};
}

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

PlayScene* PlayScene::active() { return gActive; }

void PlayScene::playSound(const std::string& key) {
  auto it = global.audio.find(key);
  if (it != global.audio.end()) stage::app().audio().play(it->second);
}

void PlayScene::playMusic() { global.playMusic("bg" + std::to_string(rules_->mode)); }

// ---------------------------------------------------------------------------------------------
// Creating the scene

void PlayScene::create(const stage::SceneParams&) {
  auto& app = stage::app();
  rules_ = &modeRules(global.mode);
  // Keys reach the run once its opening animation has ended, and 300 ms after a panel above it
  // (pause, keyboard) has closed.
  holdKeys(true);
  setStartDelay(300);
  easing = {stage::Ease::Linear, stage::Ease::InOutQuad, stage::Ease::InOutQuart, stage::Ease::InOutQuint,
            stage::Ease::InOutSine};

  // Layers, bottom up: field, world, the grey flash, the game-over panel, the help lines.
  gBg = stage::newGroup(&view());
  gObj = stage::newGroup(&view());
  over = addCover(&view(), {0.5, 0.5, 0.5, 0.2}, 1);
  gFail.group = stage::newGroup(&view());
  gHelpLayer = stage::newGroup(&view());

  gObj->setMask("image/maskplay.png");
  gObj->maskX = app.contentWidth() / 2;
  gObj->maskY = app.contentHeight() / 2;
  dMaskY = gObj->maskY;

  over->isVisible = false;

  if (global.bg) {
    // Cleared when the scene hides.
    global.bg->touchHook = [this](const stage::TouchEvent& e) {
      if (e.phase == stage::TouchPhase::Began) jump();
    };
  }

  buildField();

  // The player, waiting at three quarters of the screen height until the run starts.
  mainObj = character::newPlayer(app.rng().random(1, 2));
  mainObj->play();
  mainObj->isFly = false;
  mainObj->x = app.contentWidth() / 2;
  mainObj->y = global.deviceHeight * 0.75;
  gObj->insert(mainObj);
  stage::BodyDef body;
  body.type = stage::BodyType::Dynamic;
  body.radius = 30;
  body.density = body.friction = body.bounce = 0.00001;
  body.isSensor = true;
  body.sleepingAllowed = false;
  // The body goes when the scene is destroyed.
  app.physics().addBody(mainObj, body, [this](const stage::Collision& c) { onCollision(c); });

  buildFailPanel();

  // Level 1: centred under the player, not sliding yet.
  AnchorOptions o;
  o.center = stage::Point{960, kFirstLevelY};
  o.color = mainObj->id == 1 ? kAmber : kCyan;
  o.isCenter = true;
  PlatformPlan plan;
  plan.laneX = static_cast<float>(app.rng().random(300, 620));
  plan.centreX = 960;
  plan.level = 1;
  auto first = character::newAnchor(plan.laneX, kFirstLevelY, o);
  first->dong = 1;
  first->i = 1;
  first->slideClock = &slideClock_;
  gObj->insert(first);
  BuiltPlatform built{0, first, nullptr};
  madDong = 1;
  levelStart_.assign(2, 0);
  awakeLevels_ = {1};
  if (rules_->clocks) {
    plan.hasClock = true;
    plan.clockX = 960;
    built.clock = character::newClock(*gObj, 960, kFirstLevelY - 250);
  }
  platforms_.push_back(plan);
  built_.push_back(built);

  for (int k = 0; k < 5; ++k) createAnchor();
}

void PlayScene::buildField() {
  double left = global.screenOriginX, right = global.screenOriginX + global.deviceWidth;
  double cx = stage::app().contentWidth() / 2, cy = stage::app().contentHeight() / 2;

  frameCenter = stage::newImage(gBg.get(), "image/mainframecenter.png", cx, cy);
  frameLeft = stage::newImage(gBg.get(), "image/mainframeleftright.png", left, cy);
  frameLeft->anchorX = 0;
  frameRight = stage::newImage(gBg.get(), "image/mainframeleftright.png", right, cy);
  frameRight->anchorX = 0;
  frameRight->xScale = -1;  // mirrored: its right edge lies on the background's right edge

  stage::Bounds f = frameCenter->contentBounds();

  for (int k = 0; k < 2; ++k) {
    auto u = character::under();
    u->x = f.xMin + f.width() / 2 + (k == 0 ? 240 : -240);
    u->y = f.yMax - 55;
    if (k == 1) u->xScale = -1;
    u->play();
    gBg->insert(u);
    unders.push_back(u);
  }

  arrow = character::newArrow();
  arrow1 = character::newArrow();
  int k = 0;
  for (auto& a : {arrow, arrow1}) {
    a->xScale = 0.5;
    a->yScale = -0.5;
    a->timeScale = k == 0 ? 3 : 4;
    a->x = f.xMin + 30 + a->width() * 0.5 / 2;
    a->y = f.yMin + f.height() / 2 + (k == 0 ? 40 : -80);
    a->play();
    gBg->insert(a);
    ++k;
  }

  TextOptions small;
  small.base = 20;
  small.space = 30;
  small.size = 35;
  score = libBmf::newText("00", mainfontsmall, small);
  score->setFillColor(kCyan.r, kCyan.g, kCyan.b);
  score->setAnchor(0, 0);
  score->x = f.xMin + 20;
  score->y = f.yMin + 22;
  score->values["count"] = 0;
  gBg->insert(score);

  int best = levelData::getBest(rules_->mode);
  small.size = 32;
  bestScore = libBmf::newText(best < 10 ? "0" + std::to_string(best) : std::to_string(best), mainfontsmall, small);
  bestScore->setFillColor(kCyan.r, kCyan.g, kCyan.b);
  bestScore->setAnchor(0, 0);
  bestScore->x = f.xMin + 36;
  bestScore->y = f.yMin + 310;
  gBg->insert(bestScore);

  small.size = 35;
  timecount = libBmf::newText("00.00", mainfontsmall, small);
  timecount->setFillColor(kAmber.r, kAmber.g, kAmber.b);
  timecount->setAnchor(1, 0);
  timecount->x = f.xMax + 12;
  timecount->y = f.yMin + 22;
  timecount->values["count"] = 0;
  timecount->values["right"] = timecount->x;
  timecount->isVisible = rules_->timed;
  gBg->insert(timecount);
  if (rules_->timed) resetClockText();
  buildHudLabels(f);

  btnpause = stage::newButton(gBg.get(), "image/btnpause1.png", "image/btnpause2.png");
  btnpause->x = f.xMax - 40 - btnpause->width() / 2;
  btnpause->y = f.yMin + 170 + btnpause->height() / 2;
  btnpause->onRelease = ([this] {
    auto handler = global.backHandler();
    if (!handler) return;
    playSound("button");
    handler();
  });

  // Help lines, on the top layer.
  TextOptions help;
  help.size = 30;
  help.base = 20;
  help.space = 30;
  help.align = "right";
  helpPlay = libBmf::newText("PRESS OK UP JUMP", mainfontsmall, help);
  helpPlay->setFillColor(kAmber.r, kAmber.g, kAmber.b);
  helpPlay->setAnchor(1, 1);
  helpPlay->x = right - 20;
  helpPlay->y = global.screenOriginY + global.deviceHeight - 20;
  helpPlay->values["restY"] = helpPlay->y;
  gHelpLayer->insert(helpPlay);
  help.align = "left";
  helpPause = libBmf::newText("PRESS OPTION TO PAUSE", mainfontsmall, help);
  helpPause->setFillColor(kAmber.r, kAmber.g, kAmber.b);
  helpPause->setAnchor(0, 1);
  helpPause->x = left + 20;
  helpPause->y = helpPlay->y;
  helpPause->values["restY"] = helpPause->y;
  gHelpLayer->insert(helpPause);
}

// ---------------------------------------------------------------------------------------------
// Levels

std::shared_ptr<Anchor> PlayScene::makePlatform(int laneMin, int laneMax, double centreX, double y, int n,
                                                double time, stage::Ease ease) {
  auto& rng = stage::app().rng();
  AnchorOptions o;
  o.center = stage::Point{centreX, y};
  o.color = mainObj->id == 1 ? kAmber : kCyan;
  PlatformPlan plan;
  plan.laneX = static_cast<float>(rng.random(laneMin, laneMax));
  plan.centreX = static_cast<float>(centreX);
  plan.level = n;
  auto a = character::newAnchor(plan.laneX, y, o);
  BuiltPlatform built{platforms_.size(), a, nullptr};
  a->i = static_cast<int>(platforms_.size()) + 1;
  a->dong = n;
  a->slideClock = &slideClock_;
  gObj->insert(a);
  a->tran({time, ease});
  if (static_cast<int>(levelStart_.size()) <= n) levelStart_.resize(n + 1, platforms_.size());
  if (rules_->clocks && n % 3 == 0) {
    plan.hasClock = true;
    plan.clockX = static_cast<float>(a->heart->x);
    built.clock = character::newClock(*gObj, a->heart->x, a->lineY - 250);
  }
  platforms_.push_back(plan);
  built_.push_back(built);
  return a;
}

void PlayScene::createAnchor() {
  auto& rng = stage::app().rng();
  int n = madDong + 1;
  double y = kFirstLevelY - (n - 1) * kLevelSpacing;

  int platforms = n < 14 ? 1 : rng.random(1, 2);
  stage::Ease ease;
  if (n <= 6) ease = stage::Ease::Linear;
  else if (n <= 13) ease = stage::Ease::InOutQuad;
  else if (n <= 19) ease = stage::Ease::InOutQuart;
  else if (n <= 31) ease = rng.random(1, 2) == 1 ? stage::Ease::InOutQuad : stage::Ease::InOutQuart;
  else ease = easing[rng.random(1, 5) - 1];

  if (platforms == 1) {
    bool lane4 = n < 14;
    int lo = lane4 ? rules_->lane4Min : 300, hi = lane4 ? rules_->lane4Max : 620;
    makePlatform(lo, hi, 960, y, n, rng.random(rules_->travelMin, rules_->travelMax), ease);
  } else {
    makePlatform(320, 370, 615, y, n, rng.random(rules_->travelMin, rules_->travelMax) + 600, ease);
    makePlatform(1010, 1060, 1305, y, n, rng.random(rules_->travelMin, rules_->travelMax) + 600, ease);
  }
  ++madDong;
  // A level made far from the player (none in play; tests build ahead) starts dormant.
  int d = mainObj->dong;
  if (n < d - kAwakeBelow || n > d + kAwakeAbove) dropLevel(n);
  else awakeLevels_.push_back(n);
}

std::pair<size_t, size_t> PlayScene::levelPlatforms(int level) const {
  if (level < 1 || level >= static_cast<int>(levelStart_.size())) return {0, 0};
  size_t end = level + 1 < static_cast<int>(levelStart_.size()) ? levelStart_[level + 1] : platforms_.size();
  return {levelStart_[level], end};
}

AnchorPtr PlayScene::anchor(size_t index) const {
  for (auto& b : built_)
    if (b.index == index) return b.anchor;
  return nullptr;
}

std::vector<AnchorPtr> PlayScene::anchors() const {
  std::vector<const BuiltPlatform*> order;
  for (auto& b : built_) order.push_back(&b);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->index < b->index; });
  std::vector<AnchorPtr> out;
  for (auto* b : order) out.push_back(b->anchor);
  return out;
}

std::vector<AnchorPtr> PlayScene::anchorsOf(int level) const {
  std::vector<AnchorPtr> out;
  for (auto& a : anchors())
    if (a->dong == level) out.push_back(a);
  return out;
}

std::vector<std::shared_ptr<stage::Image>> PlayScene::clocks() const {
  std::vector<std::shared_ptr<stage::Image>> out;
  for (auto& b : built_)
    if (b.clock) out.push_back(b.clock);
  return out;
}

void PlayScene::buildLevel(int level, bool bodies) {
  auto [first, end] = levelPlatforms(level);
  size_t madeFrom = built_.size();
  for (size_t k = first; k < end; ++k) {
    auto it = std::find_if(built_.begin(), built_.end(), [k](const BuiltPlatform& b) { return b.index == k; });
    if (it != built_.end()) {
      it->anchor->setBody(bodies);
      if (it->clock) character::setClockBody(it->clock, bodies);
      continue;
    }
    const PlatformPlan& plan = platforms_[k];
    double y = kFirstLevelY - (level - 1) * kLevelSpacing;
    AnchorOptions o;
    o.center = stage::Point{plan.centreX, y};
    o.color = mainObj->id == 1 ? kAmber : kCyan;
    o.startX = plan.slide.from;
    o.body = bodies;
    auto a = character::newAnchor(plan.laneX, y, o);
    a->i = static_cast<int>(k) + 1;
    a->dong = level;
    a->slideClock = &slideClock_;
    attachToWorld(a);
    a->continueSlide(plan.slide);
    built_.push_back({k, a, nullptr});
  }
  // The clocks over the anchors, as when the level was made.
  for (size_t m = madeFrom; m < built_.size(); ++m) {
    BuiltPlatform& b = built_[m];
    const PlatformPlan& plan = platforms_[b.index];
    if (!plan.hasClock) continue;
    b.clock = character::newClock(nullptr, plan.clockX, b.anchor->lineY - 250, bodies);
    b.clock->isVisible = !plan.clockTaken;
    attachToWorld(b.clock);
  }
}

void PlayScene::dropLevel(int level) {
  auto& physics = stage::app().physics();
  for (auto it = built_.begin(); it != built_.end();) {
    if (it->anchor->dong != level) {
      ++it;
      continue;
    }
    PlatformPlan& plan = platforms_[it->index];
    plan.slide = it->anchor->slide();
    physics.removeBody(it->anchor->heart.get());
    it->anchor->removeSelf();
    if (it->clock) {
      plan.clockTaken = !it->clock->isVisible;
      physics.removeBody(it->clock.get());
      it->clock->removeSelf();
    }
    it = built_.erase(it);
  }
}

void PlayScene::attachToWorld(const stage::ObjectPtr& obj) {
  if (obj->parent() == gObj.get()) return;
  gObj->insert(gObj->indexOf(mainObj.get()), obj);
}

bool PlayScene::isAwake(int level) const {
  return std::find(awakeLevels_.begin(), awakeLevels_.end(), level) != awakeLevels_.end();
}

void PlayScene::showPassingLevels() {
  // Levels whose line lies on the visible area, with a level's spacing to spare for the blocks
  // above their lines and the clocks over them.
  auto area = stage::app().visibleArea();
  double top = area.originY - kLevelSpacing - gObj->y, bottom = area.originY + area.height + kLevelSpacing - gObj->y;
  double base = kFirstLevelY;  // level n lies at base - (n - 1) * spacing
  int lo = std::max(1, static_cast<int>(std::ceil((base - bottom) / kLevelSpacing)) + 1);
  int hi = std::min(madDong, static_cast<int>(std::floor((base - top) / kLevelSpacing)) + 1);
  std::vector<int> kept;
  for (int n : passingLevels_) {
    if (n >= lo && n <= hi) kept.push_back(n);
    else dropLevel(n);
  }
  for (int n = lo; n <= hi; ++n) {
    if (isAwake(n) || std::find(kept.begin(), kept.end(), n) != kept.end()) continue;
    buildLevel(n, false);
    kept.push_back(n);
  }
  passingLevels_.swap(kept);
}

void PlayScene::hidePassingLevels() {
  for (int n : passingLevels_) dropLevel(n);
  passingLevels_.clear();
}

void PlayScene::keepAwake(int lo, int hi) {
  lo = std::max(lo, 1);
  hi = std::min(hi, madDong);
  for (int n = lo; n <= hi; ++n) {
    if (std::find(awakeLevels_.begin(), awakeLevels_.end(), n) != awakeLevels_.end()) continue;
    buildLevel(n, true);
    awakeLevels_.push_back(n);
  }
}

void PlayScene::sleepOutside(int lo, int hi) {
  hidePassingLevels();
  std::vector<int> kept;
  for (int n : awakeLevels_) {
    if (n >= lo && n <= hi) kept.push_back(n);
    else dropLevel(n);
  }
  awakeLevels_.swap(kept);
}

// ---------------------------------------------------------------------------------------------
// Showing: the intro

void PlayScene::show(stage::Phase phase, const stage::SceneParams&) {
  auto& app = stage::app();
  if (phase == stage::Phase::Will) {
    gActive = this;
    keyControler::skip = true;
    setBackHandler(([this] { showP(); }));
    app.physics().start();
    return;
  }
  playMusic();
  mainObj->dong = 1;
  mainObj->i = 1;
  anchor(0)->add(mainObj, true);
  anchor(0)->tran({4000, stage::Ease::Linear});
  mainObj->toFront();
  if (global.iconLoad) global.iconLoad->alpha = 0;
  startIntro();
  startSpecks();
  hideHelp();
}

void PlayScene::startIntro() {
  auto& tr = stage::app().transitions();
  state_ = State::Intro;
  mainObj->isFly = true;
  mainObj->falling = false;
  if (rules_->timed) resetClockText();

  gObj->alpha = 0;
  gObj->y = 800;
  gObj->maskY = dMaskY - 800;
  for (auto& h : {helpPlay, helpPause}) {
    h->y = h->values["restY"] + 100;
    h->alpha = 0;
  }
  gBg->y = -300;
  gBg->alpha = 0;
  double leftRest = frameLeft->x, rightRest = frameRight->x;
  frameLeft->x -= 200;
  frameRight->x += 200;

  for (auto& h : {helpPlay, helpPause}) {
    stage::TweenParams p;
    p.y = h->values["restY"];
    p.alpha = 1;
    p.time = 400;
    p.easing = stage::Ease::InOutBack;
    tr.to(h, p);
  }
  stage::TweenParams side;
  side.time = 400;
  side.easing = stage::Ease::InOutQuad;
  side.x = leftRest;
  tr.to(frameLeft, side);
  side.x = rightRest;
  tr.to(frameRight, side);

  stage::TweenParams bgIn;
  bgIn.y = 0;
  bgIn.alpha = 1;
  bgIn.time = 400;
  bgIn.easing = stage::Ease::InOutBack;
  bgIn.onComplete = ([this] {
    stage::TweenParams w;
    w.y = 0;
    w.alpha = 1;
    w.maskY = dMaskY;
    w.time = 500;
    w.easing = stage::Ease::InOutQuad;
    w.onComplete = ([this] {
      mainObj->isFly = false;
      mainObj->falling = false;
      if (state_ == State::Intro) state_ = State::Playing;
      if (beforePause_ == State::Intro) beforePause_ = State::Playing;
      holdKeys(false);
    });
    tween(gObj, w);
  });
  tween(gBg, bgIn);
}

// ---------------------------------------------------------------------------------------------
// Specks

void PlayScene::startSpecks() {
  every(18, [this](int) { spawnSpeck(); }, 0);
}

void PlayScene::spawnSpeck() {
  auto& rng = stage::app().rng();
  double sx = global.screenOriginX + rng.random(1, static_cast<int>(global.deviceWidth));
  double sy = global.screenOriginY + rng.random(1, static_cast<int>(global.deviceHeight));
  auto s = stage::newCircle(nullptr, sx, sy - gObj->y, 4);  // the screen point in the world: its y only
  stage::Color c = randomSpeckColour();
  s->setFillColor(c.r, c.g, c.b);
  s->alpha = 0.5;
  s->blendMode = stage::BlendMode::Add;
  gObj->insert(0, s);
  stage::TweenParams p;
  p.delta = true;
  p.x = hx;
  p.y = rng.random(80, 120);
  p.time = rng.random(8, 12) * 100;
  stage::TweenParams fade;
  fade.alpha = 0.1;
  fade.time = p.time;
  std::weak_ptr<stage::Circle> weak = s;
  p.onComplete = [weak] {
    if (auto o = weak.lock()) o->removeSelf();
  };
  auto& tr = stage::app().transitions();
  tr.to(s, p);
  tr.to(s, fade);
}

// ---------------------------------------------------------------------------------------------
// Jump, landing, wind

void PlayScene::jump() {
  if (!mainObj || mainObj->isFly) return;
  if (gFail.shown()) return;
  auto& tr = stage::app().transitions();
  playSound("jump");
  mainObj->joint.remove();
  mainObj->joint = stage::WeldJoint();
  mainObj->isFly = true;
  mainObj->falling = false;
  mainObj->toFront();
  if (rules_->timed && !timerPlay.active()) startCountdown();

  scrollTimer_ = after(30, [this] {
    stage::TweenParams s;
    s.delta = true;
    s.y = kScroll;
    s.maskY = -kScroll;
    s.time = 500;
    s.easing = stage::Ease::OutQuad;
    stage::app().transitions().to(gObj, s);
  });

  stage::TweenParams drift;
  drift.delta = true;
  drift.x = kWindDrift * hx;
  drift.time = kDriftMs;
  drift.easing = stage::Ease::InOutCubic;
  tr.to(mainObj, drift);

  stage::TweenParams rise;
  rise.delta = true;
  rise.y = -kJumpHeight;
  rise.time = kRiseMs;
  rise.easing = stage::Ease::OutQuad;
  rise.onComplete = ([this] {
    fallStartTimer_ = after(20, [this] {
      mainObj->falling = true;
      stage::TweenParams fall;
      fall.delta = true;
      fall.y = kJumpHeight + kFallDepth;
      fall.time = kFallMs;
      fall.easing = stage::Ease::InQuad;
      fall.onComplete = ([this] {
        fallEffectTimer_ = after(100, [this] {
          fallEffect();
          playSound("fall");
        });
      });
      tween(mainObj, fall);
    });
  });
  tween(mainObj, rise);
}

void PlayScene::onCollision(const stage::Collision& c) {
  if (c.phase != "began" || !c.other) return;
  if (c.other->name == "topRect") {
    auto* block = dynamic_cast<Block*>(c.other);
    if (block && block->anchor && mainObj->falling && block->anchor->dong == mainObj->dong + 1 &&
        mainObj->y < block->anchor->y + block->y + kLandingTolerance)
      land(*block->anchor);
  }
  if (rules_->clocks && c.other->name == "clock" && c.other->isVisible) pickClock(*c.other);
}

void PlayScene::land(Anchor& anchor) {
  playSound("hit");
  mainObj->dong += 1;
  int s = scoreCount() + 1;
  score->values["count"] = s;
  if (rules_->timed) mainObj->i = anchor.i;
  setWind(s);
  score->setText("0" + std::to_string(s));
  mainObj->falling = false;
  stage::app().transitions().cancel(mainObj.get());
  anchor.pauseSlide();
  weldAnchor_ = &anchor;
  ring(mainObj->x, mainObj->y, {1, 1, 1, 1});
  weldTimer_ = after(10, [this] {
    Anchor* a = weldAnchor_;
    weldAnchor_ = nullptr;
    if (!a) return;
    a->add(mainObj, false);
    a->resumeSlide();
    if (mainObj->dong > madDong - kLevelsAhead) createAnchor();
    int d = mainObj->dong;
    keepAwake(d - kAwakeBelow, d + kAwakeAbove);
    sleepOutside(d - kAwakeBelow, d + kAwakeAbove);
    mainObj->isFly = false;
  });
}

void PlayScene::pickClock(stage::DisplayObject& clock) {
  playSound("clock");
  setTimeCount(timeCount() + 50);
  clock.isVisible = false;
  ring(clock.x, clock.y, {1, 1, 0, 1});
}

void PlayScene::ring(double x, double y, const stage::Color& c) {
  auto r = stage::newCircle(nullptr, x, y, 60);
  r->setFillColor(c.r, c.g, c.b);
  r->alpha = 0.3;
  gObj->insert(0, r);
  stage::TweenParams p;
  p.xScale = 2;
  p.yScale = 2;
  p.alpha = 0;
  p.time = 200;
  p.easing = stage::Ease::OutQuad;
  std::weak_ptr<stage::Circle> weak = r;
  p.onComplete = [weak] {
    if (auto o = weak.lock()) o->removeSelf();
  };
  stage::app().transitions().to(r, p);
}

void PlayScene::setWind(int s) {
  int row;
  if (s >= 1 && s <= 6) row = 0;
  else if (s >= 7 && s <= 13) row = 1;
  else if (s >= 14 && s <= 19) row = 2;
  else if (s >= 20 && s % 3 == 0) row = stage::app().rng().random(1, 3) - 1;
  else return;
  static const int kHx[3] = {0, -200, 200};
  static const double kAngle[3] = {0, 90, -90};
  hx = kHx[row];
  for (auto& a : {arrow, arrow1}) {
    stage::TweenParams p;
    p.rotation = kAngle[row];
    p.time = 300;
    stage::app().transitions().to(a, p);
  }
}

// ---------------------------------------------------------------------------------------------
// The fall effect

void PlayScene::fallEffect() {
  stage::app().device().vibrate();
  burstBits();
  shaking_ = true;
  shakeBaseX_ = gObj->x;
  shakeBaseY_ = gObj->y;
  over->isVisible = true;
  shakeStep(0);
}

void PlayScene::burstBits() {
  auto& rng = stage::app().rng();
  auto& tr = stage::app().transitions();
  double ox = mainObj->x, oy = mainObj->y - 250;
  for (int k = 0; k < 60; ++k) {
    bool large = k >= 30;
    auto b = stage::newCircle(nullptr, ox + rng.random(-20, 20), oy, large ? 8 : 5);
    stage::Color fc = randomSpeckColour(), sc = randomSpeckColour();
    bool hollow = rng.random(1, 2) == 1;
    b->setFillColor(fc.r, fc.g, fc.b, hollow ? 0 : 1);
    b->setStrokeColor(sc.r, sc.g, sc.b);
    b->strokeWidth = 2;
    gObj->insert(b);

    stage::TweenParams move;
    move.x = b->x + rng.random(-120, 120);
    move.y = b->y - (large ? rng.random(150, 300) : rng.random(20, 150));
    move.time = 400;
    move.easing = stage::Ease::InOutQuad;
    tr.to(b, move);

    stage::TweenParams fade;
    fade.alpha = 0.3;
    fade.time = 400;
    fade.easing = stage::Ease::OutQuad;
    std::weak_ptr<stage::Circle> weak = b;
    double dx = rng.random(-5, 5);
    double dy = large ? rng.random(-5, 5) : -5;
    fade.onComplete = [weak, dx, dy] {
      auto o = weak.lock();
      if (!o) return;
      stage::TweenParams last;
      last.alpha = 0.05;
      last.x = o->x + dx;
      last.y = o->y + dy;
      last.time = 400;
      last.easing = stage::Ease::OutQuad;
      last.onComplete = [weak] {
        if (auto r = weak.lock()) r->removeSelf();
      };
      stage::app().transitions().to(o, last);
    };
    tr.to(b, fade);
  }
}

void PlayScene::shakeStep(int k) {
  static const double kOffsets[10][2] = {{30, 30}, {-30, -30}, {-30, 30}, {30, -30}, {0, 0},
                                          {0, 15}, {-15, 15},  {0, -15},  {-15, 0}, {0, 0}};
  if (k >= 10) {
    over->isVisible = true;
    shaking_ = false;
    afterShake();
    return;
  }
  stage::TweenParams p;
  p.x = shakeBaseX_ + kOffsets[k][0];
  p.y = shakeBaseY_ + kOffsets[k][1];
  p.time = k < 4 ? 30 : 50;
  p.onComplete = ([this, k] {
    over->isVisible = !over->isVisible;  // the grey flash, switched at every step
    shakeStep(k + 1);
  });
  tween(gObj, p);
}

void PlayScene::afterShake() {
  if (rules_->timed) returnToPlatform();
  else showFail();
}

void PlayScene::returnToPlatform() {
  over->isVisible = true;
  int i = std::clamp(mainObj->i, 1, static_cast<int>(platforms_.size()));
  keepAwake(platforms_[i - 1].level, platforms_[i - 1].level);  // it is near; built in any case
  anchor(i - 1)->add(mainObj, true);
  returning_ = true;
  stage::TweenParams p;
  p.delta = true;
  p.y = -kScroll;
  p.maskY = kScroll;
  p.time = 200;
  p.easing = stage::Ease::InOutQuad;
  p.onComplete = ([this] {
    returning_ = false;
    mainObj->isFly = false;
    mainObj->falling = false;
    over->isVisible = false;
  });
  tween(gObj, p);
}

// ---------------------------------------------------------------------------------------------
// The countdown of the timed modes

void PlayScene::resetClockText() {
  setTimeCount(rules_->startTenths);
  setClockText("20.00");
}

void PlayScene::buildHudLabels(const stage::Bounds& f) {
  auto label = [this](const std::string& text, double size, double x, double y, double anchorX) {
    TextOptions o;
    o.size = size;
    o.base = 20;
    o.space = 30;
    auto t = libBmf::newText(text, mainfontsmall, o);
    t->setAnchor(anchorX, 0);
    t->x = x;
    t->y = y;
    gBg->insert(t);
    return t;
  };
  // Under the score's and the clock's underlines, and over the best (the frame's line at 260).
  const stage::Color dim{0.55, 0.8, 0.9, 1};
  label("SCORE", 14, f.xMin + 20, f.yMin + 82, 0)->setFillColor(dim.r, dim.g, dim.b);
  label("BEST", 16, f.xMin + 36, f.yMin + 282, 0)->setFillColor(dim.r, dim.g, dim.b);
  if (rules_->timed) {
    label("TIME", 14, f.xMax - 22, f.yMin + 82, 1)->setFillColor(dim.r, dim.g, dim.b);
  } else {
    // Classic mode has no clock: its bay names the mode.
    const std::string mode = rules_->title.substr(0, rules_->title.find(' '));
    label(mode, 24, f.xMax - 22, f.yMin + 30, 1)->setFillColor(kAmber.r, kAmber.g, kAmber.b);
    label("MODE", 14, f.xMax - 22, f.yMin + 82, 1)->setFillColor(dim.r, dim.g, dim.b);
  }
}

void PlayScene::setClockText(const std::string& text) {
  timecount->setText(text);
  timecount->x = timecount->values["right"];
  const stage::DisplayObject* lastGlyph = nullptr;
  for (const auto& e : timecount->letter())
    if (dynamic_cast<const stage::Image*>(e.get())) lastGlyph = e.get();
  if (lastGlyph) timecount->x += timecount->contentBounds().xMax - lastGlyph->contentBounds().xMax;
}

void PlayScene::startCountdown() {
  timerPlay = every(100, [this](int) { tick(); }, rules_->tickLimit);
}

void PlayScene::tick() {
  int c = timeCount() - 1;
  setTimeCount(c);
  int shown = std::max(c, 0);
  // Whole seconds in two digits, then the tenths digit filled to two characters: "19.90 s".
  setClockText(twoDigits(shown / 10) + "." + std::to_string(shown % 10) + "0 s");
  if (c <= 0) timeOut();
}

void PlayScene::cancelPendingSteps() {
  auto& tr = stage::app().transitions();
  for (auto* t : {&scrollTimer_, &fallStartTimer_, &fallEffectTimer_, &weldTimer_}) t->cancel();
  if (weldAnchor_) {
    weldAnchor_->resumeSlide();
    weldAnchor_ = nullptr;
  }
  tr.cancel(mainObj.get());
  tr.cancel(gObj.get());  // scroll, shake or the way back to the last platform
  if (shaking_) {
    gObj->x = shakeBaseX_;
    gObj->y = shakeBaseY_;
    shaking_ = false;
  }
  returning_ = false;
}

void PlayScene::timeOut() {
  cancelPendingSteps();
  mainObj->isFly = true;
  mainObj->falling = true;
  timerPlay.cancel();
  timerPlay = stage::TimerHandle();
  showFail();
  gFail.title->setText("TIME OUT");
  playSound("timeout");
}

// ---------------------------------------------------------------------------------------------
// Leaving

void PlayScene::hide(stage::Phase phase) {
  auto& app = stage::app();
  if (phase == stage::Phase::Will) {
    if (global.bg) global.bg->touchHook = nullptr;
    app.transitions().cancel(mainObj.get());
    app.transitions().resumeAll();
    slideClock_.resume();
    if (gActive == this) gActive = nullptr;
    app.physics().pause();
    return;
  }
  global.removeLeftScene();
}

void PlayScene::destroy() {
  if (mainObj) stage::app().physics().removeBody(mainObj.get());
  if (gActive == this) gActive = nullptr;
  if (global.bg && gActive == nullptr) global.bg->touchHook = nullptr;
}

void PlayScene::onSystemEvent(const stage::SystemEvent& e) {
  if (e.type != "focusLost" && e.type != "applicationSuspend") return;
  if (state_ == State::Intro || state_ == State::Playing) showP();
}

namespace play {
void load() {
  // One listener for the whole run: focus lost or background pauses the play scene on screen.
  stage::app().addSystemListener([](const stage::SystemEvent& e) {
    if (PlayScene* s = PlayScene::active()) s->onSystemEvent(e);
  });
}
}  // namespace play

GAME_MODULE(play, &play::load);
GAME_SCENE(play1, [] { return std::make_unique<PlayScene>(); });
GAME_SCENE(play2, [] { return std::make_unique<PlayScene>(); });
GAME_SCENE(play3, [] { return std::make_unique<PlayScene>(); });

}  // namespace updraft
