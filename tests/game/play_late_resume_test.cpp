// A pause resumed shortly before the run ends (in the last part of the fall shake in classic mode,
// or with 0.3 s or less on the clock in the timed modes): the keys still come back, so the
// game-over panel answers OK, LEFT and RIGHT, and the next run jumps.
#include "panels/control.h"
#include "play_fixture.h"

namespace updraft::test {
namespace {

enum class Choice { Ok, Left, Right };

struct LateResume {
  int mode;
  double msBeforeEnd;
  Choice choice;
};

std::string name(const ::testing::TestParamInfo<LateResume>& info) {
  const char* choices[] = {"Ok", "Left", "Right"};
  return "Mode" + std::to_string(info.param.mode) + "_" + std::to_string(static_cast<int>(info.param.msBeforeEnd)) +
         "msBefore_" + choices[static_cast<int>(info.param.choice)];
}

class LateResumeTest : public PlayTest, public ::testing::WithParamInterface<LateResume> {
 protected:
  void key(const std::string& k) {
    press(k);
    release(k);
  }
  // Starts a run that ends on its own: a missed jump in classic mode; in the timed modes a missed
  // jump with the clock set to run out `endMs` after the press.
  void startEndingRun(double endMs) {
    missNext();
    if (s().run().rules().timed) s().setTimeLeft(static_cast<int>(endMs / 100));
  }
  // Milliseconds from a missed jump to the game over in classic mode, measured on a run of its own.
  double classicEndMs() {
    missNext();
    double t = 0;
    while (s().run().state() != RunState::GameOver && t < 5000) {
      advance(1);
      t += 1;
    }
    return t;
  }
};

TEST_P(LateResumeTest, KeysComeBackAfterAResumeJustBeforeTheEnd) {
  const LateResume c = GetParam();
  enter(c.mode);
  double endMs = 1000;  // timed modes: the clock runs out 1 s after the press
  if (c.mode == 1) {
    endMs = classicEndMs();
    ASSERT_EQ(s().run().state(), RunState::GameOver);
    ASSERT_GT(endMs, c.msBeforeEnd + 100);
    app().scenes().gotoScene("menu");
    advance(100);
    enter(c.mode);
  }

  startEndingRun(endMs);
  advance(endMs - c.msBeforeEnd);
  ASSERT_NE(s().run().state(), RunState::GameOver);
  key("menu");  // pause
  ASSERT_TRUE(control::pauseShown(ctx()));
  advance(300);  // the panel takes keys
  key("right");  // resume
  ASSERT_FALSE(control::pauseShown(ctx()));
  advance(c.msBeforeEnd - 1);
  EXPECT_NE(s().run().state(), RunState::GameOver) << "the pause held the run";
  advance(1);
  ASSERT_EQ(s().run().state(), RunState::GameOver);
  advance(400);  // the panel's buttons have flown in
  EXPECT_TRUE(s().keysListening());

  switch (c.choice) {
    case Choice::Left:
      key("left");
      EXPECT_EQ(app().scenes().current(), "menu");
      return;
    case Choice::Ok:
      key("up");
      key("up");  // menu, then replay
      EXPECT_EQ(s().parts().failPanel.chosen, 2);
      key("center");
      break;
    case Choice::Right: key("right"); break;
  }
  EXPECT_EQ(s().run().state(), RunState::Replaying);
  advance(600);  // the world is back
  ASSERT_TRUE(s().run().inPlay());
  int jumps = playedCount("jump");
  key("up");
  EXPECT_EQ(playedCount("jump"), jumps + 1) << "the next run takes the jump";
  EXPECT_FALSE(s().run().canJump());
}

std::vector<LateResume> cases() {
  std::vector<LateResume> all;
  for (int mode : {1, 2, 3})
    for (double ms : {100.0, 250.0, 299.0})
      for (Choice c : {Choice::Ok, Choice::Left, Choice::Right}) all.push_back({mode, ms, c});
  return all;
}

INSTANTIATE_TEST_SUITE_P(PlayModes, LateResumeTest, ::testing::ValuesIn(cases()), name);

}  // namespace
}  // namespace updraft::test
