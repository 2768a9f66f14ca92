// The physics world: collision events as the play scene sees them ("began" naming the other body,
// none while paused, "ended" when apart), welds that carry an object along a tweened block without
// lag or drift, removal from inside handlers, and bodies placed where their objects are on screen.
#include "stage/physics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "stage/app.h"
#include "stage/clock.h"
#include "stage/display.h"
#include "stage/transition.h"

namespace {

using stage::BodyDef;
using stage::BodyType;
using stage::Collision;

struct Seen {
  std::string phase, self, other;
  bool operator==(const Seen& o) const { return phase == o.phase && self == o.self && other == o.other; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.phase << ":" << s.self << "->" << s.other; }

BodyDef playerDef() {
  BodyDef d;
  d.type = BodyType::Dynamic;
  d.radius = 30;
  d.isSensor = true;
  d.density = d.friction = d.bounce = 0.00001;
  d.sleepingAllowed = false;
  return d;
}

BodyDef blockDef() {
  BodyDef d;
  d.density = 1;
  d.friction = 1;
  d.bounce = 1;
  return d;
}

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = stage::newGroup();
    physics.setGravity(0, 0);
  }
  // One frame of the main loop: tweens, welds, the world.
  void frame(double ms = 1000.0 / 60) {
    clock.set(clock.now() + ms);
    tweens.finishDue(clock.now());
    tweens.update(clock.now());
    physics.applyWelds();
    physics.step(ms);
  }
  stage::CollisionHandler recorder() {
    return [this](const Collision& c) { seen.push_back({c.phase, c.self->name, c.other->name}); };
  }

  stage::Clock clock;
  stage::Transitions tweens{clock};
  stage::Physics physics;
  stage::GroupPtr root;
  std::vector<Seen> seen;
};

TEST_F(PhysicsTest, SensorCircleMeetsBodiesOnlyWhileRunning) {
  struct Case {
    const char* name;
    bool circle;  // a static sensor circle (the clock pickup) rather than a solid block
  };
  for (Case k : {Case{"topRect", false}, Case{"clock", true}}) {
    SCOPED_TRACE(k.name);
    seen.clear();
    stage::Physics world;
    auto other = k.circle
                     ? std::static_pointer_cast<stage::DisplayObject>(stage::newCircle(root.get(), 800, 500, 29))
                     : std::static_pointer_cast<stage::DisplayObject>(stage::newRect(root.get(), 800, 500, 175, 54));
    other->name = k.name;
    BodyDef od = blockDef();
    if (k.circle) {
      od.radius = 29;
      od.isSensor = true;
    }
    world.addBody(other, od);
    auto player = stage::newCircle(root.get(), 100, 100, 30);
    player->name = "player";
    world.addBody(player, playerDef(), recorder());
    EXPECT_EQ(world.bodyCount(), 2u);

    world.start();
    world.step(16);
    EXPECT_TRUE(seen.empty());

    // Paused: the overlap is not noticed.
    world.pause();
    player->x = 790;
    player->y = 480;
    world.step(16);
    world.step(16);
    EXPECT_TRUE(seen.empty());

    world.start();
    world.step(16);
    EXPECT_EQ(seen, (std::vector<Seen>{{"began", "player", k.name}}));
    world.step(16);
    player->x = 805;  // still overlapping: nothing new
    world.step(16);
    EXPECT_EQ(seen.size(), 1u);

    player->x = 100;
    world.step(16);
    EXPECT_EQ(seen, (std::vector<Seen>{{"began", "player", k.name}, {"ended", "player", k.name}}));
    other->removeSelf();
    player->removeSelf();
  }
}

TEST_F(PhysicsTest, BothBodiesHearTheCollision) {
  auto block = stage::newRect(root.get(), 500, 500, 175, 54);
  block->name = "topRect";
  physics.addBody(block, blockDef(), recorder());
  auto player = stage::newCircle(root.get(), 500, 450, 30);
  player->name = "player";
  physics.addBody(player, playerDef(), recorder());
  physics.start();
  physics.step(16);
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.self < b.self; });
  EXPECT_EQ(seen, (std::vector<Seen>{{"began", "player", "topRect"}, {"began", "topRect", "player"}}));
}

