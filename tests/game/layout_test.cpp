// Layout faults a player would see, measured on the real screens: the typed name inside the
// keyboard's text box with a margin, the clock's right edge standing still as its text changes
// form, the world showing only through the play frame's window, and every full-screen cover of
// the play scene covering the whole visible area on a screen wider than the content.
#include "panels/control.h"
#include "play_fixture.h"
#include "panels/msg.h"
#include "panels/keyboard.h"

namespace updraft::test {
namespace {

class LayoutTest : public PlayTest {};

TEST_F(LayoutTest, TypedNameStandsInsideTheTextBoxWithAMargin) {
  keyboard::show(ctx());
  advance(500);
  auto typed = keyboard::textObject(ctx());
  ASSERT_NE(typed, nullptr);
  const stage::Bounds box = typed->parent()->maskContentBounds();  // the text box's rectangle
  // Tall letters, the tail of Q, and a name long enough to run past the box (it is cut there).
  for (const std::string name : {"HQ", "QUICK JOLLY WIZARD", "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"}) {
    SCOPED_TRACE(name);
    typed->setText(name);
    const stage::Bounds t = typed->contentBounds();
    EXPECT_GE(t.xMin - box.xMin, 18) << "too near the box's left edge";
    EXPECT_GE(t.yMin - box.yMin, 12) << "too near the box's top edge";
    EXPECT_GE(box.yMax - t.yMax, 12) << "too near the box's bottom edge";
  }
}

TEST_F(LayoutTest, ClockRightEdgeStaysPutAsItsTextChangesForm) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    enter(mode);
    auto rightEdge = [this] {
      double x = -1e9;
      for (const auto& e : s().parts().clockText->letter())
        if (dynamic_cast<const stage::Image*>(e.get())) x = std::max(x, e->contentBounds().xMax);
      return x;
    };
    ASSERT_EQ(s().parts().clockText->text(), "20.00");
    const double start = rightEdge();
    jumpKey();
    advance(150);
    ASSERT_EQ(s().parts().clockText->text(), "19.90 s");
    EXPECT_NEAR(rightEdge(), start, 0.5);
    advance(1000);
    EXPECT_EQ(s().parts().clockText->text(), "18.90 s");
    EXPECT_NEAR(rightEdge(), start, 0.5);
    app().scenes().gotoScene("menu");
    advance(600);
  }
}

TEST_F(LayoutTest, TheWorldShowsOnlyThroughTheFrameWindow) {
  enter(1);
  const stage::Bounds frame = s().parts().frameCentre->contentBounds();
  double decorationsTop = frame.yMax;
  for (const auto& u : s().parts().glows) decorationsTop = std::min(decorationsTop, u->contentBounds().yMin);
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const stage::Bounds w = s().parts().world->maskContentBounds();
    EXPECT_GE(w.xMin, frame.xMin + 130) << "left of the window's side";
    EXPECT_LE(w.xMax, frame.xMax - 130) << "right of the window's side";
    EXPECT_GE(w.yMin, frame.yMin);
    EXPECT_LE(w.yMax, decorationsTop) << "a strip of the world shows under the bottom decorations";
    EXPECT_GE(w.xMax - w.xMin, 1620 - 300) << "every platform lane shows";
  };
  check("at rest");
  landNext();  // the scroll runs 30..530 ms after the press
  check("while the world scrolls");
  advance(600);
  check("after the scroll");
}

// A screen wider than the content (21:9): the letterbox strips are part of the visible area.
class WideLayoutTest : public PlayTest {
 protected:
  WideLayoutTest() {
    frameWidth = 2520;
    frameHeight = 1080;
  }
};

TEST_F(WideLayoutTest, EveryCoverSpansTheWholeVisibleArea) {
  const auto area = app().visibleArea();
  ASSERT_LT(area.originX, -100) << "the test needs strips at the sides";
  auto covers = [&](const stage::DisplayObject& o, const char* what) {
    const stage::Bounds b = o.contentBounds();
    EXPECT_LE(b.xMin, area.originX + 0.5) << what;
    EXPECT_GE(b.xMax, area.originX + area.width - 0.5) << what;
    EXPECT_LE(b.yMin, area.originY + 0.5) << what;
    EXPECT_GE(b.yMax, area.originY + area.height - 0.5) << what;
  };
  enter(1);
  covers(*s().parts().flash, "the fall flash");
  covers(*s().parts().failPanel.veil, "the game-over shade");
  covers(*control::pauseGroup(ctx())->child(0), "the pause dimming");
  covers(*msg::group(ctx())->child(0), "the banner's shade");
  covers(*keyboard::veil(ctx()), "the keyboard's veil");
}

}  // namespace
}  // namespace updraft::test
