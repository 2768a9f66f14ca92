// The run's rules on their own: no app, no window, no display object. A run is driven through the
// steps the play scene reports (a jump, the top of the jump, a landing, a miss) and read back
// through its read-only state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "play/run.h"
#include "stage/random.h"

namespace updraft::test {
namespace {

// Drives a PlayRun directly, without a scene. Each start() replaces run_, so a reference returned
// by an earlier start() dangles afterwards. The generator carries on from one run to the next
// within a test, unless the test seeds it again.
class RunTest : public ::testing::Test {
 protected:
  // A run of `mode` with its first levels made, as the scene makes them (level 1 and five more).
  PlayRun& start(int mode, int levels = 6) {
    run_ = std::make_unique<PlayRun>(modeRules(mode), rng_);
    run_->makeFirstLevel();
    while (run_->highestLevel() < levels) run_->makeLevel(0);
    // Passing through the intro leaves the run in Standing, the state from which a jump is
    // accepted.
    run_->introStarts();
    run_->introEnded();
    return *run_;
  }
  // One good jump: up, down and caught by the next level's first platform.
  void landOnce(PlayRun& run) {
    run.jumped();
    run.fallBegins();
    // level() still names the level jumped from here, so the target is level() + 1. landed() takes
    // an index into platforms(), not a level number.
    run.landed(run.levelPlatforms(run.level() + 1).first);
    // welded() tells whether another level is due. After a replay the old levels are still there,
    // so it can say no until the climb nears the top of them.
    if (run.welded()) run.makeLevel(0);
  }

