// The game objects: the anchor's layout, its start, its ping-pong legs, and the weld of the player.
#include <cmath>

#include "harness.h"
#include "sprites/character.h"

namespace updraft::test {
namespace {

class CharacterTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    world = stage::newGroup(&app().stage());
  }
  AnchorPtr anchorAt(double x, double y, AnchorOptions o = {}) {
    auto a = character::newAnchor(x, y, o);
    world->insert(a);
    return a;
  }
  stage::GroupPtr world;
};

TEST_F(CharacterTest, SpritesHaveTheirSheetsAndSequences) {
  auto p = character::newPlayer(2);
  EXPECT_EQ(p->sequence(), "action2");
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->sheet()->path(), "image/mainchar2.png");
  EXPECT_EQ(p->sheet()->frameCount(), 3);
  EXPECT_EQ(character::newPlayer(7)->sheet()->path(), "image/mainchar1.png");
  EXPECT_EQ(character::newUnderEffect()->sheet()->frameCount(), 10);
  EXPECT_EQ(character::newArrow()->sheet()->frameCount(), 3);
  auto c = character::newClock(*world, 100, 200);
  EXPECT_EQ(c->name, "clock");
  EXPECT_TRUE(app().physics().hasBody(c.get()));
  EXPECT_DOUBLE_EQ(c->fill.g, 0.1);
}

TEST_F(CharacterTest, LayoutMirrorsTheEndPointAndFixesTheTravel) {
  AnchorOptions o;
  o.center = stage::Point{615, 0};
  auto a = anchorAt(350, 500, o);  // a left platform of a pair
  EXPECT_DOUBLE_EQ(a->left->x, 350);
  EXPECT_DOUBLE_EQ(a->right->x, 880);
  EXPECT_DOUBLE_EQ(a->block->leftStop.x, 350 + 90 + 19);
  EXPECT_DOUBLE_EQ(a->block->rightStop.x, 880 - 90 - 19);
  EXPECT_DOUBLE_EQ(a->block->y, 470);
  EXPECT_DOUBLE_EQ(a->block->width(), 175);
  EXPECT_DOUBLE_EQ(a->block->height(), 54);
  EXPECT_EQ(a->block->name, "topRect");
  EXPECT_GE(a->block->x, a->block->leftStop.x);
  EXPECT_LE(a->block->x, a->block->rightStop.x);
  EXPECT_TRUE(app().physics().hasBody(a->block.get()));
  // An end point right of the centre is the right end.
  auto b = anchorAt(1300, 500);
  EXPECT_DOUBLE_EQ(b->left->x, 620);
  EXPECT_DOUBLE_EQ(b->right->x, 1300);
}

TEST_F(CharacterTest, CentredStartIsTheMirrorAxisWhateverTheWidth) {
  for (double w : {120.0, 180.0, 301.0}) {
    AnchorOptions o;
    o.width = w;
    o.isCenter = true;
    o.center = stage::Point{777, 0};
    auto a = anchorAt(300, 400, o);
    EXPECT_DOUBLE_EQ(a->block->x, 777) << "width " << w;
  }
}

TEST_F(CharacterTest, LegTimeScalesWithItsLength) {
  // Travel R - L = 400 units; from its middle with time 4000 an end is reached after 1000 ms, then
  // each full leg takes 2000 ms.
  AnchorOptions o;
  o.isCenter = true;
  auto a = anchorAt(960 - 309, 600, o);
  double L = a->block->leftStop.x, R = a->block->rightStop.x;
  ASSERT_DOUBLE_EQ(R - L, 400);
  a->startSliding({4000, stage::Ease::Linear}, app().rng().random(0, 1) == 1);
  bool towardR = a->legTowardR();
  double first = towardR ? R : L, second = towardR ? L : R;
  advance(500);
  EXPECT_NEAR(a->block->x, (L + R) / 2 + (towardR ? 100 : -100), 1e-6);
  advance(500);
  EXPECT_NEAR(a->block->x, first, 1e-6);
  advance(1000);
  EXPECT_NEAR(a->block->x, (L + R) / 2, 1e-6);
  advance(1000);
  EXPECT_NEAR(a->block->x, second, 1e-6);
  advance(2000);
  EXPECT_NEAR(a->block->x, first, 1e-6);
  // The prediction used by the test player agrees with the slide.
  double predicted = a->predictX(1234);
  advance(1234);
  EXPECT_NEAR(a->block->x, predicted, 1e-6);
}

