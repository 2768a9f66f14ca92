// Speed and time mode: the clock from the first jump, pause, the return after a miss, time out, the
// clock pickups, replay, and time outs that fall into the steps a jump still has pending.
#include <filesystem>

#include "play_fixture.h"

namespace updraft::test {
namespace {

class TimedTest : public PlayTest {
 protected:
  void key(const std::string& k) {
    press(k);
    release(k);
  }
  // Standing on level 1 at position 1, welded to its block, with the clock reset.
  void expectCleanStart() {
    EXPECT_EQ(s().run().state(), RunState::Standing);
    EXPECT_EQ(s().run().level(), 1);
    EXPECT_EQ(s().run().platformNumber(), 1);
    EXPECT_TRUE(player().hasJoint());
    advance(50);
    EXPECT_NEAR(player().x, level(1)->block->x, 1e-6);
    EXPECT_NEAR(player().y, level(1)->lineY - 57 - 46.5, 1e-6);
    EXPECT_DOUBLE_EQ(s().parts().world->x, 0);
    EXPECT_DOUBLE_EQ(s().parts().world->y, 0);
    EXPECT_FALSE(s().parts().flash->isVisible);
    EXPECT_EQ(s().parts().clockText->text(), "20.00");
    EXPECT_EQ(s().run().timeLeft(), 200);
    EXPECT_FALSE(s().countdownRunning());
    EXPECT_TRUE(s().run().inPlay());
  }
  void replayAndWait() {
    key("right");
    advance(600);
  }
};

TEST_F(TimedTest, ClockStandsUntilTheFirstJumpThenTicksAndPauses) {
  enter(2);
  EXPECT_TRUE(s().parts().clockText->isVisible);
  EXPECT_EQ(s().parts().clockText->text(), "20.00");
  EXPECT_EQ(s().parts().failPanel.title->text(), "SPEED MODE");
  advance(5000);
  EXPECT_EQ(s().parts().clockText->text(), "20.00");
  EXPECT_EQ(s().run().timeLeft(), 200);
  missNext();
  advance(100);
  EXPECT_EQ(s().parts().clockText->text(), "19.90 s");
  advance(900);
  EXPECT_EQ(s().run().timeLeft(), 190);
  key("menu");  // pause: the clock stands
  advance(3000);
  EXPECT_EQ(s().run().timeLeft(), 190);
  key("right");
  advance(1000);
  EXPECT_EQ(s().run().timeLeft(), 180);
  EXPECT_EQ(s().parts().clockText->text(), "18.00 s");
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/speed_mid_run.png"));
}

TEST_F(TimedTest, MissedJumpReturnsToThePlatformOfAPair) {
  enter(2);
  // Climb until the player stands on a platform of a pair.
  for (int k = 0; k < 19; ++k) {
    int dong = s().run().level();
    if (s().anchorsOf(dong).size() == 2) break;
    landNext();
  }
  int dong = s().run().level();
  int i = s().run().platformNumber();
  ASSERT_GE(dong, 14);
  AnchorPtr stood = s().anchor(i - 1);
  ASSERT_NE(stood, nullptr);
  ASSERT_EQ(stood->level, dong);
  int score = s().run().score();
  int wind = s().run().wind();
  double worldY = s().parts().world->y;
  missNext();
  advance(1102 + 420);
  EXPECT_TRUE(s().parts().flash->isVisible);
  EXPECT_NEAR(player().x, stood->block->x, 1e-6);  // back on the same platform, centred
  advance(200);
  EXPECT_FALSE(s().parts().flash->isVisible);
  EXPECT_TRUE(s().run().canJump());
  EXPECT_NEAR(s().parts().world->y, worldY, 1e-6);  // the scroll of the failed jump is taken back
  EXPECT_EQ(s().run().level(), dong);
  EXPECT_EQ(s().run().platformNumber(), i);
  EXPECT_EQ(s().run().score(), score);
  EXPECT_EQ(s().run().wind(), wind);
  EXPECT_FALSE(s().parts().failPanel.shown());
  // The next landing still needs the level above.
  landNext();
  EXPECT_EQ(s().run().level(), dong + 1);
}

TEST_F(TimedTest, RunWithoutLandingEndsAfterTwentySecondsOfPlay) {
  levelData::setBest(ctx(), 4, 2);
  enter(2);
  missNext();
  double t0 = app().now();
  advance(19999);
  EXPECT_FALSE(s().parts().failPanel.shown());
  advance(1);
  EXPECT_DOUBLE_EQ(app().now() - t0, 20000);
  EXPECT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().failPanel.title->text(), "TIME OUT");
  EXPECT_EQ(s().parts().failPanel.score->text(), "0");
  EXPECT_EQ(s().parts().failPanel.best->text(), "BEST 4");
  EXPECT_EQ(s().parts().clockText->text(), "00.00 s");
  EXPECT_NE(lastSound().find("timeout"), std::string::npos);
  advance(300);
  EXPECT_TRUE(screenshot("/tmp/play_shots/speed_time_out.png"));
  replayAndWait();
  expectCleanStart();
  EXPECT_EQ(s().parts().failPanel.title->text(), "TIME OUT");  // set again at the next game over
}

TEST_F(TimedTest, TimeOutInTheTenMillisecondsBeforeAWeld) {
  enter(2);
  auto next = level(2);
  hold(*next, player().x + 400);
  double px = player().x;
  jumpKey();           // the countdown ticks at 100, 200, ... ms after the press
  s().setTimeLeft(6);  // the sixth tick, 600 ms after the press, is the time out
  advance(594);
  next->block->x = px;  // slides in under the falling player: the landing comes at 595
  advance(1);
  ASSERT_EQ(s().run().score(), 1);
  ASSERT_FALSE(s().run().canJump());  // landed, the weld still pending
  advance(5);
  ASSERT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().failPanel.title->text(), "TIME OUT");
  advance(100);
  // The pending weld never acted: the player stays on level 1, welded there.
  EXPECT_EQ(s().run().level(), 1);
  EXPECT_NEAR(player().x, level(1)->block->x, 1e-6);
  EXPECT_FALSE(s().run().canJump());
  replayAndWait();
  expectCleanStart();
  landNext();
  EXPECT_EQ(s().run().level(), 2);
}