  // Declared before run_, so it is destroyed after the run that was built with it.
  stage::Random rng_{1};
  std::unique_ptr<PlayRun> run_;
};

// One run goes through all the rows in order, so each row starts from the state the previous one
// left; a row cannot be moved or removed on its own.
TEST_F(RunTest, OnlyAStandingPlayerJumpsAndOnlyAFallingOneIsCaughtByTheNextLevel) {
  struct Step {
    const char* name;
    // The lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*apply)(PlayRun&);
    RunState state;
    bool canJump, nextCatches;
  };
  const Step steps[] = {
      {"intro", [](PlayRun& r) { r.introStarts(); }, RunState::Intro, false, false},
      {"intro over", [](PlayRun& r) { r.introEnded(); }, RunState::Standing, true, false},
      {"jump", [](PlayRun& r) { r.jumped(); }, RunState::Rising, false, false},
      {"top of the jump", [](PlayRun& r) { r.fallBegins(); }, RunState::Falling, false, true},
      {"paused while falling", [](PlayRun& r) { r.pause(); }, RunState::Paused, false, false},
      {"resumed", [](PlayRun& r) { r.resume(); }, RunState::Falling, false, true},
      {"fall over", [](PlayRun& r) { r.missed(); }, RunState::Missed, false, false},
      {"game over", [](PlayRun& r) { r.gameOver(); }, RunState::GameOver, false, false},
      {"name entry", [](PlayRun& r) { r.nameEntry(); }, RunState::NameEntry, false, false},
      {"uploading", [](PlayRun& r) { r.uploading(); }, RunState::Uploading, false, false},
      {"upload failed", [](PlayRun& r) { r.backToGameOver(); }, RunState::GameOver, false, false},
      {"replay", [](PlayRun& r) { r.replayStarts(); }, RunState::Replaying, false, false},
      {"replay over", [](PlayRun& r) { r.replayEnded(); }, RunState::Standing, true, false},
  };
  PlayRun& run = start(1);
  for (const Step& s : steps) {
    s.apply(run);
    EXPECT_EQ(run.state(), s.state) << s.name;
    EXPECT_EQ(run.canJump(), s.canJump) << s.name;
    EXPECT_EQ(run.catches(run.level() + 1), s.nextCatches) << s.name;
    // Neither the level stood on nor one further up ever catches the player.
    EXPECT_FALSE(run.catches(run.level())) << s.name;
    EXPECT_FALSE(run.catches(run.level() + 2)) << s.name;
  }
}

// The end of the intro must not lift the pause, yet it must not be lost either: it changes the
// state that resume() goes back to, from Intro to Standing.
TEST_F(RunTest, AnIntroEndingUnderThePausePanelResumesStanding) {
  PlayRun& run = start(1);
  run.introStarts();
  run.pause();
  run.introEnded();
  EXPECT_EQ(run.state(), RunState::Paused);
  run.resume();
  EXPECT_EQ(run.state(), RunState::Standing);
}

TEST_F(RunTest, LandingsScoreClimbAndSetTheWindByTheScore) {
  PlayRun& run = start(1);
  std::set<int> windsFrom20;
  for (int score = 1; score <= 60; ++score) {
    int windBefore = run.wind();
    run.jumped();
    run.fallBegins();
    size_t index = run.levelPlatforms(run.level() + 1).first;
    // The result is the wind row chosen by this landing, or empty when the landing leaves the wind
    // alone.
    std::optional<int> row = run.landed(index);
    EXPECT_EQ(run.state(), RunState::Landed);
    EXPECT_EQ(run.score(), score);
    EXPECT_EQ(run.level(), score + 1);
    // The run keeps five levels made above the one stood on.
    if (run.welded()) run.makeLevel(0);
    // After the first landing, for example, the player is on level 2 and the six starting levels
    // have become seven.
    EXPECT_EQ(run.highestLevel(), run.level() + PlayRun::kLevelsAhead) << score;

    if (score <= 6) {
      EXPECT_EQ(run.wind(), 0) << score;
    } else if (score <= 13) {
      EXPECT_EQ(run.wind(), -200) << score;
    } else if (score <= 19) {
      EXPECT_EQ(run.wind(), 200) << score;
    } else if (score % 3 != 0) {
      // Score 20 falls here, since 20 % 3 is 2: no row is drawn and the 200 from score 19 goes on
      // blowing.
      EXPECT_FALSE(row) << score;
      EXPECT_EQ(run.wind(), windBefore) << score;
    } else {
      // Reached at 21, 24 and so on up to 60, which is 14 draws. The check after the loop needs
      // all three winds among them, so it depends on the fixture's seed and on how many numbers
      // are drawn before.
      windsFrom20.insert(run.wind());
    }
    static const int kWindOfRow[3] = {0, -200, 200};
    if (row) {
      EXPECT_EQ(run.wind(), kWindOfRow[*row]) << score;
    }
  }
  // From 20 on the wind is drawn again every third landing, from all three.
  EXPECT_EQ(windsFrom20, (std::set<int>{0, -200, 200}));
}

TEST_F(RunTest, LevelsFollowTheModesLanesTravelAndEasing) {
  for (int mode : {1, 2, 3}) {
    // All 200 levels are made without a single landing, so what is checked here follows from the
    // level number and the mode, not from the score.
    PlayRun& run = start(mode, 200);
    const ModeRules& rules = run.rules();
    std::set<size_t> twoPlatformLevels;
    for (int n = 1; n <= 200; ++n) {
      // A half-open range of indices into platforms(): end is one past the level's last platform.
      auto [first, end] = run.levelPlatforms(n);
      ASSERT_LT(first, end) << n;
      for (size_t k = first; k < end; ++k) {
        const PlatformPlan& p = run.platforms()[k];
        std::string where = "mode " + std::to_string(mode) + " level " + std::to_string(n);
        EXPECT_EQ(p.level, n) << where;
        // The block starts between its turning points, which keep it clear of the end circles.
        EXPECT_GE(p.slide.from, p.slide.left) << where;
        EXPECT_LE(p.slide.from, p.slide.right) << where;
        // The lane reaches equally far to both sides of centreX, with laneX at one end. For
        // centreX 960 and laneX 300 the turning points lie 2 * 660 - 218 = 1102 apart.
        EXPECT_DOUBLE_EQ(p.slide.right - p.slide.left, std::fabs(2 * (p.centreX - p.laneX)) - 218) << where;
        // In a mode with clocks they sit on levels 1, 3, 6, 9 and so on.
        EXPECT_EQ(p.hasClock, rules.clocks && (n == 1 || n % 3 == 0)) << where;
        if (n == 1) {
          EXPECT_FALSE(p.slide.moving) << "level 1 stands until the run is shown";
          EXPECT_DOUBLE_EQ(p.slide.from, (p.slide.left + p.slide.right) / 2);
          continue;
        }
        EXPECT_TRUE(p.slide.moving) << where;
        // Levels 2 to 6 are linear, 7 to 13 quadratic and 14 to 19 quartic. From level 20 on the
        // easing is left unchecked.
        stage::Ease expected = n <= 6    ? stage::Ease::Linear
                               : n <= 13 ? stage::Ease::InOutQuad
                                         : stage::Ease::InOutQuart;
        if (n <= 19) {
          EXPECT_EQ(p.slide.easing, expected) << where;
        }
        if (end - first == 1) {
          EXPECT_EQ(p.centreX, 960) << where;
          // The mode's own lane limits hold up to level 13; from level 14 a single platform uses
          // 300 to 620 in every mode.
          int lo = n < 14 ? rules.lane4Min : 300, hi = n < 14 ? rules.lane4Max : 620;
          EXPECT_GE(p.laneX, lo) << where;
          EXPECT_LE(p.laneX, hi) << where;
          EXPECT_GE(p.slide.time, rules.travelMin) << where;
          EXPECT_LE(p.slide.time, rules.travelMax) << where;
        } else {
          EXPECT_GE(n, 14) << where;
          twoPlatformLevels.insert(n);
          // The first index is the left platform, and anything after it is held to the right one's
          // limits, so a third platform on a level would have to fit those too.
          bool left = k == first;
          EXPECT_EQ(p.centreX, left ? 615 : 1305) << where;
          EXPECT_GE(p.laneX, left ? 320 : 1010) << where;
          EXPECT_LE(p.laneX, left ? 370 : 1060) << where;
          EXPECT_GE(p.slide.time, rules.travelMin + 600) << where;
          EXPECT_LE(p.slide.time, rules.travelMax + 600) << where;
        }
      }
    }
    // Without this the two-platform branch could go unvisited and its checks would pass unnoticed.
    EXPECT_FALSE(twoPlatformLevels.empty()) << "mode " << mode;
  }
}

TEST_F(RunTest, TheSameSeedMakesTheSameClimb) {
  auto climb = [this] {
    // Seeding inside the lambda puts both climbs at the same point of the generator; otherwise the
    // second would carry on where the first stopped.
    rng_.seed(7);
    PlayRun& run = start(3, 80);
    // The values are copied out because the second climb destroys the first run. They are compared
    // exactly, with no tolerance.
    std::vector<double> out;
    for (const PlatformPlan& p : run.platforms()) {
      out.push_back(p.laneX);
      out.push_back(p.slide.from);
      out.push_back(p.slide.time);
      out.push_back(p.slide.towardR);
      out.push_back(static_cast<int>(p.slide.easing));
    }
    return out;
  };
  EXPECT_EQ(climb(), climb());
}

TEST_F(RunTest, TheCountdownEndsAtZeroAndClocksAddFiveSeconds) {
  PlayRun& run = start(2);
  // The countdown is in tenths of a second: 200 is 20 s, and a clock's five seconds add 50.
  EXPECT_EQ(run.timeLeft(), 200);
  run.clockPicked();
  EXPECT_EQ(run.timeLeft(), 250);
  run.setTimeLeft(2);
  // tick() takes off one tenth and returns true once nothing is left: 2 becomes 1, then 0.
  EXPECT_FALSE(run.tick());
  EXPECT_TRUE(run.tick());
  EXPECT_EQ(run.timeLeft(), 0);
}

TEST_F(RunTest, AReplayStartsTheNextRunFromLevelOne) {
  PlayRun& run = start(3);
  run.platform(0).clockTaken = true;
  for (int k = 0; k < 8; ++k) landOnce(run);
  ASSERT_EQ(run.score(), 8);
  ASSERT_EQ(run.wind(), -200);
  // platformNumber() counts from one while levelPlatforms() gives indices from zero. Levels below
  // 14 hold one platform each, so level 9 has index 8 and number 9.
  ASSERT_EQ(run.platformNumber(), run.levelPlatforms(9).first + 1);
  int highest = run.highestLevel();
  run.jumped();
  run.fallBegins();
  run.missed();
  run.gameOver();
  // gameOver() already puts the player back on level 1, while the score outlasts it and is cleared
  // only by the replay.
  EXPECT_EQ(run.level(), 1);
  EXPECT_EQ(run.platformNumber(), 1);
  EXPECT_EQ(run.score(), 8) << "the panel shows the score of the run";
  run.replayStarts();
  run.replayEnded();
  EXPECT_EQ(run.score(), 0);
  EXPECT_EQ(run.wind(), 0);
  // The platforms are kept for the next run, so a clock taken in the last one has to be made
  // available again.
  EXPECT_FALSE(run.platforms()[0].clockTaken);
  EXPECT_EQ(run.highestLevel(), highest) << "the levels made stay for the whole scene";
}

}  // namespace
}  // namespace updraft::test