TEST_F(CharacterTest, PauseContinuesTheLegWhereItStood) {
  AnchorOptions o;
  o.isCenter = true;
  auto a = anchorAt(960 - 309, 600, o);
  a->startSliding({4000, stage::Ease::InOutQuad}, app().rng().random(0, 1) == 1);
  advance(300);
  double x = a->block->x;
  double expectedLater = a->predictX(400);
  a->pauseSlide();
  advance(5000);
  EXPECT_DOUBLE_EQ(a->block->x, x);
  a->resumeSlide();
  advance(400);
  EXPECT_NEAR(a->block->x, expectedLater, 1e-6);
}

// The leg chain of an always-sliding block, worked out leg by leg from the start of the slide:
// where the block stands `t` ms of sliding after it started at x0 toward R (or L), the direction of
// its leg then and the milliseconds left of that leg.
struct LegRef {
  double x;
  bool towardR;
  double remaining;
};
LegRef slideAt(const Block& b, double x0, bool towardR, double t) {
  double L = b.leftStop.x, R = b.rightStop.x, from = x0;
  double ms = b.time * std::fabs(x0 - (towardR ? R : L)) / 800;
  while (t >= ms) {
    t -= ms;
    from = towardR ? R : L;
    towardR = !towardR;
    ms = b.time * (R - L) / 800;
  }
  double to = towardR ? R : L;
  return {from + (to - from) * stage::ease(b.easing, t / ms), towardR, ms - t};
}