TEST_F(TimedTest, TimeOutDuringAFallEffect) {
  for (int mode : {2, 3}) {
    enter(mode);
    missNext();
    s().setTimeLeft(12);  // the twelfth tick, 1200 ms after the press, comes in the shake
    advance(1150);
    ASSERT_TRUE(s().parts().flash->isVisible || s().parts().world->x != 0);  // the fall effect runs
    advance(50);
    ASSERT_TRUE(s().parts().failPanel.shown());
    EXPECT_DOUBLE_EQ(s().parts().world->x, 0);
    double worldY = s().parts().world->y;
    advance(1000);                                   // past the end of the shake and the 200 ms return
    EXPECT_DOUBLE_EQ(s().parts().world->y, worldY);  // no return to the last platform acted
    EXPECT_TRUE(s().parts().failPanel.shown());
    EXPECT_FALSE(s().run().canJump());
    replayAndWait();
    expectCleanStart();
    landNext();  // the physics rested during the shake that the time out cut short: it lands again
    EXPECT_EQ(s().run().level(), 2);
    EXPECT_EQ(s().run().score(), 1);
    key("left");  // no panel now: nothing
    app().scenes().gotoScene("menu");
    advance(50);
  }
}

TEST_F(TimedTest, ClockPickupAddsFiveSecondsOnce) {
  enter(3);
  EXPECT_EQ(s().parts().failPanel.title->text(), "TIME MODE");
  ASSERT_FALSE(s().clocks().empty());
  auto clock = s().clocks().front();
  EXPECT_DOUBLE_EQ(clock->x, 960);
  EXPECT_DOUBLE_EQ(clock->y, 630);
  hold(*level(1), 960);
  hold(*level(2), 200);
  advance(20);
  jumpKey();
  s().setTimeLeft(12);  // 1.2 s left
  advance(60);
  EXPECT_FALSE(clock->isVisible);
  EXPECT_EQ(playedCount("clock."), 1);
  advance(40);
  EXPECT_EQ(s().run().timeLeft(), 61);
  EXPECT_EQ(s().parts().clockText->text(), "06.10 s");
  // Back on the platform after the miss, a jump through the taken clock does nothing.
  advance(1700);
  ASSERT_TRUE(s().run().canJump());
  s().setTimeLeft(250);
  jumpKey();
  advance(100);
  EXPECT_EQ(playedCount("clock."), 1);
  EXPECT_EQ(s().run().timeLeft(), 249);  // 25.0 s, one tick later 24.9 s
  EXPECT_EQ(s().parts().clockText->text(), "24.90 s");
  advance(300);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/time_mid_run.png"));
}

TEST_F(TimedTest, ClocksHangOverEveryThirdLevelAndComeBackAtReplay) {
  enter(3);
  for (int k = 0; k < 40; ++k) s().addLevel();
  int pairLevels = 0;
  for (int n = 1; n <= s().run().highestLevel(); ++n) {
    int platforms = 0, clocks = 0;
    for (auto& p : s().platforms()) {
      if (p.level != n) continue;
      ++platforms;
      clocks += p.hasClock;
      // Time mode's single platforms below level 14 are the shorter ones.
      if (n >= 2 && n < 14) EXPECT_GE(std::min(p.laneX, 2 * p.centreX - p.laneX), 640) << "level " << n;
    }
    if (n == 1 || n % 3 == 0) EXPECT_EQ(clocks, platforms) << "level " << n;
    else EXPECT_EQ(clocks, 0) << "level " << n;
    if (n % 3 == 0 && platforms == 2) ++pairLevels;
  }
  EXPECT_GT(pairLevels, 0);
  // The built clocks hang 250 above their level's line.
  std::vector<double> clockYs;
  for (auto& a : s().anchors())
    if (a->level == 1 || a->level % 3 == 0) clockYs.push_back(a->lineY - 250);
  ASSERT_EQ(s().clocks().size(), clockYs.size());
  for (size_t k = 0; k < clockYs.size(); ++k) EXPECT_DOUBLE_EQ(s().clocks()[k]->y, clockYs[k]);
  for (auto& c : s().clocks()) c->isVisible = false;
  missNext();
  advance(25000);
  ASSERT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().failPanel.title->text(), "TIME OUT");
  advance(300);
  EXPECT_TRUE(screenshot("/tmp/play_shots/time_time_out.png"));
  replayAndWait();
  for (auto& c : s().clocks()) EXPECT_TRUE(c->isVisible);
  for (auto& p : s().platforms()) EXPECT_FALSE(p.clockTaken);
  expectCleanStart();
}

TEST_F(TimedTest, GoodPlayerScoresInSpeedMode) {
  enter(2);
  AutoPlayer bot(s());
  bot.playUntil([&] { return s().parts().failPanel.shown(); }, 30000, okPress());
  EXPECT_TRUE(s().parts().failPanel.shown());
  EXPECT_GT(s().run().score(), 10);
  EXPECT_EQ(levelData::getBest(ctx(), 2), s().run().score());
}

}  // namespace
}  // namespace updraft::test
