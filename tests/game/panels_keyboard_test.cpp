// The on-screen keyboard: layout, slide in and out, the navigation table and its repeat, typing by
// key and by touch on every key kind (DEL held with the touch focus), the editing limits, and the
// two ways of closing (OK empties the text after onHide, hide keeps it).
#include "panels_fixture.h"
#include "panels/keyboard.h"
#include "text/libBmf.h"

namespace updraft::test {
namespace {

class Keyboard : public PanelsTest {
 protected:
  int shows = 0, hides = 0;
  std::string textAtHide = "-";

  keyboard::Options counting() {
    keyboard::Options o;
    o.onShow = [this] { ++shows; };
    o.onHide = [this] {
      ++hides;
      textAtHide = keyboard::rawText(ctx());
    };
    return o;
  }
  // Shows the keyboard and waits for the end of the slide.
  void open() {
    keyboard::show(ctx(), counting());
    advance(400);
    ASSERT_TRUE(keyboard::isListening(ctx()));
  }
  void touchKey(const std::string& label) { touchObject(*keyboard::keyImage(ctx(), label)); }
  void typeByTouch(const std::string& s) {
    for (char c : s) touchKey(c == ' ' ? "SPACE" : std::string(1, c));
  }
  stage::Image& hl(int kind) { return *keyboard::highlight(ctx(), kind); }
};

TEST_F(Keyboard, LayoutFollowsTheKeyImagesAndTheVisibleArea) {
  open();
  auto key = [this](const std::string& l) { return centre(*keyboard::keyImage(ctx(), l)); };
  double w = keyboard::keyImage(ctx(), "Q")->width();
  // Neighbouring keys 35 apart, each row centred on the content area.
  EXPECT_NEAR(key("W").x - key("Q").x, w + 35, 1e-6);
  EXPECT_NEAR((key("Q").x + key("P").x) / 2, ctx().centerX, 1e-6);
  EXPECT_NEAR((key("A").x + key("L").x) / 2, ctx().centerX, 1e-6);
  EXPECT_NEAR((key("Z").x + key("M").x) / 2, ctx().centerX, 1e-6);
  // Row 4 as a whole (OK's left edge to DEL's right edge) is centred.
  EXPECT_NEAR(
      (keyboard::keyImage(ctx(), "OK")->contentBounds().xMin + keyboard::keyImage(ctx(), "DEL")->contentBounds().xMax) /
          2,
      ctx().centerX, 1e-6);
  EXPECT_NEAR(key("DEL").x - key("SPACE").x, 730, 1e-6);
  EXPECT_NEAR(key("SPACE").x - key("OK").x, 730, 1e-6);
  // Panel background: visible width, 0.6 x visible height + 50, on the bottom of the screen.
  auto bg = keyboard::panel(ctx())->child(0)->contentBounds();
  EXPECT_NEAR(bg.width(), ctx().deviceWidth, 1e-6);
  EXPECT_NEAR(bg.height(), 0.6 * ctx().deviceHeight + 50, 1e-6);
  EXPECT_NEAR(bg.yMax, ctx().screenOriginY + ctx().deviceHeight, 1e-6);
  // Rows below the text box: 80, 210, 340 and 470.
  auto box = keyboard::panel(ctx())->child(1)->contentBounds();
  EXPECT_NEAR(box.yMin - bg.yMin, 20, 1e-6);
  EXPECT_NEAR(key("Q").y - box.yMax, 80, 1e-6);
  EXPECT_NEAR(key("A").y - box.yMax, 210, 1e-6);
  EXPECT_NEAR(key("Z").y - box.yMax, 340, 1e-6);
  EXPECT_NEAR(key("OK").y - box.yMax, 470, 1e-6);
  // Labels in arial, centred on their keys.
  auto* q = findText("Q");
  ASSERT_NE(q, nullptr);
  EXPECT_NEAR(centre(*q).x, key("Q").x, 2);
  // The typed text is clipped to the text box.
  auto* clip = dynamic_cast<stage::Group*>(keyboard::textObject(ctx())->parent());
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->hasMask());
  auto cb = clip->maskContentBounds();
  EXPECT_GE(cb.xMin, box.xMin - 1e-6);
  EXPECT_LE(cb.xMax, box.xMax + 1e-6);
  // The typed text: its left edge 20 in from the box's left edge, its middle 15 below the box's
  // centre, whatever is typed.
  for (const char* s : {"W", "PLAYER ONE", "IJ"}) {
    typeByTouch(s);
    auto tb = keyboard::textObject(ctx())->contentBounds();
    EXPECT_NEAR(tb.xMin - box.xMin, 20, 1e-6) << s;
    EXPECT_NEAR((tb.yMin + tb.yMax) / 2 - (box.yMin + box.yMax) / 2, 15, 1e-6) << s;
    for (size_t i = std::string(s).size(); i > 0; --i) touchKey("DEL");
  }
}

TEST_F(Keyboard, SlidesInThenTakesKeys) {
  EXPECT_FALSE(keyboard::isShown(ctx()));
  keyboard::show(ctx(), counting());
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(keyboard::isShown(ctx()));
  EXPECT_DOUBLE_EQ(keyboard::panel(ctx())->y, keyboard::hiddenY(ctx()));
  EXPECT_GT(keyboard::panel(ctx())->contentBounds().yMin, ctx().screenOriginY + ctx().deviceHeight)
      << "hidden, the panel lies wholly below the screen";
  EXPECT_DOUBLE_EQ(keyboard::veil(ctx())->alpha, 1);
  advance(200);
  // Quadratic ease-in: a quarter of the way at half the time.
  EXPECT_NEAR(keyboard::panel(ctx())->y, keyboard::hiddenY(ctx()) * 0.75, 1);
  EXPECT_FALSE(keyboard::isListening(ctx()));
  tapKey("right");
  EXPECT_EQ(keyboard::focusLabel(ctx()), "") << "keys only after the slide";
  touchKey("A");  // touch works from the start
  EXPECT_EQ(keyboard::rawText(ctx()), "A");
  advance(200);
  EXPECT_DOUBLE_EQ(keyboard::panel(ctx())->y, keyboard::restY(ctx()));
  EXPECT_TRUE(keyboard::isListening(ctx()));
  EXPECT_FALSE(press("right")) << "the keyboard never claims a key";
  release("right");
}

TEST_F(Keyboard, NavigationTable) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> labels;  // focus after each key
  };
  const std::vector<Case> cases = {
      {{"center"}, {""}},
      {{"up"}, {"G"}},
      {{"down"}, {"G"}},
      {{"left"}, {"P"}},
      {{"right"}, {"Q"}},
      {{"right", "left"}, {"Q", "P"}},
      {{"left", "right"}, {"P", "Q"}},
      {{"right", "up", "left", "left", "left"}, {"Q", "OK", "DEL", "SPACE", "OK"}},
      {{"left", "down", "down", "up"}, {"P", "L", "M", "K"}},
      {{"up", "up", "up", "up", "up"}, {"G", "T", "SPACE", "V", "G"}},
      {{"up", "down", "down", "down", "down"}, {"G", "V", "SPACE", "T", "G"}},
      {{"right", "down", "down", "down", "down", "down"}, {"Q", "A", "Z", "OK", "Q", "A"}},
      {{"left", "up", "up"}, {"P", "DEL", "M"}},
      {{"left", "up", "down"}, {"P", "DEL", "P"}},
      {{"right", "left", "down", "right", "down", "up"}, {"Q", "P", "L", "A", "Z", "S"}},
      {{"up", "left", "left", "left", "left", "down"}, {"G", "F", "D", "S", "A", "Z"}},
      {{"right", "right", "up", "up"}, {"Q", "W", "SPACE", "V"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    keyboard::show(ctx());
    advance(400);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      tapKey(c.keys[i]);
      EXPECT_EQ(keyboard::focusLabel(ctx()), c.labels[i]) << "after key " << i;
    }
    keyboard::hide(ctx());
    advance(400);
  }
}

