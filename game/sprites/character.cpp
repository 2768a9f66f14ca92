/*
 * Builds the players, clocks and anchors, and moves each anchor's block between its two stops. A
 * block's position is computed from the time by its Slide, not added up frame by frame; a very
 * long tween merely triggers the placing. An anchor may read its time from a SlideClock, which
 * stands still while paused. When a player lands, add() sets it on the block and welds the two
 * together.
 */
#include "sprites/character.h"

#include <algorithm>
#include <cmath>

#include "shell/context.h"
#include "shell/registry.h"
#include "stage/app.h"

namespace updraft {

namespace {

// A point of `obj`'s own frame, in the frame of the group `into` (content coordinates when null).
stage::Point pointIn(const stage::DisplayObject& obj, double lx, double ly, const stage::Group* into) {
  // Content coordinates serve as the common frame between two objects that may sit in different
  // groups.
  stage::Point c = obj.localToContent(lx, ly);
  return into ? into->contentToLocal(c.x, c.y) : c;
}

// Used both when an anchor is built and when setBody turns the body on again, so the block behaves
// the same either way.
stage::BodyDef blockBody() {
  stage::BodyDef def;
  def.type = stage::BodyType::Static;
  def.density = 1;
  def.friction = 1;
  def.bounce = 1;
  return def;
}

stage::BodyDef clockBody() {
  stage::BodyDef def;
  def.type = stage::BodyType::Static;
  def.radius = 29;
  def.isSensor = true;
  return def;
}

}  // namespace

// Time without the pauses. Starting with nothing held, a pause at 1000 and a resume at 1400 make
// heldMs_ 400: the clock reads 1000 throughout the pause and 1100 when the app's time is 1500.
double SlideClock::now() const { return (paused_ ? pausedAt_ : stage::app().now()) - heldMs_; }

void SlideClock::pause() {
  // A repeated pause must not move pausedAt_, or the clock would jump forward while paused.
  if (paused_) return;
  paused_ = true;
  pausedAt_ = stage::app().now();
}

void SlideClock::resume() {
  if (!paused_) return;
  paused_ = false;
  heldMs_ += std::max(0.0, stage::app().now() - pausedAt_);
}

double Anchor::slideNow() const { return slideClock ? slideClock->now() : stage::app().now(); }

void Anchor::setBody(bool on) {
  auto& physics = stage::app().physics();
  if (on && !physics.hasBody(block.get())) physics.addBody(block, blockBody());
  if (!on) physics.removeBody(block.get());
}

Slide Anchor::slide() const {
  Slide s = slide_;
  if (!s.moving) s.from = block->x;  // a still block may have been put elsewhere by hand
  return s;
}

// Takes over a slide, such as one from another anchor's slide(). Its times are absolute, so both
// anchors must read the same clock for the block to carry on without a jump.
void Anchor::continueSlide(const Slide& s) {
  block->time = s.time;
  block->easing = s.easing;
  slide_ = s;
  if (!s.moving) {
    placer_.cancel();
    block->x = s.from;
    return;
  }
  // Placed at once, so the block does not wait for the first tween update to reach its position.
  place();
  keepPlaced();
}

void Anchor::startSliding(const SlideOptions& options, bool towardRight) {
  block->time = options.time;
  block->easing = options.easing;
  slide_.left = static_cast<float>(block->leftStop.x);
  slide_.right = static_cast<float>(block->rightStop.x);
  slide_.time = static_cast<float>(options.time);
  slide_.easing = options.easing;
  slide_.start(block->x, towardRight, slideNow());
  keepPlaced();
}

void Anchor::stopSliding() {
  placer_.cancel();
  slide_.moving = false;
  slide_.held = false;
  // The block stays where it was last placed, and the slide's record is brought into line with it.
  slide_.from = block->x;
}

void Anchor::place() {
  if (slide_.moving) block->x = slide_.place(slideNow());
}

void Anchor::keepPlaced() {
  // One tween serves every later slide, since place() reads slide_ afresh on each update.
  if (placer_.active()) return;
  stage::TweenParams p;
  p.time = 1e15;  // longer than any session
  // The tween holds the block weakly: once the block is removed it ends by itself.
  Anchor* self = this;
  std::weak_ptr<stage::DisplayObject> alive = block;
  p.onUpdate = [self, alive] {
    if (!alive.expired()) self->place();
  };
  placer_ = stage::app().transitions().to(block, p);
}

// Catches up when a leg has ended but the tween has not yet updated, so add() does not measure the
// block at a position from the finished leg. In the middle of a leg, or while held, nothing
// changes.
void Anchor::settle() {
  if (!slide_.moving || slide_.held) return;
  double now = slideNow();
  if (now < slide_.end) return;
  slide_.advanceTo(now);
  block->x = slide_.from;
}

double Anchor::legRemainingMs() const {
  if (!slide_.moving) return 0;
  // A held leg is measured from the moment it was held: with end 5000 and heldAt 4200 the answer
  // stays 800 however long the hold lasts.
  double t = slide_.held ? slide_.heldAt : slideNow();
  return std::clamp(slide_.end - t, 0.0, slide_.legMs());
}

double Anchor::predictX(double afterMs) const {
  if (!sliding()) return block->x;  // still, or its slide was stopped
  Slide s = slide_;
  // Only the copy is released; the anchor's own slide stays held.
  if (s.held) s.release(slideNow());  // a leg held on its own is predicted as run on
  return s.xAt(slideNow() + std::max(0.0, afterMs));
}

void Anchor::pauseSlide() { slide_.hold(slideNow()); }

void Anchor::resumeSlide() { slide_.release(slideNow()); }

void Anchor::add(const PlayerPtr& player, bool centred) {
  // The old weld goes before the player is moved, so it cannot tie the player to its former block.
  player->joint.remove();
  player->joint = stage::WeldJoint();
  settle();

  const stage::Group* world = player->parent();
  // The block's edges without its outline, in the frame of the group that holds the player.
  double halfW = block->width() / 2, halfH = block->height() / 2;
  stage::Point centre = pointIn(*block, 0, 0, world);
  stage::Point topLeft = pointIn(*block, -halfW, -halfH, world);
  stage::Point topRight = pointIn(*block, halfW, -halfH, world);
  // The smaller and larger values are picked after conversion, so the edges stay in order even if
  // the group's frame is mirrored.
  double top = std::min(topLeft.y, topRight.y);
  double leftEdge = std::min(topLeft.x, topRight.x), rightEdge = std::max(topLeft.x, topRight.x);

  // Sinks the player 3 units into the block: with top 400 and height 99, y becomes 400 - 49.5 + 3
  // = 353.5.
  player->y = top - player->height() / 2 + 3;
  // Within 20 units of the centre the player keeps its x; further out it moves to the middle of
  // that side's zone. With edges 150 and 250 and centre 200, a player at 170 goes to (150 + 180) /
  // 2 = 165, and one at 230 goes to (220 + 250) / 2 = 235.
  if (centred) {
    player->x = centre.x;
  } else if (player->x < centre.x - 20) {
    player->x = (leftEdge + (centre.x - 20)) / 2;
  } else if (player->x > centre.x + 20) {
    player->x = ((centre.x + 20) + rightEdge) / 2;
  }

  // The weld point is given in content coordinates, unlike the player's position, which is in its
  // group's frame.
  stage::Point anchorAt = block->localToContent(0, 0);
  player->joint = stage::app().physics().newWeldJoint(player, block, anchorAt.x, anchorAt.y);
}

namespace character {

PlayerPtr newPlayer(int look) {
  // Any look other than 2 becomes 1, so the file name below is one of two.
  if (look != 2) look = 1;
  auto sheet = stage::ImageSheet::grid("image/mainchar" + std::to_string(look) + ".png", 99, 99, 3);
  std::vector<stage::Sprite::Sequence> seqs = {
      {"action1", {1, 1, 1}, 200, 0},
      {"action2", {1, 2, 3}, 200, 0},
      {"action3", {3, 2, 1}, 200, 0},
  };
  auto p = std::make_shared<Player>(sheet, seqs);
  p->setSequence("action2");
  p->look = look;
  return p;
}

std::shared_ptr<stage::Sprite> newArrow() {
  auto sheet = stage::ImageSheet::grid("image/arrow.png", 137, 206, 3);
  return stage::newSprite(nullptr, sheet, {{"action1", {1, 2, 3}, 1500, 0}});
}

std::shared_ptr<stage::Sprite> newUnderEffect() {
  auto sheet = stage::ImageSheet::grid("image/effunder.png", 243, 48, 10);
  return stage::newSprite(nullptr, sheet, {{"action1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1500, 0}});
}

std::shared_ptr<stage::Image> newClock(stage::Group& group, double x, double y) { return newClock(&group, x, y, true); }

std::shared_ptr<stage::Image> newClock(stage::Group* group, double x, double y, bool body) {
  auto clock = stage::newImage(group, "image/clock.png", x, y);
  clock->setFillColor(1, 0.1, 0);
  clock->name = "clock";
  if (body) stage::app().physics().addBody(clock, clockBody());
  return clock;
}

void setClockBody(const std::shared_ptr<stage::Image>& clock, bool on) {
  auto& physics = stage::app().physics();
  if (on && !physics.hasBody(clock.get())) physics.addBody(clock, clockBody());
  if (!on) physics.removeBody(clock.get());
}

AnchorPtr newAnchor(double px, double y, const AnchorOptions& o) {
  auto& app = stage::app();
  double cx = o.center ? o.center->x : app.contentWidth() / 2;
  // The far end mirrors px about the centre: px 40 with centre 160 gives 280. px may lie on either
  // side, hence the sorting below.
  double qx = 2 * cx - px;
  double leftX = std::min(px, qx), rightX = std::max(px, qx);
  const stage::Color& c = o.color;
  double w = o.width;

  auto a = std::make_shared<Anchor>();
  a->lineY = y;
  a->line = stage::newLine(a.get(), px, y, qx, y);
  a->line->strokeWidth = 6;
  a->line->setStrokeColor(c.r, c.g, c.b);
  a->left = stage::newCircle(a.get(), leftX, y, 18);
  a->left->setFillColor(c.r, c.g, c.b);
  a->right = stage::newCircle(a.get(), rightX, y, 18);
  a->right->setFillColor(c.r, c.g, c.b);

  Travel travel = travelOf(px, cx, w);
  double L = travel.left, R = travel.right;
  // An explicit start wins over centring, and centring over chance. The random start is a whole
  // number inside the stops: 60.5 to 120.5 allows 61 to 120.
  double startX = o.startX     ? *o.startX
                  : o.isCenter ? (L + R) / 2
                               : app.rng().random(static_cast<int>(std::ceil(L)), static_cast<int>(std::floor(R)));
  auto block = std::make_shared<Block>(w - 5, 54);
  block->x = startX;
  // The block rests on the line: for y 500 its centre is 470 and its lower edge 497, which is also
  // the top of the 6-unit line.
  block->y = y - 30;
  block->setFillColor(c.r, c.g, c.b, 0.85);
  block->setStrokeColor(c.r, c.g, c.b);
  block->strokeWidth = 4;
  block->name = "topRect";
  block->leftStop = {L, y};
  block->rightStop = {R, y};
  // A plain back pointer, since the anchor already owns the block and shared ownership both ways
  // would free neither.
  block->anchor = a.get();
  a->insert(block);
  a->block = block;

  if (o.body) app.physics().addBody(block, blockBody());
  return a;
}

void load(GameContext& ctx) {
  // Published as a plain Sprite maker, which is how the load scene gets its icon without knowing
  // Player.
  ctx.newPlayerSprite = [](int look) -> std::shared_ptr<stage::Sprite> { return newPlayer(look); };
}

}  // namespace character

GAME_MODULE(character, &character::load);

}  // namespace updraft
