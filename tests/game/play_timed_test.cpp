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
    EXPECT_FALSE(player().isFly);
    EXPECT_FALSE(player().falling);
    EXPECT_EQ(player().dong, 1);
    EXPECT_EQ(player().i, 1);
    EXPECT_TRUE(player().hasJoint());
    advance(50);
    EXPECT_NEAR(player().x, level(1)->heart->x, 1e-6);
    EXPECT_NEAR(player().y, level(1)->lineY - 57 - 46.5, 1e-6);
    EXPECT_DOUBLE_EQ(s().gObj->x, 0);
    EXPECT_DOUBLE_EQ(s().gObj->y, 0);
    EXPECT_FALSE(s().over->isVisible);
    EXPECT_EQ(s().timecount->text(), "20.00");
    EXPECT_EQ(s().timeCount(), 200);
    EXPECT_FALSE(s().countdownRunning());
    EXPECT_EQ(s().state(), PlayScene::State::Playing);
  }
  void replayAndWait() {
    key("right");
    advance(600);
  }
};

TEST_F(TimedTest, ClockStandsUntilTheFirstJumpThenTicksAndPauses) {
  enter(2);
  EXPECT_TRUE(s().timecount->isVisible);
  EXPECT_EQ(s().timecount->text(), "20.00");
  EXPECT_EQ(s().gFail.title->text(), "SPEED MODE");
  advance(5000);
  EXPECT_EQ(s().timecount->text(), "20.00");
  EXPECT_EQ(s().timeCount(), 200);
  missNext();
  advance(100);
  EXPECT_EQ(s().timecount->text(), "19.90 s");
  advance(900);
  EXPECT_EQ(s().timeCount(), 190);
  key("menu");  // pause: the clock stands
  advance(3000);
  EXPECT_EQ(s().timeCount(), 190);
  key("right");
  advance(1000);
  EXPECT_EQ(s().timeCount(), 180);
  EXPECT_EQ(s().timecount->text(), "18.00 s");
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/speed_mid_run.png"));
}

TEST_F(TimedTest, MissedJumpReturnsToThePlatformOfAPair) {
  enter(2);
  // Climb until the player stands on a platform of a pair.
  for (int k = 0; k < 19; ++k) {
    int dong = player().dong;
    if (s().anchorsOf(dong).size() == 2) break;
    landNext();
  }
  int dong = player().dong;
  int i = player().i;
  ASSERT_GE(dong, 14);
  AnchorPtr stood = s().anchor(i - 1);
  ASSERT_NE(stood, nullptr);
  ASSERT_EQ(stood->dong, dong);
  int score = s().scoreCount();
  int wind = s().hx;
  double worldY = s().gObj->y;
  missNext();
  advance(1102 + 420);
  EXPECT_TRUE(s().over->isVisible);
  EXPECT_NEAR(player().x, stood->heart->x, 1e-6);  // back on the same platform, centred
  advance(200);
  EXPECT_FALSE(s().over->isVisible);
  EXPECT_FALSE(player().isFly);
  EXPECT_NEAR(s().gObj->y, worldY, 1e-6);  // the scroll of the failed jump is taken back
  EXPECT_EQ(player().dong, dong);
  EXPECT_EQ(player().i, i);
  EXPECT_EQ(s().scoreCount(), score);
  EXPECT_EQ(s().hx, wind);
  EXPECT_FALSE(s().gFail.shown());
  // The next landing still needs the level above.
  landNext();
  EXPECT_EQ(player().dong, dong + 1);
}

TEST_F(TimedTest, RunWithoutLandingEndsAfterTwentySecondsOfPlay) {
  levelData::setBest(4, 2);
  enter(2);
  missNext();
  double t0 = app().now();
  advance(19999);
  EXPECT_FALSE(s().gFail.shown());
  advance(1);
  EXPECT_DOUBLE_EQ(app().now() - t0, 20000);
  EXPECT_TRUE(s().gFail.shown());
  EXPECT_EQ(s().gFail.title->text(), "TIME OUT");
  EXPECT_EQ(s().gFail.score->text(), "0");
  EXPECT_EQ(s().gFail.best->text(), "BEST 4");
  EXPECT_EQ(s().timecount->text(), "00.00 s");
  EXPECT_NE(lastSound().find("timeout"), std::string::npos);
  advance(300);
  EXPECT_TRUE(screenshot("/tmp/play_shots/speed_time_out.png"));
  replayAndWait();
  expectCleanStart();
  EXPECT_EQ(s().gFail.title->text(), "TIME OUT");  // set again at the next game over
}

