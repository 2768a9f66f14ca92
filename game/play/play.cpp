// The run of the play scene: the field, the platforms, the intro, the specks, the jump, the landing,
// the wind, the fall effect and, in the timed modes, the countdown and the return after a miss.
#include "play/play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/keyControler.h"
#include "look/click.h"
#include "look/palette.h"
#include "look/textStyles.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/registry.h"

namespace updraft {

namespace {

// The play scene shown now (from its show "will" until its hide "did"), kept in the game's context.
struct ShownPlay {
  PlayScene* scene = nullptr;
};
// Returns a reference into the context's part, so callers register or clear the scene by assigning
// through it. The pointer doesn't own the scene. It is set in the will phase of show and cleared
// in the will phase of hide and again in destroy, each time only if it still points to the scene
// that is leaving.
PlayScene*& shownPlay(GameContext& ctx) { return ctx.part<ShownPlay>().scene; }

// Timing and geometry of a jump.
constexpr double kJumpHeight = 370;
// A jump without a landing runs 370 ms up, 20 ms of rest and 612 ms down. The sideways drift lasts
// 740 ms, so it ends about 350 ms into the fall.
constexpr double kRiseMs = 370;
constexpr double kDriftMs = 740;
// Must stay equal to kLevelSpacing: the scroll of one jump then moves the world by exactly one
// level, and the next platform takes the screen height of the last.
constexpr double kScroll = 320;  // jump height - 50
// Depth below the take-off point at which an uncaught fall ends.
constexpr double kFallDepth = 350;
constexpr double kFallMs = (kRiseMs + 350) * 0.85;  // 612
constexpr double kLevelSpacing = 320;
constexpr double kFirstLevelY = 880;
// Content units by which the player's centre may lie below a block's position and still land on
// it; y grows downwards.
constexpr double kLandingTolerance = 38;
// Share of the wind value that pushes the player sideways in one jump: a wind of 100 moves it 40
// units.
constexpr double kWindDrift = 0.4;

stage::Color randomSpeckColour(stage::Random& r) {
  return {r.random(150, 255) / 255.0, r.random(150, 255) / 255.0, r.random(150, 255) / 255.0, 1};
}

// Pads to at least two digits and never cuts: 7 gives "07", 123 gives "123".
std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

PlayScene* PlayScene::active(GameContext& ctx) { return shownPlay(ctx); }

// A key without a loaded sound is silently skipped; find is used so that asking doesn't add an
// entry.
void PlayScene::playSound(const std::string& key) {
  auto it = ctx_.audio.find(key);
  if (it != ctx_.audio.end()) ctx_.app().audio().play(it->second);
}

void PlayScene::playMusic() { ctx_.playMusic("bg" + std::to_string(run_->rules().mode)); }

// ---------------------------------------------------------------------------------------------
// Creating the scene

void PlayScene::create(const stage::SceneParams&) {
  auto& app = ctx_.app();
  // Made before anything is built, because the field and the platforms read their rules and plans
  // from it.
  run_ = std::make_unique<PlayRun>(modeRules(ctx_.mode), app.rng());
  // Keys reach the run once its opening animation has ended, and 300 ms after a panel above it
  // (pause, keyboard) has closed.
  holdKeys(true);
  setStartDelay(300);

  // Layers, bottom up: field, world, the grey flash, the game-over panel, the help lines.
  parts_.field = stage::newGroup(&view());
  parts_.world = stage::newGroup(&view());
  parts_.flash = addCover(&view(), {0.5, 0.5, 0.5, 0.2}, 1);
  parts_.failPanel.group = stage::newGroup(&view());
  parts_.helpLayer = stage::newGroup(&view());

  parts_.world->setMask("image/maskplay.png");
  parts_.world->maskX = app.contentWidth() / 2;
  parts_.world->maskY = app.contentHeight() / 2;
  // The rest value of the mask's y. Intro, jump scroll and return move the world's y and maskY by
  // opposite amounts, which keeps the mask still on the screen while the world slides under it.
  // With the world at y 800, maskY is this value minus 800.
  parts_.worldMaskY = parts_.world->maskY;

  parts_.flash->isVisible = false;

  if (ctx_.bg) {
    // Cleared when the scene hides.
    ctx_.bg->touchHook = [this](const stage::TouchEvent& e) {
      // The jump starts on the press, not on the release. The hook captures this scene, so it must
      // not outlive it.
      if (e.phase == stage::TouchPhase::Began) jump();
    };
  }

  // Needs run_ for the mode's rules and the best score.
  buildField();

  // The player, waiting at three quarters of the screen height until the run starts.
  parts_.player = character::newPlayer(app.rng().random(1, 2));
  parts_.player->play();
  parts_.player->x = app.contentWidth() / 2;
  parts_.player->y = ctx_.deviceHeight * 0.75;
  parts_.world->insert(parts_.player);
  stage::BodyDef body;
  body.type = stage::BodyType::Dynamic;
  body.radius = 30;
  body.density = body.friction = body.bounce = 0.00001;
  // A sensor reports contacts but gets no push from them: transitions alone move the player, and
  // onCollision decides whether a contact is a landing. With sleeping allowed, a body at rest
  // could stop reporting.
  body.isSensor = true;
  body.sleepingAllowed = false;
  // The body goes when the scene is destroyed.
  app.physics().addBody(parts_.player, body, [this](const stage::Collision& c) { onCollision(c); });

  buildFailPanel();

  // Level 1: centred under the player, not sliding yet.
  run_->makeFirstLevel();
  // The player must exist by now, since anchorLook takes the platform's colour from the player's
  // look.
  buildNewPlatform(0);
  nearLevels_ = {1};

  // Five levels are stocked ahead of the first. After that land adds a level whenever
  // run_->welded() asks for one.
  for (int k = 0; k < 5; ++k) addLevel();
}

void PlayScene::buildField() {
  double left = ctx_.screenOriginX, right = ctx_.screenOriginX + ctx_.deviceWidth;
  double cx = ctx_.app().contentWidth() / 2, cy = ctx_.app().contentHeight() / 2;

  parts_.frameCentre = stage::newImage(parts_.field.get(), "image/mainframecenter.png", cx, cy);
  parts_.frameLeft = stage::newImage(parts_.field.get(), "image/mainframeleftright.png", left, cy);
  parts_.frameLeft->anchorX = 0;
  parts_.frameRight = stage::newImage(parts_.field.get(), "image/mainframeleftright.png", right, cy);
  parts_.frameRight->anchorX = 0;
  parts_.frameRight->xScale = -1;  // mirrored: its right edge lies on the background's right edge

  // The score, best, clock, arrows, glows and pause button are all placed relative to these
  // bounds, while the side frames and help lines follow the visible screen edges.
  stage::Bounds f = parts_.frameCentre->contentBounds();

  for (int k = 0; k < 2; ++k) {
    auto u = character::newUnderEffect();
    u->x = f.xMin + f.width() / 2 + (k == 0 ? 240 : -240);
    u->y = f.yMax - 55;
    if (k == 1) u->xScale = -1;
    u->play();
    parts_.field->insert(u);
    parts_.glows.push_back(u);
  }

  parts_.windArrows[0] = character::newArrow();
  parts_.windArrows[1] = character::newArrow();
  int k = 0;
  for (auto& a : parts_.windArrows) {
    a->xScale = 0.5;
    a->yScale = -0.5;
    a->timeScale = k == 0 ? 3 : 4;
    // The width is halved once for the 0.5 scale and once more to get from the left edge to the
    // centre: a width of 100 adds 25, leaving the arrow's edge 30 units inside the frame.
    a->x = f.xMin + 30 + a->width() * 0.5 / 2;
    a->y = f.yMin + f.height() / 2 + (k == 0 ? 40 : -80);
    a->play();
    parts_.field->insert(a);
    ++k;
  }

  TextOptions small;
  small.base = 20;
  small.space = 30;
  small.size = 35;
  parts_.scoreText = newStyledText("00", fonts(ctx_).mainSmall, {small, palette::kCyan});
  parts_.scoreText->setAnchor(0, 0);
  placeText(*parts_.field, parts_.scoreText, f.xMin + 20, f.yMin + 22);

  int best = levelData::getBest(ctx_, run_->rules().mode);
  small.size = 32;
  parts_.bestText = newStyledText(best < 10 ? "0" + std::to_string(best) : std::to_string(best), fonts(ctx_).mainSmall,
                                  {small, palette::kCyan});
  parts_.bestText->setAnchor(0, 0);
  placeText(*parts_.field, parts_.bestText, f.xMin + 36, f.yMin + 310);

  small.size = 35;
  parts_.clockText = newStyledText("00.00", fonts(ctx_).mainSmall, {small, palette::kAmber});
  parts_.clockText->setAnchor(1, 0);
  parts_.clockText->isVisible = run_->rules().timed;
  placeText(*parts_.field, parts_.clockText, f.xMax + 12, f.yMin + 22);
  // The unshifted x of the clock. setClockText starts from it at each change, so it has to be
  // stored before resetClockText runs below.
  parts_.clockText->values["right"] = parts_.clockText->x;
  if (run_->rules().timed) resetClockText();
  buildHudLabels(f);

  parts_.pauseButton = stage::newButton(parts_.field.get(), "image/btnpause1.png", "image/btnpause2.png");
  parts_.pauseButton->x = f.xMax - 40 - parts_.pauseButton->width() / 2;
  parts_.pauseButton->y = f.yMin + 170 + parts_.pauseButton->height() / 2;
  // Runs whatever back handler is in force, so the button and the back key do the same thing.
  // Without a handler it does nothing, not even the click.
  parts_.pauseButton->onRelease = ([this] {
    auto handler = ctx_.backHandler();
    if (!handler) return;
    playClick(ctx_);
    handler();
  });

  // Help lines, on the top layer.
  TextOptions help;
  help.size = 30;
  help.base = 20;
  help.space = 30;
  help.align = "right";
  parts_.helpPlay = libBmf::newText("PRESS OK UP JUMP", fonts(ctx_).mainSmall, help);
  palette::paint(*parts_.helpPlay, palette::kAmber);
  parts_.helpPlay->setAnchor(1, 1);
  parts_.helpPlay->x = right - 20;
  parts_.helpPlay->y = ctx_.screenOriginY + ctx_.deviceHeight - 20;
  parts_.helpPlay->values["restY"] = parts_.helpPlay->y;
  parts_.helpLayer->insert(parts_.helpPlay);
  help.align = "left";
  parts_.helpPause = libBmf::newText("PRESS OPTION TO PAUSE", fonts(ctx_).mainSmall, help);
  palette::paint(*parts_.helpPause, palette::kAmber);
  parts_.helpPause->setAnchor(0, 1);
  parts_.helpPause->x = left + 20;
  parts_.helpPause->y = parts_.helpPlay->y;
  parts_.helpPause->values["restY"] = parts_.helpPause->y;
  parts_.helpLayer->insert(parts_.helpPause);
}

// ---------------------------------------------------------------------------------------------
// Levels

AnchorOptions PlayScene::anchorLook(const PlatformPlan& plan) const {
  // Levels climb towards smaller y: level 1 lies at 880, level 2 at 560, level 3 at 240, level 4
  // at -80. The x values come from the plan, so building a platform again gives the same look and
  // lane.
  AnchorOptions o;
  o.center = stage::Point{plan.centreX, kFirstLevelY - (plan.level - 1) * kLevelSpacing};
  o.color = parts_.player->look == 1 ? palette::kAmber : palette::kCyan;
  o.startX = plan.slide.from;
  return o;
}

// Builds a platform whose plan was just made. The index is zero-based and the anchor's number is
// index + 1; land and returnToPlatform convert back, so the two must keep that offset.
void PlayScene::buildNewPlatform(size_t index) {
  const PlatformPlan& plan = run_->platforms()[index];
  AnchorOptions o = anchorLook(plan);
  auto a = character::newAnchor(plan.laneX, o.center->y, o);
  BuiltPlatform built{index, a, nullptr};
  a->number = static_cast<int>(index) + 1;
  a->level = plan.level;
  // All platforms share the scene's slide clock, so stopping or resuming it acts on their slides
  // together.
  a->slideClock = &slideClock_;
  parts_.world->insert(a);
  a->continueSlide(plan.slide);
  if (plan.hasClock) built.clock = character::newClock(*parts_.world, plan.clockX, a->lineY - 250);
  built_.push_back(built);
}

void PlayScene::addLevel() {
  int n = run_->makeLevel(slideNow());
  // The range is half open: end is the index after the level's last platform.
  auto [first, end] = run_->levelPlatforms(n);
  for (size_t k = first; k < end; ++k) buildNewPlatform(k);
  // A level made far from the player (none in play; tests build ahead) is kept as data at once.
  int d = run_->level();
  if (n < d - kNearBelow || n > d + kNearAbove) dropLevel(n);
  else nearLevels_.push_back(n);
}

// Gives null for a platform that is planned but not built at the moment. Callers that use the
// result directly must make sure its level is built first, as returnToPlatform does with
// buildNear.
AnchorPtr PlayScene::anchor(size_t index) const {
  for (auto& b : built_)
    if (b.index == index) return b.anchor;
  return nullptr;
}

// Sorted by index because built_ loses that order when levels are dropped and later built again at
// its end.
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
    if (a->level == level) out.push_back(a);
  return out;
}

// Clocks already picked up are included as long as their platform is built; they are only
// invisible.
std::vector<std::shared_ptr<stage::Image>> PlayScene::clocks() const {
  std::vector<std::shared_ptr<stage::Image>> out;
  for (auto& b : built_)
    if (b.clock) out.push_back(b.clock);
  return out;
}

// Brings a planned level on screen, with or without physics bodies. Platforms that are already
// built stay as they are and only have their bodies switched; missing ones are recreated from
// their plans, including the slide position and the taken clock that dropLevel saved. It doesn't
// touch nearLevels_ or passingLevels_; the caller records the level.
void PlayScene::buildLevel(int level, bool bodies) {
  auto [first, end] = run_->levelPlatforms(level);
  // New entries go to the end of built_, so everything from this position on was made by this call
  // and still needs its clock.
  size_t madeFrom = built_.size();
  for (size_t k = first; k < end; ++k) {
    auto it = std::find_if(built_.begin(), built_.end(), [k](const BuiltPlatform& b) { return b.index == k; });
    if (it != built_.end()) {
      it->anchor->setBody(bodies);
      if (it->clock) character::setClockBody(it->clock, bodies);
      continue;
    }
    const PlatformPlan& plan = run_->platforms()[k];
    AnchorOptions o = anchorLook(plan);
    o.body = bodies;
    auto a = character::newAnchor(plan.laneX, o.center->y, o);
    a->number = static_cast<int>(k) + 1;
    a->level = level;
    a->slideClock = &slideClock_;
    attachToWorld(a);
    a->continueSlide(plan.slide);
    built_.push_back({k, a, nullptr});
  }
  // The clocks over the anchors, as when the level was made.
  for (size_t m = madeFrom; m < built_.size(); ++m) {
    BuiltPlatform& b = built_[m];
    const PlatformPlan& plan = run_->platforms()[b.index];
    if (!plan.hasClock) continue;
    b.clock = character::newClock(nullptr, plan.clockX, b.anchor->lineY - 250, bodies);
    // A clock that was taken comes back invisible, and onCollision ignores invisible clocks, so it
    // can't be collected twice.
    b.clock->isVisible = !plan.clockTaken;
    attachToWorld(b.clock);
  }
}

// Turns a built level back into plain data. What changed since it was built, the slide and the
// taken clock, is written to the plan before the objects go; otherwise a rebuilt level would jump
// to an old position and offer its clock again. The caller keeps the level lists in step.
void PlayScene::dropLevel(int level) {
  auto& physics = ctx_.app().physics();
  for (auto it = built_.begin(); it != built_.end();) {
    if (it->anchor->level != level) {
      ++it;
      continue;
    }
    PlatformPlan& plan = run_->platform(it->index);
    plan.slide = it->anchor->slide();
    physics.removeBody(it->anchor->block.get());
    it->anchor->removeSelf();
    if (it->clock) {
      plan.clockTaken = !it->clock->isVisible;
      physics.removeBody(it->clock.get());
      it->clock->removeSelf();
    }
    // erase returns the entry after the removed one, so the loop must not advance here as well.
    it = built_.erase(it);
  }
}

void PlayScene::attachToWorld(const stage::ObjectPtr& obj) {
  if (obj->parent() == parts_.world.get()) return;
  // Inserting at the player's own index puts the object just behind the player, so platforms built
  // later don't cover it.
  parts_.world->insert(parts_.world->indexOf(parts_.player.get()), obj);
}

bool PlayScene::isNear(int level) const {
  return std::find(nearLevels_.begin(), nearLevels_.end(), level) != nearLevels_.end();
}

void PlayScene::showPassingLevels() {
  // Levels whose line lies on the visible area, with a level's spacing to spare for the blocks
  // above their lines and the clocks over them.
  auto area = ctx_.app().visibleArea();
  // The bounds are in world coordinates, hence the subtraction of the world's y. Example: a
  // visible area from 0 to 960 and a world y of 640 give top -960 and bottom 640.
  double top = area.originY - kLevelSpacing - parts_.world->y,
         bottom = area.originY + area.height + kLevelSpacing - parts_.world->y;
  double base = kFirstLevelY;  // level n lies at base - (n - 1) * spacing
  // Rounds inwards so that only lines within the bounds count. With top -960 and bottom 640, lo is
  // ceil(0.75) + 1 = 2 and hi is floor(5.75) + 1 = 6: level 2 lies at 560 and level 6 at -720. The
  // limits keep both ends on levels that have been planned.
  int lo = std::max(1, static_cast<int>(std::ceil((base - bottom) / kLevelSpacing)) + 1);
  int hi = std::min(run_->highestLevel(), static_cast<int>(std::floor((base - top) / kLevelSpacing)) + 1);
  std::vector<int> kept;
  for (int n : passingLevels_) {
    if (n >= lo && n <= hi) kept.push_back(n);
    else dropLevel(n);
  }
  for (int n = lo; n <= hi; ++n) {
    // Near levels are already built with bodies and belong to the other list. Listing them here
    // too would let hidePassingLevels drop platforms the run still needs.
    if (isNear(n) || std::find(kept.begin(), kept.end(), n) != kept.end()) continue;
    // Without bodies: these levels are only for looking at.
    buildLevel(n, false);
    kept.push_back(n);
  }
  passingLevels_.swap(kept);
}

void PlayScene::hidePassingLevels() {
  for (int n : passingLevels_) dropLevel(n);
  passingLevels_.clear();
}

void PlayScene::buildNear(int lo, int hi) {
  // Callers may pass a range that reaches below level 1 or above the highest planned level; it is
  // cut here, and an empty range builds nothing.
  lo = std::max(lo, 1);
  hi = std::min(hi, run_->highestLevel());
  for (int n = lo; n <= hi; ++n) {
    if (std::find(nearLevels_.begin(), nearLevels_.end(), n) != nearLevels_.end()) continue;
    buildLevel(n, true);
    nearLevels_.push_back(n);
  }
}

void PlayScene::dropOutside(int lo, int hi) {
  // The passing levels go first, so that afterwards only levels in nearLevels_ remain to be sorted
  // out.
  hidePassingLevels();
  std::vector<int> kept;
  for (int n : nearLevels_) {
    if (n >= lo && n <= hi) kept.push_back(n);
    else dropLevel(n);
  }
  nearLevels_.swap(kept);
}

// ---------------------------------------------------------------------------------------------
// Showing: the intro

void PlayScene::show(stage::Phase phase, const stage::SceneParams&) {
  auto& app = ctx_.app();
  if (phase == stage::Phase::Will) {
    // The will phase registers the scene and starts the physics. Music, intro and the first
    // platform's slide wait for the next call, when the scene is on screen.
    shownPlay(ctx_) = this;
    keyControler::finishSetUp(ctx_);
    setBackHandler(([this] { openPause(); }));
    app.physics().start();
    return;
  }
  playMusic();
  // Relies on level 1 still being built, which create ensures. The platform was made standing
  // still and starts to slide only here.
  anchor(0)->add(parts_.player, true);
  anchor(0)->startSliding({4000, stage::Ease::Linear}, run_->firstSlideTowardRight());
  parts_.player->toFront();
  if (ctx_.iconLoad) ctx_.iconLoad->alpha = 0;
  startIntro();
  startSpecks();
  showHelp();
}

// Moves everything to its starting place, then brings it in by two steps: the field, frames and
// help lines in 400 ms, then the world in 500 ms. Only at the end of the second step does the run
// leave the intro and accept keys, about 900 ms after the start.
void PlayScene::startIntro() {
  auto& tr = ctx_.app().transitions();
  run_->introStarts();
  if (run_->rules().timed) resetClockText();

  parts_.world->alpha = 0;
  parts_.world->y = 800;
  parts_.world->maskY = parts_.worldMaskY - 800;
  for (auto& h : {TextPtr(parts_.helpPlay), TextPtr(parts_.helpPause)}) {
    h->y = h->values["restY"] + 100;
    h->alpha = 0;
  }
  parts_.field->y = -300;
  parts_.field->alpha = 0;
  // Read before the frames are moved aside, since these are the positions they return to.
  double leftRest = parts_.frameLeft->x, rightRest = parts_.frameRight->x;
  parts_.frameLeft->x -= 200;
  parts_.frameRight->x += 200;

  for (auto& h : {TextPtr(parts_.helpPlay), TextPtr(parts_.helpPause)}) {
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
  tr.to(parts_.frameLeft, side);
  side.x = rightRest;
  tr.to(parts_.frameRight, side);

  stage::TweenParams bgIn;
  bgIn.y = 0;
  bgIn.alpha = 1;
  bgIn.time = 400;
  bgIn.easing = stage::Ease::InOutBack;
  bgIn.onComplete = ([this] {
    stage::TweenParams w;
    w.y = 0;
    w.alpha = 1;
    w.maskY = parts_.worldMaskY;
    w.time = 500;
    w.easing = stage::Ease::InOutQuad;
    w.onComplete = ([this] {
      run_->introEnded();
      holdKeys(false);
    });
    // Moves whose callback uses this scene are started with the scene's own tween; those without a
    // callback, or with one that holds no scene, go directly to the app's transitions. Keep to
    // that when adding one.
    tween(parts_.world, w);
  });
  tween(parts_.field, bgIn);
}

// ---------------------------------------------------------------------------------------------
// Specks

void PlayScene::startSpecks() {
  // A count of 0 repeats without limit. At 18 ms apart and a life of 800 to 1200 ms, about 55
  // specks are alive at a time.
  every(
      18, [this](int) { spawnSpeck(); }, 0);
}

void PlayScene::spawnSpeck() {
  auto& rng = ctx_.app().rng();
  double sx = ctx_.screenOriginX + rng.random(1, static_cast<int>(ctx_.deviceWidth));
  double sy = ctx_.screenOriginY + rng.random(1, static_cast<int>(ctx_.deviceHeight));
  auto s = stage::newCircle(nullptr, sx, sy - parts_.world->y, 4);  // the screen point in the world: its y only
  stage::Color c = randomSpeckColour(ctx_.app().rng());
  s->setFillColor(c.r, c.g, c.b);
  s->alpha = 0.5;
  s->blendMode = stage::BlendMode::Add;
  // Index 0 puts the speck behind everything else in the world.
  parts_.world->insert(0, s);
  stage::TweenParams p;
  p.delta = true;
  // The specks drift sideways by the full wind value, so they show the direction in which the next
  // jump will be pushed.
  p.x = run_->wind();
  p.y = rng.random(80, 120);
  p.time = rng.random(8, 12) * 100;
  stage::TweenParams fade;
  fade.alpha = 0.1;
  fade.time = p.time;
  // A weak pointer, so the callback doesn't keep the circle alive and does nothing if it has
  // already gone.
  std::weak_ptr<stage::Circle> weak = s;
  p.onComplete = [weak] {
    if (auto o = weak.lock()) o->removeSelf();
  };
  auto& tr = ctx_.app().transitions();
  tr.to(s, p);
  tr.to(s, fade);
}

// ---------------------------------------------------------------------------------------------
// Jump, landing, wind

void PlayScene::jump() {
  // Touches can come at any moment; one that arrives when no jump is allowed is dropped, not
  // remembered.
  if (!parts_.player || !run_->canJump()) return;
  if (parts_.failPanel.shown()) return;
  auto& tr = ctx_.app().transitions();
  playSound("jump");
  // The weld to the platform has to go before the tweens start, or the joint would hold the player
  // to the sliding block.
  parts_.player->joint.remove();
  parts_.player->joint = stage::WeldJoint();
  run_->jumped();
  parts_.player->toFront();
  // The first jump starts the clock. Later jumps find the countdown active and leave it running.
  if (run_->rules().timed && !countdown_.active()) startCountdown();

  // The handle is kept so that a time out within these 30 ms can stop the scroll before it starts.
  scrollTimer_ = after(30, [this] {
    stage::TweenParams s;
    s.delta = true;
    s.y = kScroll;
    // The opposite of the world's move, so that the mask stays where it is on the screen.
    s.maskY = -kScroll;
    s.time = 500;
    s.easing = stage::Ease::OutQuad;
    ctx_.app().transitions().to(parts_.world, s);
  });

  stage::TweenParams drift;
  drift.delta = true;
  drift.x = kWindDrift * run_->wind();
  drift.time = kDriftMs;
  drift.easing = stage::Ease::InOutCubic;
  // Runs beside the rise and the fall as a tween of its own: this one changes only x, those only
  // y, so they don't disturb each other.
  tr.to(parts_.player, drift);

  stage::TweenParams rise;
  rise.delta = true;
  rise.y = -kJumpHeight;
  rise.time = kRiseMs;
  rise.easing = stage::Ease::OutQuad;
  rise.onComplete = ([this] {
    // The fall is chained to the rise, not started with it. A landing cancels the player's tweens,
    // so the fall's end is reached only when no platform caught the player; that is how a miss is
    // noticed.
    fallStartTimer_ = after(20, [this] {
      run_->fallBegins();
      stage::TweenParams fall;
      fall.delta = true;
      // 370 back down to the take-off height plus 350 below it, 720 in all.
      fall.y = kJumpHeight + kFallDepth;
      fall.time = kFallMs;
      fall.easing = stage::Ease::InQuad;
      fall.onComplete = ([this] {
        // fallEffect therefore comes about 1100 ms after the jump: 370 + 20 + 612 + 100.
        fallEffectTimer_ = after(100, [this] {
          fallEffect();
          playSound("fall");
        });
      });
      tween(parts_.player, fall);
    });
  });
  tween(parts_.player, rise);
}

// Two contacts matter: a block's top and a clock. A landing needs a level the run accepts and a
// player not too far below the block. If the anchor's and the block's y add up to 560, the player
// must be above 598. This keeps a contact from below or from the side from counting.
void PlayScene::onCollision(const stage::Collision& c) {
  if (c.phase != "began" || !c.other) return;
  if (c.other->name == "topRect") {
    auto* block = dynamic_cast<Block*>(c.other);
    if (block && block->anchor && run_->catches(block->anchor->level) &&
        parts_.player->y < block->anchor->y + block->y + kLandingTolerance)
      land(*block->anchor);
  }
  if (run_->rules().clocks && c.other->name == "clock" && c.other->isVisible) pickClock(*c.other);
}

// Stops the fall at once but welds the player 10 ms later. The physics engine is in the middle of
// a step while it reports a contact, and joints can't be made then. The platform's slide rests in
// the meantime, so the player doesn't lose its spot on the block.
void PlayScene::land(Anchor& anchor) {
  playSound("hit");
  // The arrows turn only when landed returns a wind row; otherwise they keep their angle.
  if (auto row = run_->landed(static_cast<size_t>(anchor.number - 1))) turnWindArrows(PlayRun::windAngle(*row));
  parts_.scoreText->setText("0" + std::to_string(run_->score()));
  ctx_.app().transitions().cancel(parts_.player.get());
  anchor.pauseSlide();
  // Marks a weld as pending. cancelPendingSteps reads it to set the platform sliding again if the
  // timer is stopped before it runs.
  weldAnchor_ = &anchor;
  ring(parts_.player->x, parts_.player->y, {1, 1, 1, 1});
  weldTimer_ = after(10, [this] {
    Anchor* a = weldAnchor_;
    weldAnchor_ = nullptr;
    if (!a) return;
    a->add(parts_.player, false);
    a->resumeSlide();
    if (run_->welded()) addLevel();
    int d = run_->level();
    // Reads the level after the landing was counted, then builds what has come near and drops what
    // has fallen out of the same range. Using one range for both keeps the two calls from undoing
    // each other.
    buildNear(d - kNearBelow, d + kNearAbove);
    dropOutside(d - kNearBelow, d + kNearAbove);
  });
}

void PlayScene::pickClock(stage::DisplayObject& clock) {
  playSound("clock");
  run_->clockPicked();
  // Hidden, not removed: this runs inside the collision callback, and dropLevel later reads the
  // visibility to record the clock as taken.
  clock.isVisible = false;
  ring(clock.x, clock.y, {1, 1, 0, 1});
}

// The coordinates are the world's. The circle grows from radius 60 to 120 while it fades, and
// removes itself after 200 ms.
void PlayScene::ring(double x, double y, const stage::Color& c) {
  auto r = stage::newCircle(nullptr, x, y, 60);
  r->setFillColor(c.r, c.g, c.b);
  r->alpha = 0.3;
  parts_.world->insert(0, r);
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
  ctx_.app().transitions().to(r, p);
}

void PlayScene::turnWindArrows(double angle) {
  for (auto& a : parts_.windArrows) {
    stage::TweenParams p;
    p.rotation = angle;
    p.time = 300;
    ctx_.app().transitions().to(a, p);
  }
}

// ---------------------------------------------------------------------------------------------
// The fall effect

void PlayScene::fallEffect() {
  // Nothing can land during the shake, which moves the whole world (so every body) at each of its
  // steps: the physics rests until it ends.
  ctx_.app().physics().pause();
  ctx_.app().device().vibrate();
  burstBits();
  // Puts the run in the state by which cancelPendingSteps knows that a shake may be under way and
  // that shakeBaseX_ and shakeBaseY_ are to be restored.
  run_->missed();
  // The scroll of the jump ended long before, about 530 ms after take-off, so this is the world's
  // resting place. The steps of the shake are offsets from it and don't add up.
  shakeBaseX_ = parts_.world->x;
  shakeBaseY_ = parts_.world->y;
  parts_.flash->isVisible = true;
  shakeStep(0);
}

// Throws 60 circles, 30 small and then 30 large, from a point 250 units above the player, which by
// now is at the bottom of its fall. Each lives 800 ms: 400 ms of flight and fading, then 400 ms of
// a last small drift.
void PlayScene::burstBits() {
  auto& rng = ctx_.app().rng();
  auto& tr = ctx_.app().transitions();
  double ox = parts_.player->x, oy = parts_.player->y - 250;
  for (int k = 0; k < 60; ++k) {
    bool large = k >= 30;
    auto b = stage::newCircle(nullptr, ox + rng.random(-20, 20), oy, large ? 8 : 5);
    stage::Color fc = randomSpeckColour(ctx_.app().rng()), sc = randomSpeckColour(ctx_.app().rng());
    bool hollow = rng.random(1, 2) == 1;
    b->setFillColor(fc.r, fc.g, fc.b, hollow ? 0 : 1);
    b->setStrokeColor(sc.r, sc.g, sc.b);
    b->strokeWidth = 2;
    parts_.world->insert(b);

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
    // An app tween, not one of the scene: it holds the app, not the scene.
    fade.onComplete = [weak, dx, dy, &app = ctx_.app()] {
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
      app.transitions().to(o, last);
    };
    tr.to(b, fade);
  }
}

void PlayScene::shakeStep(int k) {
  // The last offset is zero, so the world ends exactly on its base; returnToPlatform moves it by a
  // relative amount and would carry over any remainder.
  static const double kOffsets[10][2] = {{30, 30}, {-30, -30}, {-30, 30}, {30, -30}, {0, 0},
                                         {0, 15},  {-15, 15},  {0, -15},  {-15, 0},  {0, 0}};
  if (k >= 10) {
    parts_.flash->isVisible = true;
    afterShake();
    return;
  }
  stage::TweenParams p;
  p.x = shakeBaseX_ + kOffsets[k][0];
  p.y = shakeBaseY_ + kOffsets[k][1];
  // Four steps of 30 ms and six of 50 ms make a shake of 420 ms.
  p.time = k < 4 ? 30 : 50;
  p.onComplete = ([this, k] {
    parts_.flash->isVisible = !parts_.flash->isVisible;  // the grey flash, switched at every step
    // Each step starts the next from its own end, so cancelling the world's tween stops the whole
    // chain.
    shakeStep(k + 1);
  });
  tween(parts_.world, p);
}

void PlayScene::afterShake() {
  // Ends the rest begun in fallEffect, before the player is put on a platform again or the
  // game-over panel appears.
  ctx_.app().physics().start();
  if (run_->rules().timed) returnToPlatform();
  else showGameOver();
}

void PlayScene::returnToPlatform() {
  parts_.flash->isVisible = true;
  const auto& platforms = run_->platforms();
  // Kept within the existing platforms: a number of 0 becomes 1, the first platform.
  int number = std::clamp(run_->platformNumber(), 1, static_cast<int>(platforms.size()));
  int level = platforms[number - 1].level;
  buildNear(level, level);  // it is near; built in any case
  anchor(number - 1)->add(parts_.player, true);
  run_->returnStarts();
  stage::TweenParams p;
  p.delta = true;
  // Undoes the scroll of the missed jump, 320 units up again with the mask moving the other way,
  // so the platform returns to its height on the screen.
  p.y = -kScroll;
  p.maskY = kScroll;
  p.time = 200;
  p.easing = stage::Ease::InOutQuad;
  p.onComplete = ([this] {
    run_->returned();
    // The flash stays up while the world moves back and is switched off only when the run goes on.
    parts_.flash->isVisible = false;
  });
  tween(parts_.world, p);
}

// ---------------------------------------------------------------------------------------------
// The countdown of the timed modes

void PlayScene::resetClockText() {
  run_->resetTime();
  setClockText("20.00");
}

void PlayScene::buildHudLabels(const stage::Bounds& f) {
  auto label = [this](const std::string& text, double size, double x, double y, double anchorX) {
    TextOptions o;
    o.size = size;
    o.base = 20;
    o.space = 30;
    auto t = libBmf::newText(text, fonts(ctx_).mainSmall, o);
    t->setAnchor(anchorX, 0);
    t->x = x;
    t->y = y;
    parts_.field->insert(t);
    return t;
  };
  // Under the score's and the clock's underlines, and over the best (the frame's line at 260).
  const stage::Color dim{0.55, 0.8, 0.9, 1};
  label("SCORE", 14, f.xMin + 20, f.yMin + 82, 0)->setFillColor(dim.r, dim.g, dim.b);
  label("BEST", 16, f.xMin + 36, f.yMin + 282, 0)->setFillColor(dim.r, dim.g, dim.b);
  const ModeRules& rules = run_->rules();
  if (rules.timed) {
    label("TIME", 14, f.xMax - 22, f.yMin + 82, 1)->setFillColor(dim.r, dim.g, dim.b);
  } else {
    // Classic mode has no clock: its bay names the mode.
    const std::string mode = rules.title.substr(0, rules.title.find(' '));
    // `mode` holds the title's first word here: "CLASSIC MODE" gives "CLASSIC".
    palette::paint(*label(mode, 24, f.xMax - 22, f.yMin + 30, 1), palette::kAmber);
    label("MODE", 14, f.xMax - 22, f.yMin + 82, 1)->setFillColor(dim.r, dim.g, dim.b);
  }
}

void PlayScene::setClockText(const std::string& text) {
  parts_.clockText->setText(text);
  // Back to the stored place first. The shift below is added to x, so without this each new text
  // would push the clock further.
  parts_.clockText->x = parts_.clockText->values["right"];
  const stage::DisplayObject* lastGlyph = nullptr;
  for (const auto& e : parts_.clockText->letter())
    if (dynamic_cast<const stage::Image*>(e.get())) lastGlyph = e.get();
  // Lines up the last visible glyph, not the text's bounds, with the right edge, so trailing space
  // doesn't show. If the bounds end at 600 and the glyph at 588, the text moves 12 to the right. A
  // text without glyph images isn't moved.
  if (lastGlyph) parts_.clockText->x += parts_.clockText->contentBounds().xMax - lastGlyph->contentBounds().xMax;
}

void PlayScene::startCountdown() {
  // In speed mode 200 ticks of 100 ms make the 20 seconds. Time mode passes 0 for no limit,
  // because clocks can lengthen the run; its end comes from the result of run_->tick().
  countdown_ = every(
      100, [this](int) { tick(); }, run_->rules().tickLimit);
}

void PlayScene::tick() {
  bool timeUp = run_->tick();
  // The time is in tenths of a second and never shown below zero: 7 left reads "00.70 s".
  int shown = std::max(run_->timeLeft(), 0);
  // Whole seconds in two digits, then the tenths digit filled to two characters: "19.90 s".
  setClockText(twoDigits(shown / 10) + "." + std::to_string(shown % 10) + "0 s");
  // Comes after the text is set, so the clock already shows the final value when the run ends.
  if (timeUp) timeOut();
}

// Time can run out at any point of a jump, a landing, a shake or a return. This stops whatever is
// under way, so that no delayed step acts on the run after it has ended.
void PlayScene::cancelPendingSteps() {
  auto& tr = ctx_.app().transitions();
  // The timers go before the tweens, since a timer that still fired would start a new one.
  for (auto* t : {&scrollTimer_, &fallStartTimer_, &fallEffectTimer_, &weldTimer_}) t->cancel();
  if (weldAnchor_) {
    // The cancelled weld timer would have done this; without it the platform would stand still.
    weldAnchor_->resumeSlide();
    weldAnchor_ = nullptr;
  }
  tr.cancel(parts_.player.get());
  tr.cancel(parts_.world.get());            // scroll, shake or the way back to the last platform
  if (run_->state() == RunState::Missed) {  // the shake stops where it began
    parts_.world->x = shakeBaseX_;
    parts_.world->y = shakeBaseY_;
    ctx_.app().physics().start();  // and the physics that rested during it goes on
  }
}

void PlayScene::timeOut() {
  cancelPendingSteps();
  countdown_.cancel();
  countdown_ = stage::TimerHandle();
  showGameOver();
  // Set after showGameOver, so that this text replaces the title on the panel.
  parts_.failPanel.title->setText("TIME OUT");
  playSound("timeout");
}

// ---------------------------------------------------------------------------------------------
// Leaving

void PlayScene::hide(stage::Phase phase) {
  auto& app = ctx_.app();
  if (phase == stage::Phase::Will) {
    // The hook calls jump on this scene, so it has to go before the scene does.
    if (ctx_.bg) ctx_.bg->touchHook = nullptr;
    app.transitions().cancel(parts_.player.get());
    // Transitions belong to the whole app. If the scene is left while they are paused, they must
    // run again for the next scene; the slide clock is resumed for the same reason.
    app.transitions().resumeAll();
    slideClock_.resume();
    if (shownPlay(ctx_) == this) shownPlay(ctx_) = nullptr;
    app.physics().pause();
  }
}

void PlayScene::destroy() {
  // The body's collision callback captures this scene, so the body must not remain in the app's
  // physics after it.
  if (parts_.player) ctx_.app().physics().removeBody(parts_.player.get());
  if (shownPlay(ctx_) == this) shownPlay(ctx_) = nullptr;
  if (ctx_.bg && shownPlay(ctx_) == nullptr) ctx_.bg->touchHook = nullptr;
}

void PlayScene::onSystemEvent(const stage::SystemEvent& e) {
  if (e.type != "focusLost" && e.type != "applicationSuspend") return;
  // Once the run is over there is nothing to pause, so these events are ignored then.
  if (run_->state() == RunState::Intro || run_->inPlay()) openPause();
}

namespace play {
void load(GameContext& ctx) {
  // One listener for the whole run: focus lost or background pauses the play scene on screen. The
  // app keeps its listeners after the context went: it holds the context weakly.
  ctx.app().addSystemListener([weak = ctx.weak_from_this()](const stage::SystemEvent& e) {
    auto c = weak.lock();
    if (!c) return;
    // The active scene is looked up at each event, so the listener holds no scene and does nothing
    // while none is shown.
    if (PlayScene* s = PlayScene::active(*c)) s->onSystemEvent(e);
  });
}
}  // namespace play

GAME_MODULE(play, &play::load);
// The three names lead to the same class. create takes the rules from the context's mode, not from
// the scene's name, so the mode must be set before the scene is opened.
GAME_SCENE(play1, [](GameContext& ctx) { return std::make_unique<PlayScene>(ctx); });
GAME_SCENE(play2, [](GameContext& ctx) { return std::make_unique<PlayScene>(ctx); });
GAME_SCENE(play3, [](GameContext& ctx) { return std::make_unique<PlayScene>(ctx); });

}  // namespace updraft
