// Classic mode: the field after the intro, jumps, the landing rule condition by condition, the
// levels ahead, the wind table, the fall effect's timing and the score and best texts.
#include <algorithm>
#include <filesystem>
#include <set>
#include <type_traits>
#include <utility>

#include "play_fixture.h"

namespace updraft::test {
namespace {

class ClassicTest : public PlayTest {};

// What the scene shows is read-only to a reader: its objects come out const, and no handle comes out.
using ShownPlayer = decltype(*std::declval<const PlayScene&>().parts().player);
static_assert(std::is_same_v<ShownPlayer, const Player&>);
static_assert(!std::is_convertible_v<const Shown<stage::Group>&, stage::GroupPtr>);

constexpr double kFirstLineY = 880, kSpacing = 320;  // level 1's line y and the levels' spacing

TEST_F(ClassicTest, IntroEndsWithThePlayerOnTheCentredFirstPlatform) {
  ctx().mode = 1;
  app().scenes().gotoScene("play1");
  auto* sc = dynamic_cast<PlayScene*>(app().scenes().scene("play1"));
  ASSERT_NE(sc, nullptr);
  scene_ = sc;
  EXPECT_DOUBLE_EQ(level(1)->block->x, 960);
  EXPECT_DOUBLE_EQ(player().x, 960);
  EXPECT_EQ(s().run().highestLevel(), 6);
  EXPECT_EQ(s().platforms().size(), 6u);
  EXPECT_EQ(s().anchors().size(), 6u);
  // During the intro no jump starts and no keys are taken yet.
  advance(500);
  EXPECT_FALSE(s().run().canJump());
  EXPECT_FALSE(s().keysListening());
  int jumps = playedCount("jump");
  jumpKey();
  EXPECT_EQ(playedCount("jump"), jumps);
  advance(400);
  EXPECT_TRUE(s().run().canJump());
  EXPECT_TRUE(s().keysListening());
  EXPECT_TRUE(s().run().inPlay());
  EXPECT_DOUBLE_EQ(s().parts().world->y, 0);
  EXPECT_DOUBLE_EQ(s().parts().world->alpha, 1);
  EXPECT_DOUBLE_EQ(s().parts().world->maskY, s().parts().worldMaskY);
  EXPECT_NE(findText("PRESS OK UP JUMP"), nullptr);
  EXPECT_NE(findText("PRESS OPTION TO PAUSE"), nullptr);
  EXPECT_EQ(s().parts().scoreText->text(), "00");
  EXPECT_FALSE(s().parts().clockText->isVisible);
  // The music of mode 1 plays on channel 1, looping, as music.
  bool music = false;
  for (auto& r : app().audio().playLog())
    if (r.path.find("bg1") != std::string::npos && r.channel == 1 && r.loops == -1 && r.isBg) music = true;
  EXPECT_TRUE(music);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/classic_intro_done.png"));
}

TEST_F(ClassicTest, LandingByConstructionScoresWeldsAndScrolls) {
  enter(1);
  auto next = level(2);
  hold(*next, player().x + 400);
  jumpKey();
  EXPECT_FALSE(s().run().canJump());
  EXPECT_FALSE(player().hasJoint());
  advance(200);
  // A second press in the air does nothing.
  int jumps = playedCount("jump");
  jumpKey();
  EXPECT_EQ(playedCount("jump"), jumps);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/classic_mid_jump.png"));
  advance(250);
  next->block->x = player().x;
  // The player is above the block now and comes down onto it about 576 ms after the press.
  advance(100);
  EXPECT_EQ(s().run().score(), 0);
  for (int k = 0; k < 60 && s().run().score() == 0; ++k) advance(1);
  EXPECT_EQ(s().run().score(), 1);
  EXPECT_EQ(s().parts().scoreText->text(), "01");
  EXPECT_EQ(s().run().level(), 2);
  EXPECT_NE(lastSound().find("hit"), std::string::npos);
  EXPECT_EQ(s().run().state(), RunState::Landed);  // until the weld 10 ms later
  advance(10);
  EXPECT_EQ(s().run().state(), RunState::Standing);
  EXPECT_TRUE(player().hasJoint());
  EXPECT_EQ(s().run().highestLevel(), 7);  // 2 > 6 - 5: one level more
  advance(600);
  EXPECT_NEAR(s().parts().world->y, 320, 1e-6);
  // The level stood on is shown with its line at screen y 880.
  EXPECT_NEAR(next->lineY + s().parts().world->y, 880, 1e-6);
  // The player stays on the block (it was held; the weld keeps it there).
  EXPECT_NEAR(player().y, next->lineY - 57 - 46.5, 1e-6);
}

TEST_F(ClassicTest, MissEndsWithTheFallEffectAt1102AndGameOverAfterTheShake) {
  enter(1);
  missNext();
  double t0 = app().now();
  advance(1101);
  EXPECT_EQ(playedCount("fall."), 0);
  EXPECT_EQ(std::count(app().device().log().begin(), app().device().log().end(), "vibrate"), 0);
  advance(1);
  EXPECT_DOUBLE_EQ(app().now() - t0, 1102);
  EXPECT_EQ(playedCount("fall."), 1);
  EXPECT_EQ(std::count(app().device().log().begin(), app().device().log().end(), "vibrate"), 1);
  EXPECT_TRUE(s().parts().flash->isVisible);
  // Sixty bits burst 250 above the player (below the screen's edge) and fly up into view.
  advance(330);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/classic_fall_effect.png"));
  EXPECT_FALSE(s().parts().failPanel.shown());
  advance(89);  // the shake lasts 4 x 30 + 6 x 50 ms
  EXPECT_FALSE(s().parts().failPanel.shown());
  advance(1);
  EXPECT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().run().state(), RunState::GameOver);
  EXPECT_FALSE(s().parts().flash->isVisible);
  EXPECT_EQ(playedCount("explosion"), 1);
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  // The player is put back on level 1, centred, and cannot jump until a replay.
  EXPECT_EQ(s().run().level(), 1);
  EXPECT_FALSE(s().run().canJump());
  advance(300);
  EXPECT_NEAR(player().x, level(1)->block->x, 1e-6);
  EXPECT_NE(findText("PRESS RIGHT TO REPLAY"), nullptr) << ::testing::PrintToString(shownTexts());
  EXPECT_NE(findText("PRESS LEFT TO BACK"), nullptr);
  EXPECT_TRUE(screenshot("/tmp/play_shots/classic_game_over.png"));
}

// Specks start at a whole point of the screen whose y is turned into the world's by its vertical
// offset alone, so the sideways shake of the fall effect does not shift them; one comes every 18 ms.
TEST_F(ClassicTest, SpecksStartOnTheScreenAlsoDuringTheShake) {
  enter(1);
  missNext();
  advance(1102);
  std::set<stage::ObjectPtr> seen;  // held, so a new speck never reuses a seen one's address
  for (auto& c : s().parts().world->children()) seen.insert(c);
  int fresh = 0, shifted = 0;
  for (int ms = 0; ms < 420; ++ms) {
    advance(1);
    for (auto& c : s().parts().world->children()) {
      auto* circle = dynamic_cast<stage::Circle*>(c.get());
      if (!circle || circle->radius() != 4 || !seen.insert(c).second) continue;
      ++fresh;
      shifted += s().parts().world->x != 0;
      EXPECT_EQ(c->x, std::round(c->x)) << "world offset x " << s().parts().world->x;
      EXPECT_GE(c->x, 1);
      EXPECT_LE(c->x, ctx().deviceWidth);
    }
  }
  EXPECT_GE(fresh, 420 / 18);
  EXPECT_GT(shifted, 5);  // many came while the world stood off its place
}

// A block brought in under the player at a chosen time of the jump, and whether that lands.
struct ConditionCase {
  const char* what;
  double at;  // ms after the press when the next block is put under the player
  bool lands;
};

class LandingRuleTest : public PlayTest, public ::testing::WithParamInterface<ConditionCase> {};

// The next level's block lies 246.5 above the player's start: the rising player passes its height
// between about 109 and 213 ms after the press and comes down to it again about 576 ms after it.
TEST_P(LandingRuleTest, BlockSlidingInAtTime) {
  const ConditionCase& c = GetParam();
  enter(1);
  auto next = level(2);
  hold(*next, player().x + 400);
  double px = player().x;
  jumpKey();
  advance(c.at);
  next->block->x = px;
  advance(250);
  EXPECT_EQ(s().run().score(), c.lands ? 1 : 0) << c.what;
  advance(2000);
  EXPECT_EQ(s().parts().failPanel.shown(), !c.lands) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, LandingRuleTest,
    ::testing::Values(ConditionCase{"comes down onto the block", 450, true},
                      ConditionCase{"falling, slid in with the centre above the 38-unit limit", 650, true},
                      ConditionCase{"falling, slid in with the centre 10 past the 38-unit limit", 688, false}));

TEST_F(ClassicTest, TouchWhileRisingNeverCounts) {
  enter(1);
  auto next = level(2);
  hold(*next, player().x + 400);
  double px = player().x;
  jumpKey();
  advance(150);
  next->block->x = px;  // under the rising player: the touch begins on the way up
  advance(1);
  double y = player().y;
  advance(20);
  EXPECT_EQ(s().run().score(), 0);
  EXPECT_LT(player().y, y);  // still rising, not welded
  EXPECT_FALSE(player().hasJoint());
  next->block->x = px + 400;  // gone before the way down
  advance(2000);
  EXPECT_EQ(s().run().score(), 0);
  EXPECT_TRUE(s().parts().failPanel.shown());
}

TEST_F(ClassicTest, OnlyTheNextLevelCounts) {
  enter(1);
  // The block just left, held under the player, meets it again on the way down: no landing.
  hold(*level(2), player().x + 400);
  double px = player().x;
  jumpKey();
  hold(*level(1), px);
  advance(1000);
  EXPECT_EQ(s().run().score(), 0);
  EXPECT_EQ(s().run().level(), 1);
}

TEST_F(ClassicTest, PassingTheBlockJustLeftNeverCounts) {
  enter(1);
  auto own = level(1);
  hold(*level(2), player().x + 400);
  double px = player().x;
  jumpKey();
  hold(*own, px + 400);
  advance(800);
  own->block->x = px;  // the player comes down into the block it left
  advance(200);
  EXPECT_EQ(s().run().score(), 0);
  advance(1000);
  EXPECT_TRUE(s().parts().failPanel.shown());
}

TEST_F(ClassicTest, ScoreTextsAndLevelsAheadAfterTenLandings) {
  enter(1);
  landNext();
  EXPECT_EQ(s().parts().scoreText->text(), "01");
  for (int k = 2; k <= 10; ++k) landNext();
  EXPECT_EQ(s().run().score(), 10);
  EXPECT_EQ(s().parts().scoreText->text(), "010");
  EXPECT_EQ(s().run().level(), 11);
  EXPECT_EQ(s().run().highestLevel(), 16);
  EXPECT_EQ(s().platforms().back().level, 16);
}

TEST_F(ClassicTest, WindFollowsTheScoreTable) {
  enter(1);
  auto angleOf = [](int hx) { return hx == 0 ? 0.0 : hx < 0 ? 90.0 : -90.0; };
  std::vector<int> wind(25, 0);
  for (int k = 1; k <= 24; ++k) {
    landNext();
    ASSERT_EQ(s().run().score(), k);
    wind[k] = s().run().wind();
    advance(300);
    EXPECT_DOUBLE_EQ(s().parts().windArrows[0]->rotation, angleOf(s().run().wind())) << "score " << k;
    EXPECT_DOUBLE_EQ(s().parts().windArrows[1]->rotation, angleOf(s().run().wind())) << "score " << k;
  }
  EXPECT_EQ(wind[6], 0);
  EXPECT_EQ(wind[7], -200);
  EXPECT_EQ(wind[13], -200);
  EXPECT_EQ(wind[14], 200);
  EXPECT_EQ(wind[20], 200);  // 20 is not divisible by 3: unchanged
  EXPECT_TRUE(wind[21] == 0 || wind[21] == 200 || wind[21] == -200);
  EXPECT_EQ(wind[22], wind[21]);
  EXPECT_EQ(wind[23], wind[21]);
  EXPECT_TRUE(wind[24] == 0 || wind[24] == 200 || wind[24] == -200);
}

TEST_F(ClassicTest, PairsFromLevel14LandOnEitherPlatform) {
  enter(1);
  for (int k = 0; k < 20; ++k) landNext();
  int pairs = 0;
  for (auto& a : s().platforms()) {
    int same = 0;
    for (auto& b : s().platforms()) same += b.level == a.level;
    if (a.level < 14) EXPECT_EQ(same, 1) << "level " << a.level;
    else if (same == 2) ++pairs;
  }
  EXPECT_GT(pairs, 0);
  // Land on the right platform of the next pair, if there is one within reach.
  for (int k = 0; k < 10; ++k) {
    int next = s().run().level() + 1;
    std::vector<AnchorPtr> lv = s().anchorsOf(next);
    if (lv.size() == 2) {
      double px = player().x;
      hold(*lv[0], px + 600);
      hold(*lv[1], px + 400);
      jumpKey();
      advance(450);
      lv[1]->block->x = px + 0.4 * s().run().wind() * 0.6;
      advance(250);
      EXPECT_EQ(s().run().level(), next);
      advance(20);
      EXPECT_TRUE(player().hasJoint());
      return;
    }
    landNext();
  }
}

class BestTest : public PlayTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(BestTest, GameOverBestLine) {
  auto [stored, landings] = GetParam();
  levelData::setBest(ctx(), stored, 1);
  enter(1);
  EXPECT_EQ(s().parts().bestText->text(), (stored < 10 ? "0" : "") + std::to_string(stored));
  for (int k = 0; k < landings; ++k) landNext();
  missNext();
  advance(1600);
  ASSERT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().failPanel.score->text(), std::to_string(landings));
  int best = std::max(stored, landings);
  EXPECT_EQ(levelData::getBest(ctx(), 1), best);
  if (landings > stored) EXPECT_EQ(s().parts().failPanel.best->text(), "NEW BEST");
  else EXPECT_EQ(s().parts().failPanel.best->text(), "BEST " + std::to_string(stored));
  EXPECT_EQ(s().parts().bestText->text(), (best < 10 ? "0" : "") + std::to_string(best));
}