TEST_F(TimedTest, TimeOutInTheTenMillisecondsBeforeAWeld) {
  enter(2);
  auto next = level(2);
  hold(*next, player().x + 400);
  double px = player().x;
  jumpKey();  // the countdown ticks at 100, 200, ... ms after the press
  s().setTimeCount(6);  // the sixth tick, 600 ms after the press, is the time out
  advance(594);
  next->heart->x = px;  // slides in under the falling player: the landing comes at 595
  advance(1);
  ASSERT_EQ(s().scoreCount(), 1);
  ASSERT_TRUE(player().isFly);  // landed, the weld still pending
  advance(5);
  ASSERT_TRUE(s().gFail.shown());
  EXPECT_EQ(s().gFail.title->text(), "TIME OUT");
  advance(100);
  // The pending weld never acted: the player stays on level 1, welded there.
  EXPECT_EQ(player().dong, 1);
  EXPECT_NEAR(player().x, level(1)->heart->x, 1e-6);
  EXPECT_TRUE(player().isFly);
  replayAndWait();
  expectCleanStart();
  landNext();
  EXPECT_EQ(player().dong, 2);
}

TEST_F(TimedTest, TimeOutDuringAFallEffect) {
  for (int mode : {2, 3}) {
    enter(mode);
    missNext();
    s().setTimeCount(12);  // the twelfth tick, 1200 ms after the press, comes in the shake
    advance(1150);
    ASSERT_TRUE(s().over->isVisible || s().gObj->x != 0);  // the fall effect runs
    advance(50);
    ASSERT_TRUE(s().gFail.shown());
    EXPECT_DOUBLE_EQ(s().gObj->x, 0);
    double worldY = s().gObj->y;
    advance(1000);  // past the end of the shake and the 200 ms return
    EXPECT_DOUBLE_EQ(s().gObj->y, worldY);  // no return to the last platform acted
    EXPECT_TRUE(s().gFail.shown());
    EXPECT_TRUE(player().isFly);
    replayAndWait();
    expectCleanStart();
    key("left");  // no panel now: nothing
    app().scenes().gotoScene("menu");
    advance(50);
  }
}

TEST_F(TimedTest, ClockPickupAddsFiveSecondsOnce) {
  enter(3);
  EXPECT_EQ(s().gFail.title->text(), "TIME MODE");
  ASSERT_FALSE(s().clocks().empty());
  auto clock = s().clocks().front();
  EXPECT_DOUBLE_EQ(clock->x, 960);
  EXPECT_DOUBLE_EQ(clock->y, 630);
  hold(*level(1), 960);
  hold(*level(2), 200);
  advance(20);
  jumpKey();
  s().setTimeCount(12);  // 1.2 s left
  advance(60);
  EXPECT_FALSE(clock->isVisible);
  EXPECT_EQ(playedCount("clock."), 1);
  advance(40);
  EXPECT_EQ(s().timeCount(), 61);
  EXPECT_EQ(s().timecount->text(), "06.10 s");
  // Back on the platform after the miss, a jump through the taken clock does nothing.
  advance(1700);
  ASSERT_FALSE(player().isFly);
  s().setTimeCount(250);
  jumpKey();
  advance(100);
  EXPECT_EQ(playedCount("clock."), 1);
  EXPECT_EQ(s().timeCount(), 249);  // 25.0 s, one tick later 24.9 s
  EXPECT_EQ(s().timecount->text(), "24.90 s");
  advance(300);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/time_mid_run.png"));
}

TEST_F(TimedTest, ClocksHangOverEveryThirdLevelAndComeBackAtReplay) {
  enter(3);
  for (int k = 0; k < 40; ++k) s().createAnchor();
  int pairLevels = 0;
  for (int n = 1; n <= s().madDong; ++n) {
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
    if (a->dong == 1 || a->dong % 3 == 0) clockYs.push_back(a->lineY - 250);
  ASSERT_EQ(s().clocks().size(), clockYs.size());
  for (size_t k = 0; k < clockYs.size(); ++k) EXPECT_DOUBLE_EQ(s().clocks()[k]->y, clockYs[k]);
  for (auto& c : s().clocks()) c->isVisible = false;
  missNext();
  advance(25000);
  ASSERT_TRUE(s().gFail.shown());
  EXPECT_EQ(s().gFail.title->text(), "TIME OUT");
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
  bot.playUntil([&] { return s().gFail.shown(); }, 30000, okPress());
  EXPECT_TRUE(s().gFail.shown());
  EXPECT_GT(s().scoreCount(), 10);
  EXPECT_EQ(levelData::getBest(2), s().scoreCount());
}

}  // namespace
}  // namespace updraft::test