TEST_F(Keyboard, FocusShowsTheHighlightOfTheKeysKind) {
  open();
  tapKey("right");  // Q
  EXPECT_TRUE(hl(1).isVisible);
  EXPECT_FALSE(hl(2).isVisible);
  EXPECT_NEAR(hl(1).x, centre(*keyboard::keyImage(ctx(), "Q")).x, 1e-6);
  EXPECT_NEAR(hl(1).fill.g, 0.5, 1e-9);
  EXPECT_NEAR(hl(1).fill.a, 0.2, 1e-9);
  tapKey("up");  // OK
  EXPECT_FALSE(hl(1).isVisible);
  EXPECT_TRUE(hl(2).isVisible);
  tapKey("right");  // SPACE
  EXPECT_FALSE(hl(2).isVisible);
  EXPECT_TRUE(hl(3).isVisible);
  EXPECT_NEAR(hl(3).y, centre(*keyboard::keyImage(ctx(), "SPACE")).y, 1e-6);
}

TEST_F(Keyboard, HoldingADirectionRepeatsEvery300ms) {
  open();
  press("right");
  EXPECT_EQ(keyboard::focusLabel(ctx()), "Q");
  advance(300);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "W");
  advance(300);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "E");
  release("right");
  advance(900);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "E");
  // A second key pressed while a direction is held only stops the repeat.
  press("down");
  EXPECT_EQ(keyboard::focusLabel(ctx()), "D");
  press("center");
  advance(600);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "D");
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  release("center");
  release("down");
}

