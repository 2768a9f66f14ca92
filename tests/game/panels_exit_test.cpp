// The exit confirmation (keys after 300 ms, the starting position counting as no, left/right
// toggling, yes ending the app, no by touch) and the key-configuration prompt (5 to 1 in 600 ms
// steps, onComplete at 3000 ms, cancel by hideConf, untouched by a scene change).
#include "panels/control.h"
#include "panels_fixture.h"
#include "text/libBmf.h"

namespace updraft::test {
namespace {

class ExitQuestion : public PanelsTest {
 protected:
  int shows = 0, hides = 0;
  // Waits out the key delay and then clears the log, so clicks() counts only what the test itself
  // causes.
  void open() {
    control::Options o;
    o.onShow = [this] { ++shows; };
    o.onHide = [this] { ++hides; };
    control::showExit(ctx(), o);
    advance(300);
    app().audio().clearLog();
  }
  // Either sign is enough: a quit that was requested or one already under way.
  bool quit() { return app().device().quitRequested() || app().quitting(); }
};

TEST_F(ExitQuestion, OpensWithTheHighlightHiddenOnNo) {
  open();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(control::exitShown(ctx()));
  // Position 0 means that nothing has been chosen yet. The highlight already sits on the no button
  // but is not drawn.
  EXPECT_EQ(control::exitPosition(ctx()), 0);
  EXPECT_FALSE(control::exitHighlightShown(ctx()));
  EXPECT_DOUBLE_EQ(control::exitHighlight(ctx())->x, control::noButton(ctx())->x);
  EXPECT_LT(control::yesButton(ctx())->x, control::noButton(ctx())->x);
}

TEST_F(ExitQuestion, OkAtOnceClosesWithoutLeaving) {
  open();
  tapKey("center");
  EXPECT_FALSE(quit());
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(clicks(), 1);
  EXPECT_FALSE(control::listening(ctx()));
}

TEST_F(ExitQuestion, KeySequences) {
  struct Case {
    std::vector<std::string> keys;
    bool quits;
    int position;  // before the OK
  };
  // Left and right do the same: from 0 or 2 they go to 1 (yes), and from 1 to 2 (no). The last
  // case runs 0, 1, 2, 1, so its OK quits.
  const std::vector<Case> cases = {
      {{"right", "center"}, true, 1},
      {{"left", "center"}, true, 1},
      {{"right", "right", "center"}, false, 2},
      {{"right", "left", "left", "center"}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    // A fresh app per case: quitting cannot be undone.
    TearDown();
    SetUp();
    // Only the app is new; the fixture object lives through the whole loop, so its counters must
    // be reset by hand.
    shows = hides = 0;
    open();
    // The last key, the OK, is held back so that the position can be checked before it acts.
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) tapKey(c.keys[i]);
    EXPECT_EQ(control::exitPosition(ctx()), c.position);
    EXPECT_TRUE(control::exitHighlightShown(ctx()));
    tapKey(c.keys.back());
    EXPECT_EQ(quit(), c.quits);
    // Yes leaves the question on screen and does not call onHide; no closes it and calls onHide
    // once.
    EXPECT_EQ(control::exitShown(ctx()), c.quits);
    EXPECT_EQ(hides, c.quits ? 0 : 1);
  }
}

TEST_F(ExitQuestion, UpAndDownOnlyShowTheHighlight) {
  open();
  tapKey("up");
  EXPECT_TRUE(control::exitHighlightShown(ctx()));
  EXPECT_EQ(control::exitPosition(ctx()), 0);
  tapKey("down");
  EXPECT_EQ(control::exitPosition(ctx()), 0);
  // Showing the highlight does not move the position and makes no click.
  EXPECT_EQ(clicks(), 0);
  EXPECT_TRUE(control::exitShown(ctx()));
}

TEST_F(ExitQuestion, KeysBeforeTheDelayAreIgnored) {
  // Opened directly, because open() would wait until the keys work.
  control::showExit(ctx());
  advance(200);
  tapKey("right");
  tapKey("center");
  EXPECT_FALSE(quit());
  EXPECT_TRUE(control::exitShown(ctx()));
  EXPECT_FALSE(control::exitHighlightShown(ctx()));
}

TEST_F(ExitQuestion, TouchNoCallsOnHideOnceAndClicks) {
  open();
  touchObject(*control::noButton(ctx()));
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(clicks(), 1);
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_FALSE(control::listening(ctx()));
  EXPECT_FALSE(quit());
  tapKey("right");
  tapKey("center");
  EXPECT_FALSE(quit()) << "keys no longer reach the closed question";
}

TEST_F(ExitQuestion, TouchYesEndsTheApp) {
  open();
  touchObject(*control::yesButton(ctx()));
  EXPECT_TRUE(quit());
}

TEST_F(ExitQuestion, HideExitReplacesOnHide) {
  open();
  int other = 0;
  control::Options o;
  o.onHide = [&] { ++other; };
  // The handler passed here runs instead of the one stored by open(), not in addition to it.
  control::hideExit(ctx(), o);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_FALSE(control::listening(ctx()));
}

TEST_F(ExitQuestion, TouchesBelowAreSwallowed) {
  open();
  touch(50, 50);
  // A count of 0 means the open question kept the touch from the scene underneath.
  EXPECT_EQ(TargetScene::touches, 0);
}

TEST_F(ExitQuestion, Screenshot) {
  open();
  // Brings the highlight out on the yes button for the picture.
  tapKey("right");
  ASSERT_TRUE(screenshot("/tmp/panels_exit.png"));
}

class KeyPrompt : public PanelsTest {
 protected:
  int shows = 0, hides = 0, completes = 0;
  // The counters belong to the fixture, so prompts opened one after another in a test add to the
  // same totals.
  control::ConfOptions counting() {
    control::ConfOptions o;
    o.onShow = [this] { ++shows; };
    o.onHide = [this] { ++hides; };
    o.onComplete = [this] {
      ++completes;
      EXPECT_FALSE(control::confShown(ctx())) << "the prompt is hidden before onComplete";
    };
    return o;
  }
  std::string shownCount() { return control::confText(ctx())->text(); }
};

TEST_F(KeyPrompt, CountsFiveToOneAndCompletesAt3000ms) {
  EXPECT_FALSE(control::confCounting(ctx()));
  control::showConf(ctx(), counting());
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(control::confCounting(ctx()));
  EXPECT_TRUE(control::confShown(ctx()));
  for (int n = 5; n >= 1; --n) {
    EXPECT_EQ(shownCount(), std::to_string(n));
    EXPECT_NE(findText(std::to_string(n)), nullptr);
    advance(599);
    EXPECT_EQ(shownCount(), std::to_string(n)) << "still " << n << " just before the step";
    EXPECT_TRUE(control::confCounting(ctx()));
    EXPECT_EQ(completes, 0);
    // This completes the 600 ms step. The passes end at 600, 1200, 1800, 2400 and 3000 ms, and the
    // last one completes the prompt instead of showing 0.
    advance(1);
  }
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(control::confCounting(ctx()));
  EXPECT_FALSE(control::confShown(ctx()));
  // Running to the end calls onComplete alone; onHide belongs to a cancelled prompt.
  EXPECT_EQ(hides, 0);
  advance(3000);
  EXPECT_EQ(completes, 1);
}

TEST_F(KeyPrompt, HideConfCancels) {
  control::showConf(ctx(), counting());
  // The text is 5 until 600 ms and 4 until 1200 ms, so at 1300 ms it reads 3.
  advance(1300);
  EXPECT_EQ(shownCount(), "3");
  int other = 0;
  control::ConfOptions o;
  o.onHide = [&] { ++other; };
  control::hideConf(ctx(), o);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(control::confCounting(ctx()));
  EXPECT_FALSE(control::confShown(ctx()));
  // Goes well past the 3000 ms mark: a count still running would change the text or complete.
  advance(5000);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(shownCount(), "3");
  // Closed: nothing happens.
  control::hideConf(ctx(), o);
  EXPECT_EQ(other, 1);
}

TEST_F(KeyPrompt, HideConfWithTheStoredOnHide) {
  control::showConf(ctx(), counting());
  advance(100);
  // Without options, the onHide given to showConf is the one that runs.
  control::hideConf(ctx());
  EXPECT_EQ(hides, 1);
}

TEST_F(KeyPrompt, ASceneChangeDuringTheCountDoesNotStopIt) {
  control::showConf(ctx(), counting());
  advance(700);
  app().scenes().gotoScene("blank2");  // the left scene's own timers are cancelled
  // 700 and 2300 ms make exactly 3000, so the change of scene neither stops nor delays the count.
  advance(2300);
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(control::confCounting(ctx()));
}

TEST_F(KeyPrompt, CanBeOpenedAgainAfterCompleting) {
  control::showConf(ctx(), counting());
  advance(3000);
  control::showConf(ctx(), counting());
  // The second prompt starts again from 5 and needs its own full 3000 ms.
  EXPECT_EQ(shownCount(), "5");
  advance(3000);
  EXPECT_EQ(completes, 2);
}

TEST_F(KeyPrompt, Screenshot) {
  control::showConf(ctx());
  // One step in, the picture shows the 4.
  advance(600);
  ASSERT_TRUE(screenshot("/tmp/panels_prompt.png"));
}

}  // namespace
}  // namespace updraft::test