TEST_F(PhysicsTest, BodiesCollideWhereTheirObjectsAreOnScreen) {
  // A world group scrolled up by 500: the block at y 700 inside it is at 200 on screen.
  auto world = stage::newGroup(root.get());
  world->y = -500;
  auto block = stage::newRect(world.get(), 400, 700, 175, 54);
  block->name = "scrolled";
  physics.addBody(block, blockDef());
  // A group drawn twice as wide: its 100-wide block covers 900..1100 on screen.
  auto wide = stage::newGroup(root.get());
  wide->x = 1000;
  wide->y = 800;
  wide->xScale = 2;
  auto wideBlock = stage::newRect(wide.get(), 0, 0, 100, 20);
  wideBlock->name = "wide";
  physics.addBody(wideBlock, blockDef());

  struct Case {
    double x, y;
    const char* hits;  // "" for none
  };
  const Case cases[] = {
      {400, 200, "scrolled"}, {400, 700, ""}, {1080, 800, "wide"}, {1150, 800, ""}, {1000, 850, ""},
  };
  physics.start();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
    seen.clear();
    auto player = stage::newCircle(root.get(), k.x, k.y, 30);
    player->name = "player";
    physics.addBody(player, playerDef(), recorder());
    physics.step(16);
    if (*k.hits) EXPECT_EQ(seen, (std::vector<Seen>{{"began", "player", k.hits}}));
    else EXPECT_TRUE(seen.empty());
    player->removeSelf();
  }

  // Scrolling the world moves its bodies with it.
  seen.clear();
  auto player = stage::newCircle(root.get(), 400, 450, 30);
  player->name = "player";
  physics.addBody(player, playerDef(), recorder());
  physics.step(16);
  EXPECT_TRUE(seen.empty());
  world->y = -250;  // the block is now at 450 on screen
  physics.step(16);
  EXPECT_EQ(seen, (std::vector<Seen>{{"began", "player", "scrolled"}}));
}

TEST_F(PhysicsTest, WeldedObjectFollowsATweenedBlockExactly) {
  // As in the play scene: a world group that scrolls, an anchor group in it holding the block,
  // and the player in the world group, welded onto the block.
  auto world = stage::newGroup(root.get());
  auto anchor = stage::newGroup(world.get());
  anchor->y = 700;
  auto block = stage::newRect(anchor.get(), 600, -30, 175, 54);
  block->name = "topRect";
  physics.addBody(block, blockDef());
  auto player = stage::newCircle(world.get(), 640, 700 - 57 - 49.5 + 3, 30);
  player->name = "player";
  physics.addBody(player, playerDef(), recorder());

  physics.start();
  frame();
  const double offX = player->x - (anchor->x + block->x);
  const double offY = player->y - (anchor->y + block->y);
  stage::Point c = block->localToContent(0, 0);
  stage::WeldJoint weld = physics.newWeldJoint(player, block, c.x, c.y);
  EXPECT_TRUE(weld.active());

  stage::TweenParams leg;
  leg.x = 1300;
  leg.time = 2000;
  leg.easing = stage::Ease::InOutQuad;
  tweens.to(block, leg);
  stage::TweenParams scroll;
  scroll.y = 310;
  scroll.time = 700;
  scroll.delay = 500;
  tweens.to(world, scroll);

  double maxError = 0;
  for (int i = 0; i < 150; ++i) {
    frame();
    maxError = std::max(maxError, std::abs(player->x - (anchor->x + block->x) - offX));
    maxError = std::max(maxError, std::abs(player->y - (anchor->y + block->y) - offY));
  }
  EXPECT_LT(maxError, 1e-9);
  EXPECT_DOUBLE_EQ(block->x, 1300);
  EXPECT_DOUBLE_EQ(world->y, 310);
  EXPECT_TRUE(seen.empty());

  weld.remove();
  EXPECT_FALSE(weld.active());
  weld.remove();  // again: nothing
  double x = player->x;
  block->x = 200;
  frame();
  EXPECT_EQ(player->x, x);  // free again
  EXPECT_EQ(physics.bodyCount(), 2u);
}

