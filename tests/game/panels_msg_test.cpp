// The message banner: upper-cased text, the auto-hide fade with completeAuto, a fade cancelled by a
// new show, hide during a fade, and touches swallowed while shown.
#include "harness.h"
#include "panels/msg.h"
#include "shell/registry.h"

namespace updraft::test {
namespace {

// Drives the banner through the context's showMsg and hideMsg and reads the result back from
// msg::isShown and the text object. The clock moves only by advance(), so each test can look at
// the fade midway and again after its end. An auto-hide fade is still running 900 ms after the
// show and over by 1010 ms, and the times used below are picked around these two points.
class Banner : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    registry::loadModule(ctx(), "msg");
    // A fatal failure in SetUp makes googletest skip the test body, so no test calls an empty
    // hook.
    ASSERT_TRUE(ctx().showMsg && ctx().hideMsg);
  }
  double textAlpha() { return msg::text(ctx())->alpha; }
};

TEST_F(Banner, AutoHideFadesCallsBackThenHides) {
  int done = 0;
  MsgOptions o;
  o.text = "Upload successful";
  o.autoHide = true;
  o.completeAuto = [&] {
    ++done;
    EXPECT_TRUE(msg::isShown(ctx()));  // called before the banner hides
  };
  ctx().showMsg(o);
  EXPECT_TRUE(msg::isShown(ctx()));
  EXPECT_NE(findText("UPLOAD SUCCESSFUL"), nullptr) << "shown texts: " << shownTexts().size();
  advance(500);
  EXPECT_NEAR(textAlpha(), 0.85, 0.02);
  EXPECT_EQ(done, 0);
  advance(510);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(msg::isShown(ctx()));
  EXPECT_EQ(msg::text(ctx())->text(), "");
  // The alpha is put back once the fade is over, so the next message starts opaque.
  EXPECT_DOUBLE_EQ(textAlpha(), 1);
}

TEST_F(Banner, WithoutOptionsStaysUntilHidden) {
  ctx().showMsg({});
  advance(5000);
  EXPECT_TRUE(msg::isShown(ctx()));
  EXPECT_EQ(msg::text(ctx())->text(), "");
  ctx().hideMsg();
  EXPECT_FALSE(msg::isShown(ctx()));
}

TEST_F(Banner, ASecondShowCancelsTheFirstFade) {
  int first = 0, second = 0;
  ctx().showMsg({"Not connected", true, [&] { ++first; }});
  advance(400);
  ctx().showMsg({"Please wait...", false, [&] { ++second; }});
  // The first fade has run for 400 ms here, so the new show has to reset the alpha itself.
  EXPECT_DOUBLE_EQ(textAlpha(), 1);
  EXPECT_EQ(msg::text(ctx())->text(), "PLEASE WAIT...");
  // The first fade would have ended within 610 ms of the second show, so 2000 ms is ample to catch
  // a late callback.
  advance(2000);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(msg::isShown(ctx()));
}

TEST_F(Banner, HideDuringAFadeStillEndsTheFade) {
  int done = 0;
  ctx().showMsg({"Not connected", true, [&] { ++done; }});
  advance(300);
  ctx().hideMsg();
  EXPECT_FALSE(msg::isShown(ctx()));
  // 300 + 600 = 900 ms since the show: the banner is hidden but its fade has not ended.
  advance(600);
  EXPECT_EQ(done, 0);
  advance(110);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(msg::isShown(ctx()));
}

TEST_F(Banner, SwallowsTouchesWhileShownButNotKeys) {
  int touches = 0;
  auto below = stage::newRect(&app().stage(), 960, 540, 400, 400);
  below->setTouchHandler([&](const stage::TouchEvent&) {
    ++touches;
    return true;
  });
  below->toBack();
  // The banner has to lie above the rectangle, or it could not take the touch first.
  msg::group(ctx())->toFront();
  touch(960, 540);
  EXPECT_GT(touches, 0);  // hidden banner: the touch goes through
  touches = 0;
  MsgOptions wait;
  wait.text = "Please wait...";
  ctx().showMsg(wait);
  touch(960, 540);
  touch(10, 10);
  EXPECT_EQ(touches, 0);
  int keys = 0;
  app().input().addKeyListener([&](const stage::KeyEvent&) {
    ++keys;
    return false;
  });
  press("a");
  EXPECT_EQ(keys, 1);
}

}  // namespace
}  // namespace updraft::test