TEST_F(Keyboard, TheNavigationRepeatEndsWhenTheKeyboardCloses) {
  open();
  press("right");
  keyboard::hide(ctx());  // the direction still held
  advance(900);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "Q");
  release("right");
}

TEST_F(Keyboard, OkTypesTheFocusedKeyWithAPressFlash) {
  open();
  tapKey("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "") << "OK without focus does nothing";
  tapKey("right");  // Q
  tapKey("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "Q");
  EXPECT_NEAR(hl(1).fill.r, 0.2, 1e-9);  // press colour
  EXPECT_NEAR(hl(1).fill.a, 0.5, 1e-9);
  advance(50);
  EXPECT_NEAR(hl(1).fill.g, 0.5, 1e-9);  // focus colour again
  EXPECT_TRUE(hl(1).isVisible);
  // SPACE types a space.
  tapKey("up");
  tapKey("right");
  ASSERT_EQ(keyboard::focusLabel(ctx()), "SPACE");
  tapKey("center");
  tapKey("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "Q ") << "a space after a space is refused";
  EXPECT_EQ(keyboard::getText(ctx()), "Q");
}

TEST_F(Keyboard, DelHeldByKeyDeletesAtOnceThenEvery300ms) {
  open();
  typeByTouch("ABCDE");
  tapKey("left");
  tapKey("up");  // DEL
  ASSERT_EQ(keyboard::focusLabel(ctx()), "DEL");
  press("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "ABCD");
  advance(300);
  EXPECT_EQ(keyboard::rawText(ctx()), "ABC");
  advance(300);
  EXPECT_EQ(keyboard::rawText(ctx()), "AB");
  release("center");
  advance(900);
  EXPECT_EQ(keyboard::rawText(ctx()), "AB");
  // Held until empty: it stops by itself.
  press("center");
  advance(1500);
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  release("center");
}

TEST_F(Keyboard, TouchOnALetterAndOnSpaceFlashesAndClearsTheFocus) {
  open();
  tapKey("right");
  touchKey("H");
  EXPECT_EQ(keyboard::rawText(ctx()), "H");
  EXPECT_EQ(keyboard::focusLabel(ctx()), "");
  EXPECT_TRUE(hl(1).isVisible);
  EXPECT_NEAR(hl(1).x, centre(*keyboard::keyImage(ctx(), "H")).x, 1e-6);
  EXPECT_NEAR(hl(1).fill.a, 0.5, 1e-9);
  advance(30);
  touchKey("I");  // restarts the 50 ms
  advance(30);
  EXPECT_TRUE(hl(1).isVisible);
  advance(20);
  EXPECT_FALSE(hl(1).isVisible);
  tapKey("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "HI") << "no focus after a touch: OK does nothing";
  touchKey("SPACE");
  EXPECT_EQ(keyboard::rawText(ctx()), "HI ");
  EXPECT_TRUE(hl(3).isVisible);
  advance(50);
  EXPECT_FALSE(hl(3).isVisible);
}

TEST_F(Keyboard, AFocusSetDuringATouchFlashStaysShown) {
  open();
  // A direction right after a touched letter: the flash's end must not take the new focus away.
  touchKey("H");
  tapKey("right");  // Q
  advance(60);
  EXPECT_EQ(keyboard::focusLabel(ctx()), "Q");
  EXPECT_TRUE(hl(1).isVisible);
  EXPECT_NEAR(hl(1).x, centre(*keyboard::keyImage(ctx(), "Q")).x, 1e-6);
  EXPECT_NEAR(hl(1).fill.a, 0.2, 1e-9);
  // A touch right after OK typed by key: the touched letter flashes in the press colour until it
  // hides; the key press's return to the focus colour does not recolour it.
  tapKey("center");
  advance(20);
  touchKey("J");
  advance(40);
  EXPECT_TRUE(hl(1).isVisible);
  EXPECT_NEAR(hl(1).fill.a, 0.5, 1e-9);
  advance(10);
  EXPECT_FALSE(hl(1).isVisible);
  EXPECT_EQ(keyboard::rawText(ctx()), "HQJ");
}

TEST_F(Keyboard, DelHeldByTouchKeepsTheTouchWhereverTheFingerGoes) {
  open();
  typeByTouch("ABCDEF");
  auto del = centre(*keyboard::keyImage(ctx(), "DEL"));
  touchPhase(stage::TouchPhase::Began, del.x, del.y);
  EXPECT_EQ(keyboard::rawText(ctx()), "ABCDE");
  EXPECT_TRUE(hl(2).isVisible);
  EXPECT_EQ(app().focus(0), keyboard::keyImage(ctx(), "DEL").get());
  auto a = centre(*keyboard::keyImage(ctx(), "A"));
  touchPhase(stage::TouchPhase::Moved, a.x, a.y);  // over another key: nothing changes
  advance(300);
  EXPECT_EQ(keyboard::rawText(ctx()), "ABCD");
  touchPhase(stage::TouchPhase::Ended, a.x, a.y);
  EXPECT_EQ(keyboard::rawText(ctx()), "ABCD") << "ending over A types nothing";
  EXPECT_FALSE(hl(2).isVisible);
  EXPECT_EQ(app().focus(0), nullptr);
  advance(900);
  EXPECT_EQ(keyboard::rawText(ctx()), "ABCD");

  // Held until the repeat empties the text: it stops, lets the touch go and hides the highlight.
  touchPhase(stage::TouchPhase::Began, del.x, del.y);
  advance(1200);
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  EXPECT_FALSE(hl(2).isVisible);
  EXPECT_EQ(app().focus(0), nullptr);
  touchPhase(stage::TouchPhase::Ended, del.x, del.y);
  EXPECT_EQ(keyboard::rawText(ctx()), "");
}

TEST_F(Keyboard, EditingLimits) {
  open();
  touchKey("SPACE");
  EXPECT_EQ(keyboard::rawText(ctx()), " ") << "an empty text takes a space";
  EXPECT_EQ(keyboard::getText(ctx()), "");
  touchKey("DEL");
  touchKey("DEL");  // delete on the empty text
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  for (int i = 0; i < 254; ++i) touchKey("X");
  touchKey("SPACE");
  EXPECT_EQ(keyboard::rawText(ctx()).size(), 255u);
  touchKey("Y");
  touchKey("SPACE");
  EXPECT_EQ(keyboard::rawText(ctx()).size(), 255u);
  EXPECT_EQ(keyboard::rawText(ctx()).back(), ' ');
  touchKey("DEL");
  EXPECT_EQ(keyboard::rawText(ctx()).size(), 254u);
  touchKey("Y");
  EXPECT_EQ(keyboard::rawText(ctx()).size(), 255u);
  EXPECT_EQ(keyboard::rawText(ctx()).back(), 'Y');
  // A name wider than the box runs past it and is cut off by the clip, not scrolled.
  auto* clip = dynamic_cast<stage::Group*>(keyboard::textObject(ctx())->parent());
  auto tb = keyboard::textObject(ctx())->contentBounds();
  EXPECT_GT(tb.xMax, clip->maskContentBounds().xMax);
  EXPECT_NEAR(tb.xMin, clip->maskContentBounds().xMin + 20, 25);
}

TEST_F(Keyboard, CloseByOkTouchCallsOnHideWithTheTextThenEmptiesIt) {
  open();
  typeByTouch("  JO E ");
  touchKey("OK");
  EXPECT_TRUE(hl(2).isVisible);
  advance(49);
  EXPECT_TRUE(keyboard::isListening(ctx()));
  advance(1);
  EXPECT_FALSE(keyboard::isListening(ctx()));
  EXPECT_FALSE(hl(2).isVisible);
  advance(399);
  EXPECT_EQ(hides, 0);
  EXPECT_TRUE(keyboard::isShown(ctx()));
  advance(1);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(textAtHide, " JO E ");
  EXPECT_FALSE(keyboard::isShown(ctx()));
  EXPECT_DOUBLE_EQ(keyboard::panel(ctx())->alpha, 0);
  EXPECT_DOUBLE_EQ(keyboard::veil(ctx())->alpha, 0);
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  keyboard::show(ctx());
  EXPECT_EQ(keyboard::rawText(ctx()), "");
}

TEST_F(Keyboard, CloseByOkKeyAndGetTextInOnHide) {
  std::string seen;
  keyboard::Options o;
  o.onHide = [&] { seen = keyboard::getText(ctx()); };
  keyboard::show(ctx(), o);
  advance(400);
  typeByTouch(" AB ");
  tapKey("right");
  tapKey("up");  // OK
  tapKey("center");
  advance(400);
  EXPECT_EQ(seen, "AB");
  EXPECT_EQ(keyboard::getText(ctx()), "");
}

TEST_F(Keyboard, HideKeepsTheTextAndCallsItsOwnOnHide) {
  open();
  typeByTouch("ANN");
  int own = 0;
  keyboard::Options o;
  o.onHide = [&] { ++own; };
  keyboard::hide(ctx(), o);
  EXPECT_FALSE(keyboard::isListening(ctx()));
  advance(200);
  // Quadratic ease-out: three quarters of the way at half the time.
  EXPECT_NEAR(keyboard::panel(ctx())->y, keyboard::hiddenY(ctx()) * 0.75, 1);
  advance(200);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(keyboard::isShown(ctx()));
  keyboard::show(ctx(), counting());
  EXPECT_EQ(keyboard::rawText(ctx()), "ANN");
  EXPECT_EQ(keyboard::focusLabel(ctx()), "");
  advance(400);
  tapKey("center");
  EXPECT_EQ(keyboard::rawText(ctx()), "ANN");
}

TEST_F(Keyboard, HideDuringTheCloseByOkLetsItFinishWithTheNewCallback) {
  open();
  typeByTouch("BO");
  tapKey("right");
  tapKey("up");
  tapKey("center");  // close by OK: sliding out
  advance(100);
  int own = 0;
  std::string seen;
  keyboard::Options o;
  o.onHide = [&] {
    ++own;
    seen = keyboard::rawText(ctx());
  };
  keyboard::hide(ctx(), o);
  advance(300);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(hides, 0);
  EXPECT_EQ(seen, "BO");
  EXPECT_EQ(keyboard::rawText(ctx()), "") << "the close by OK still empties the text";
  EXPECT_FALSE(keyboard::isShown(ctx()));
  advance(400);
  EXPECT_EQ(own, 1);
}

TEST_F(Keyboard, TouchesWhileSlidingOutTypeNothing) {
  open();
  typeByTouch("AB");
  keyboard::hide(ctx());
  advance(100);
  touchKey("C");
  advance(300);
  EXPECT_EQ(keyboard::rawText(ctx()), "AB");
}

TEST_F(Keyboard, TheVeilTakesTouchesOffTheKeys) {
  open();
  touch(ctx().centerX, 40);  // above the panel
  EXPECT_EQ(TargetScene::touches, 0);
  auto bg = keyboard::panel(ctx())->child(0)->contentBounds();
  touch(bg.xMin + 5, bg.yMax - 5);  // on the panel, off the keys
  EXPECT_EQ(keyboard::rawText(ctx()), "");
  EXPECT_EQ(TargetScene::touches, 0);
  keyboard::hide(ctx());
  advance(400);
  touch(ctx().centerX, 40);
  EXPECT_EQ(TargetScene::touches, 1);
}

TEST_F(Keyboard, Screenshot) {
  open();
  typeByTouch("PLAYER ONE");
  advance(50);
  tapKey("down");
  tapKey("left");
  ASSERT_TRUE(screenshot("/tmp/panels_keyboard.png"));
  // SPACE focused, then DEL held by touch: the two wide highlights on their keys.
  tapKey("down");
  tapKey("down");
  ASSERT_EQ(keyboard::focusLabel(ctx()), "SPACE");
  ASSERT_TRUE(screenshot("/tmp/panels_keyboard_space.png"));
  auto del = centre(*keyboard::keyImage(ctx(), "DEL"));
  touchPhase(stage::TouchPhase::Began, del.x, del.y);
  ASSERT_TRUE(screenshot("/tmp/panels_keyboard_del.png"));
  touchPhase(stage::TouchPhase::Ended, del.x, del.y);
}

}  // namespace
}  // namespace updraft::test