TEST_F(PhysicsTest, WeldAcrossGroupsFollowsWhilePausedAndEndsWithItsObjects) {
  auto a = stage::newGroup(root.get());
  a->x = 37.25;
  a->y = -91.5;
  auto b = stage::newGroup(root.get());
  b->x = 400;
  auto block = stage::newRect(b.get(), 10, 20, 100, 40);
  auto rider = stage::newCircle(a.get(), 500, 300, 10);
  // No bodies at all: the weld still places the rider.
  stage::WeldJoint weld = physics.newWeldJoint(rider, block, 0, 0);
  stage::Point start = rider->localToContent(0, 0);
  stage::Point blockStart = block->localToContent(0, 0);
  for (int i = 1; i <= 50; ++i) {
    block->x = 10 + i * 7.3;
    b->y = -i * 3.1;
    physics.applyWelds();  // while paused as well
    stage::Point p = rider->localToContent(0, 0);
    stage::Point q = block->localToContent(0, 0);
    EXPECT_NEAR(p.x - q.x, start.x - blockStart.x, 1e-9);
    EXPECT_NEAR(p.y - q.y, start.y - blockStart.y, 1e-9);
  }
  block->removeSelf();
  physics.applyWelds();
  EXPECT_FALSE(weld.active());

  // A handle outliving its world is harmless.
  stage::WeldJoint late;
  {
    stage::Physics other;
    auto r2 = stage::newCircle(root.get(), 0, 0, 5);
    auto b2 = stage::newRect(root.get(), 0, 0, 5, 5);
    late = other.newWeldJoint(r2, b2, 0, 0);
    EXPECT_TRUE(late.active());
  }
  EXPECT_FALSE(late.active());
  late.remove();
}

TEST_F(PhysicsTest, HandlersMayRemoveObjectsAndBodies) {
  auto block = stage::newRect(root.get(), 500, 500, 175, 54);
  block->name = "topRect";
  std::weak_ptr<stage::DisplayObject> blockAlive = block;
  auto player = stage::newCircle(root.get(), 500, 480, 30);
  player->name = "player";
  std::weak_ptr<stage::DisplayObject> playerAlive = player;
  int blockCalls = 0, playerCalls = 0;
  physics.addBody(block, blockDef(), [&](const Collision& c) {
    ++blockCalls;
    EXPECT_FALSE(c.self->removed());
    EXPECT_FALSE(c.other->removed());
  });
  physics.addBody(player, playerDef(), [&](const Collision& c) {
    ++playerCalls;
    EXPECT_FALSE(c.other->removed());
    // Removes both objects and its own body from inside the handler.
    c.other->removeSelf();
    physics.removeBody(c.self);
    c.self->removeSelf();
  });
  // The test lets go of its references: only the tree held them.
  block.reset();
  player.reset();
  physics.start();
  physics.step(16);
  EXPECT_EQ(playerCalls, 1);
  EXPECT_LE(blockCalls, 1);  // heard before the removal, or skipped after it
  EXPECT_TRUE(blockAlive.expired());
  EXPECT_TRUE(playerAlive.expired());
  EXPECT_EQ(physics.bodyCount(), 1u);  // the block's body goes at the next step
  physics.step(16);
  EXPECT_EQ(physics.bodyCount(), 0u);
}

