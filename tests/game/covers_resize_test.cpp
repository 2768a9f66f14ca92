// Covers after the window changed its shape: the pause, exit and prompt dims, the banner's shade,
// the game-over veil and the keyboard's veil each cover the whole window, a click anywhere on the
// window's edges reaches nothing below them, and the paused run is still there after the resume.
#include <filesystem>

#include "panels/control.h"
#include "play_fixture.h"
#include "panels/msg.h"
#include "panels/keyboard.h"

namespace updraft::test {
namespace {

struct WindowSize {
  int width, height;
};

class CoversTest : public PlayTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void key(const std::string& k) {
    press(k);
    release(k);
  }
  // The cover of a panel's group: its child named "cover".
  static const stage::DisplayObject* coverIn(const stage::Group& g) {
    for (auto& c : g.children())
      if (c->name == "cover") return c.get();
    return nullptr;
  }
  // The cover is drawn (it and every group above it shown) and spans the whole window.
  void expectCoversWindow(const stage::DisplayObject* cover, const std::string& what) {
    ASSERT_NE(cover, nullptr) << what;
    for (const stage::DisplayObject* o = cover; o; o = o->parent())
      EXPECT_TRUE(o->isVisible && o->alpha > 0) << what << ": " << o->name << " hides the cover";
    stage::VisibleArea v = app().visibleArea();
    stage::Bounds b = cover->contentBounds();
    EXPECT_LE(b.xMin, v.originX) << what;
    EXPECT_LE(b.yMin, v.originY) << what;
    EXPECT_GE(b.xMax, v.originX + v.width) << what;
    EXPECT_GE(b.yMax, v.originY + v.height) << what;
  }
  // Clicks all along the window's four edges, the letterbox strips included.
  void clickAlongTheEdges() {
    stage::VisibleArea v = app().visibleArea();
    for (double f = 0.001; f < 1; f += 0.083) {
      for (auto [fx, fy] : {std::pair{f, 0.001}, {f, 0.999}, {0.001, f}, {0.999, f}})
        touch(v.originX + fx * v.width, v.originY + fy * v.height);
    }
  }
};

TEST_P(CoversTest, EveryCoverFillsTheResizedWindowAndTakesEveryClick) {
  const WindowSize size = GetParam();
  enter(1);
  app().resizeWindow(size.width, size.height);
  advance(20);
  const int jumps = playedCount("jump");

  // Paused: clicks on the edges reach neither the background (a jump) nor anything else.
  key("menu");
  ASSERT_TRUE(control::pauseShown(ctx()));
  expectCoversWindow(coverIn(*control::pauseGroup(ctx())), "pause");
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(
      screenshot("/tmp/play_shots/paused_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png"));
  clickAlongTheEdges();
  EXPECT_EQ(playedCount("jump"), jumps);
  EXPECT_EQ(s().run().state(), RunState::Paused);
  EXPECT_TRUE(control::pauseShown(ctx()));
  advance(300);
  key("right");
  advance(400);
  EXPECT_TRUE(s().run().inPlay()) << "the paused run goes on";
  EXPECT_TRUE(s().run().canJump());
  EXPECT_EQ(s().run().score(), 0);

  // The banner's shade.
  ctx().message({"Please wait...", false, {}});
  ASSERT_TRUE(msg::isShown(ctx()));
  expectCoversWindow(coverIn(*msg::group(ctx())), "banner");
  clickAlongTheEdges();
  EXPECT_EQ(playedCount("jump"), jumps);
  ctx().unmessage();

  // The game-over veil, then the keyboard's veil above it.
  missNext();
  advance(1600);
  ASSERT_TRUE(s().parts().failPanel.shown());
  expectCoversWindow(s().parts().failPanel.veil.get(), "game over");
  key("down");  // upload
  key("center");
  advance(500);
  ASSERT_TRUE(keyboard::isShown(ctx()));
  expectCoversWindow(keyboard::veil(ctx()).get(), "keyboard");
  clickAlongTheEdges();
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  EXPECT_TRUE(keyboard::isShown(ctx()));
  key("escape");
  advance(800);  // slid out, and the run takes keys again

  // Over the menu: the exit question and the key-configuration prompt.
  key("left");
  ASSERT_EQ(app().scenes().current(), "menu");
  advance(1500);
  control::showExit(ctx());
  expectCoversWindow(coverIn(*control::exitGroup(ctx())), "exit question");
  clickAlongTheEdges();
  EXPECT_TRUE(control::exitShown(ctx()));
  EXPECT_FALSE(app().quitting());
  control::hideExit(ctx());
  control::showConf(ctx());
  expectCoversWindow(coverIn(*control::confGroup(ctx())), "prompt");
  clickAlongTheEdges();
  EXPECT_TRUE(control::confShown(ctx()));
  control::hideConf(ctx());
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, CoversTest,
                         ::testing::Values(WindowSize{1280, 1000}, WindowSize{900, 900}, WindowSize{2560, 1080}),
                         [](const ::testing::TestParamInfo<WindowSize>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
}  // namespace updraft::test