TEST_F(CharacterTest, AnchorBuiltAgainFromItsSlideStandsWhereItWouldHaveSlid) {
  struct Case {
    const char* what;
    stage::Ease ease;
    double time;
    double beforeDrop, asData;  // ms of sliding before the anchor is dropped, ms kept as data
    double held;                // ms within that span that the slide clock stands (pause panel)
    bool pausedAlone;           // the leg was paused on its own when it was dropped
  };
  const Case cases[] = {
      {"within the first leg", stage::Ease::Linear, 4000, 300, 200, 0, false},
      {"several legs on, eased", stage::Ease::InOutQuart, 3600, 700, 23456.5, 0, false},
      {"long wait, sine", stage::Ease::InOutSine, 4300, 1500, 600017, 0, false},
      {"slide clock held meanwhile", stage::Ease::InOutQuad, 4200, 1000, 9000, 3500, false},
      {"leg paused on its own", stage::Ease::InOutQuint, 3500, 400, 7000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlideClock clock;
    auto a = anchorAt(500, 600);
    a->slideClock = &clock;
    double x0 = a->block->x;
    a->startSliding({c.time, c.ease}, app().rng().random(0, 1) == 1);
    bool dir0 = a->legTowardR();
    double slid = c.beforeDrop;
    advance(c.beforeDrop);
    if (c.pausedAlone) a->pauseSlide();
    double droppedAt = a->block->x;
    Slide data = a->slide();
    a->removeSelf();
    a.reset();
    if (c.held > 0) {
      advance((c.asData - c.held) / 2);
      clock.pause();
      advance(c.held);
      clock.resume();
      advance((c.asData - c.held) / 2);
    } else {
      advance(c.asData);
    }
    if (!c.pausedAlone) slid += c.asData - c.held;
    AnchorOptions o;
    o.startX = data.from;
    auto b = anchorAt(500, 600, o);
    b->slideClock = &clock;
    b->continueSlide(data);
    if (c.pausedAlone) {
      EXPECT_EQ(b->block->x, droppedAt) << "a paused leg stays paused";
      EXPECT_TRUE(b->slidePaused());
      b->resumeSlide();
    }
    LegRef want = slideAt(*b->block, x0, dir0, slid);
    if (!c.pausedAlone) EXPECT_NEAR(data.xAt(clock.now()), want.x, 1e-6) << "the data alone tells where it stands";
    EXPECT_NEAR(b->block->x, want.x, 1e-6);
    EXPECT_EQ(b->legTowardR(), want.towardR);
    EXPECT_NEAR(b->legRemainingMs(), want.remaining, 1e-6);
    // It runs on from the same point of its curve, through the next turns.
    for (double step : {want.remaining / 2, want.remaining / 2 + 1, 1234.5}) {
      advance(step);
      slid += step;
      LegRef later = slideAt(*b->block, x0, dir0, slid);
      EXPECT_NEAR(b->block->x, later.x, 1e-6);
      EXPECT_EQ(b->legTowardR(), later.towardR);
    }
    b->removeSelf();
  }
}

TEST_F(CharacterTest, StoppedBlockIsBuiltAgainStandingAndBodiesComeAndGo) {
  AnchorOptions o;
  o.body = false;
  auto a = anchorAt(500, 600, o);
  EXPECT_FALSE(app().physics().hasBody(a->block.get()));
  a->setBody(true);
  EXPECT_TRUE(app().physics().hasBody(a->block.get()));
  a->setBody(false);
  EXPECT_FALSE(app().physics().hasBody(a->block.get()));
  // A block whose slide was stopped (or never started) stays where it stood.
  a->startSliding({4000, stage::Ease::InOutQuad}, app().rng().random(0, 1) == 1);
  advance(300);
  a->stopSliding();
  a->block->x = 700;
  Slide data = a->slide();
  EXPECT_FALSE(data.moving);
  advance(5000);
  EXPECT_EQ(data.xAt(app().now()), 700);
  AnchorOptions again;
  again.startX = data.from;
  auto b = anchorAt(500, 600, again);
  b->continueSlide(data);
  advance(1000);
  EXPECT_EQ(b->block->x, 700);
  EXPECT_FALSE(b->sliding());
}

TEST_F(CharacterTest, AddPlacesByTheOffCentreRule) {
  struct Case {
    double offset;    // player x - block centre x
    double expected;  // player x - block centre x after add
  };
  // Block 175 wide: left edge -87.5; midpoint of -87.5 and -20 is -53.75.
  const Case cases[] = {{0, 0}, {20, 20}, {-20, -20}, {-21, -53.75}, {-300, -53.75}, {21, 53.75}, {150, 53.75}};
  for (const Case& c : cases) {
    AnchorOptions o;
    o.isCenter = true;
    auto a = anchorAt(500, 700, o);
    auto p = character::newPlayer();
    world->insert(p);
    p->x = a->block->x + c.offset;
    p->y = 100;
    a->add(p, false);
    EXPECT_DOUBLE_EQ(p->x - a->block->x, c.expected) << "offset " << c.offset;
    // Sinks 3 units into the block: centre = top edge - 99/2 + 3.
    EXPECT_DOUBLE_EQ(p->y, 700 - 30 - 27 - 49.5 + 3);
    EXPECT_TRUE(p->hasJoint());
  }
}

TEST_F(CharacterTest, WeldedPlayerRidesTheBlockWithoutLagOrDrift) {
  world->y = 250;  // a scrolled world: the top edge is taken in the world's own coordinates
  AnchorOptions o;
  auto a = anchorAt(400, 700, o);
  auto b = anchorAt(400, 380, o);
  auto p = character::newPlayer();
  world->insert(p);
  p->x = 0;
  a->add(p, true);
  EXPECT_DOUBLE_EQ(p->x, a->block->x);
  EXPECT_DOUBLE_EQ(p->y, 700 - 57 - 46.5);
  auto first = p->joint;
  a->startSliding({3000, stage::Ease::InOutQuart}, app().rng().random(0, 1) == 1);
  for (int k = 0; k < 200; ++k) {
    advance(1000.0 / 60);
    ASSERT_NEAR(p->x, a->block->x, 1e-6) << "frame " << k;
    ASSERT_NEAR(p->y, 700 - 57 - 46.5, 1e-6);
  }
  // A new add drops the old weld first: the player never holds two.
  b->add(p, true);
  EXPECT_FALSE(first.active());
  b->startSliding({3000, stage::Ease::Linear}, app().rng().random(0, 1) == 1);
  advance(700);
  EXPECT_NEAR(p->x, b->block->x, 1e-6);
  EXPECT_NEAR(p->y, 380 - 57 - 46.5, 1e-6);
}

}  // namespace
}  // namespace updraft::test