TEST_F(PhysicsTest, HandlerMayReplaceItsOwnBody) {
  auto block = stage::newRect(root.get(), 500, 500, 175, 54);
  block->name = "topRect";
  physics.addBody(block, blockDef());
  auto player = stage::newCircle(root.get(), 500, 480, 30);
  player->name = "player";
  int calls = 0;
  std::function<void(const Collision&)> handler = [&](const Collision& c) {
    ++calls;
    // The handler that is running is destroyed with the old body.
    physics.addBody(player, playerDef(), handler);
    EXPECT_EQ(c.other->name, "topRect");
  };
  physics.addBody(player, playerDef(), handler);
  physics.start();
  physics.step(16);
  EXPECT_EQ(calls, 1);
  physics.step(16);  // the new body overlaps at once and begins again
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(physics.bodyCount(), 2u);
}

TEST_F(PhysicsTest, BodiesOfRemovedObjectsGoAtTheNextStep) {
  auto block = stage::newRect(root.get(), 500, 500, 175, 54);
  physics.addBody(block, blockDef());
  physics.addBody(block, blockDef());  // replaces the first
  EXPECT_EQ(physics.bodyCount(), 1u);
  EXPECT_TRUE(physics.hasBody(block.get()));

  auto group = stage::newGroup(root.get());
  auto inside = stage::newRect(group.get(), 0, 0, 10, 10);
  physics.addBody(inside, blockDef());
  EXPECT_EQ(physics.bodyCount(), 2u);

  group->removeSelf();  // removes its children too
  EXPECT_FALSE(physics.hasBody(inside.get()));
  physics.step(16);  // paused: the dead body still goes
  EXPECT_EQ(physics.bodyCount(), 1u);

  physics.removeBody(block.get());
  EXPECT_FALSE(physics.hasBody(block.get()));
  EXPECT_EQ(physics.bodyCount(), 0u);
  physics.removeBody(block.get());  // again: nothing
  physics.addBody(nullptr, blockDef());
  EXPECT_EQ(physics.bodyCount(), 0u);
}

}  // namespace

namespace {

TEST(PhysicsInApp, MainLoopPlacesWeldsAfterTweensAndBeforeCollisions) {
  stage::AppConfig cfg;
  cfg.headless = true;
  cfg.openAudio = false;
  cfg.documentDir = "/tmp/stage-physics-app-" + std::to_string(getpid());
  stage::App app(cfg);
  stage::Physics& physics = app.physics();
  auto world = stage::newGroup(&app.stage());
  auto block = stage::newRect(world.get(), 300, 600, 175, 54);
  block->name = "topRect";
  physics.addBody(block, blockDef());
  auto player = stage::newCircle(world.get(), 320, 550, 30);
  player->name = "player";
  std::vector<std::string> seen;
  physics.addBody(player, playerDef(), [&](const Collision& c) { seen.push_back(c.phase + ":" + c.other->name); });
  // A second platform higher up, met by the player only if the weld fails to carry it along.
  auto next = stage::newRect(world.get(), 300, 300, 175, 54);
  next->name = "nextRect";
  physics.addBody(next, blockDef());
  physics.start();
  app.advance(20);
  EXPECT_EQ(seen, std::vector<std::string>{"began:topRect"});  // standing on the block
  seen.clear();
  stage::WeldJoint weld = physics.newWeldJoint(player, block, 300, 600);
  stage::TweenParams p;
  p.x = 1500;
  p.time = 1000;
  app.transitions().to(block, p);
  for (int i = 0; i < 70; ++i) {
    app.advance(1000.0 / 60);
    EXPECT_NEAR(player->x - block->x, 20, 1e-9);
  }
  EXPECT_DOUBLE_EQ(block->x, 1500);
  EXPECT_TRUE(seen.empty());  // welding neither ends nor begins a contact

  // Jump: the weld goes; it begins nothing with the block the player still stands on.
  weld.remove();
  app.advance(1000.0 / 60);
  EXPECT_TRUE(seen.empty());
  // The player rises into the next platform.
  player->x = 300;
  player->y = 320;
  app.advance(1000.0 / 60);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"began:nextRect", "ended:topRect"}));
  std::error_code ec;
  std::filesystem::remove_all(cfg.documentDir, ec);
}

}  // namespace