INSTANTIATE_TEST_SUITE_P(StoredAndScored, BestTest,
                         ::testing::Values(std::make_tuple(0, 0), std::make_tuple(2, 2), std::make_tuple(2, 3),
                                           std::make_tuple(23, 1)));

TEST_F(ClassicTest, GoodPlayerClimbsAndLevelsKeepFiveAhead) {
  enter(1);
  AutoPlayer bot(s());
  ASSERT_TRUE(bot.climbTo(40, 400000, okPress())) << "score " << s().run().score();
  advance(20);
  EXPECT_FALSE(s().parts().failPanel.shown());
  EXPECT_EQ(s().run().highestLevel(), s().run().level() + 5);
  // Only the levels near the player are built: they have bodies, slide and are drawn. The others
  // are kept as data, so neither a frame's cost nor the memory grows with the levels climbed.
  EXPECT_LE(s().nearLevels().size(), 10u);
  EXPECT_LE(app().physics().bodyCount(), 1 + 2 * 10u);
  int d = s().run().level();
  auto near = [d](int level) { return level >= d - 4 && level <= d + 5; };
  size_t nearPlatforms = 0;
  for (auto& p : s().platforms()) nearPlatforms += near(p.level);
  EXPECT_EQ(s().anchors().size(), nearPlatforms);
  for (auto& a : s().anchors()) {
    EXPECT_TRUE(near(a->level)) << "level " << a->level;
    EXPECT_TRUE(app().physics().hasBody(a->block.get())) << "level " << a->level;
    EXPECT_TRUE(a->isVisible) << "level " << a->level;
    EXPECT_TRUE(a->sliding()) << "level " << a->level;
    EXPECT_EQ(a->parent(), s().parts().world.get()) << "level " << a->level;
  }
  const std::vector<PlatformPlan> asData = s().platforms();
  // Specks stay bounded: one every 18 ms, each living at most 1200 ms.
  int specks = 0;
  for (auto& c : s().parts().world->children())
    if (auto* circle = dynamic_cast<stage::Circle*>(c.get()); circle && circle->radius() == 4) ++specks;
  EXPECT_LE(specks, 67);
  EXPECT_GT(specks, 40);
  // A lost run and its replay: as the world moves back, every level that passes over the screen
  // is drawn (none is left out because it was far from the player), each far block where its slide
  // has taken it since it was put back to data.
  missNext();
  advance(1600);
  ASSERT_TRUE(s().parts().failPanel.shown());
  press("right");
  release("right");
  auto area = app().visibleArea();
  int seenOnScreen = 0, farSeen = 0;
  for (int f = 0; f < 30; ++f) {
    advance(kFrame);
    for (int n = 1; n <= s().run().highestLevel(); ++n) {
      double screenY = kFirstLineY - (n - 1) * kSpacing + s().parts().world->y;
      if (screenY < area.originY - 60 || screenY > area.originY + area.height + 60) continue;
      ++seenOnScreen;
      auto on = s().anchorsOf(n);
      ASSERT_FALSE(on.empty()) << "level " << n << " on screen at frame " << f << " of the replay";
      for (auto& a : on) {
        EXPECT_TRUE(a->isVisible) << "level " << n << " on screen at frame " << f << " of the replay";
        const PlatformPlan& was = asData[a->number - 1];
        if (near(n) || !was.slide.moving) continue;
        ++farSeen;
        EXPECT_NEAR(a->block->x, was.slide.xAt(s().slideNow()), 1e-6) << "level " << n;
      }
    }
  }
  EXPECT_GT(seenOnScreen, 60);
  EXPECT_GT(farSeen, 60);
  advance(100);
  EXPECT_TRUE(s().run().inPlay());
  for (auto& a : s().anchors()) {
    EXPECT_LE(a->level, 6) << "level " << a->level;
    EXPECT_TRUE(app().physics().hasBody(a->block.get())) << "level " << a->level;
  }
  for (int n = 1; n <= 6; ++n) EXPECT_FALSE(s().anchorsOf(n).empty()) << "level " << n;
  AutoPlayer again(s());
  EXPECT_TRUE(again.climbTo(8, 60000, okPress()));
}

}  // namespace
}  // namespace updraft::test
