// Out-of-the-box controls: with the default (TV remote) mapping, Enter and Space act as OK on the
// desktop, a gamepad's A as OK, B as the back key, Start as OPTION and its left stick as the four
// directions, held and repeated like keys. A configured mapping answers only its own six keys.
#include "menu_fixture.h"
#include "play_fixture.h"
#include "panels/control.h"

namespace updraft::test {
namespace {

const char* kDefaultMapping =
    R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu","isPhone":true})";

TEST_F(GameTest, AliasesAnswerOnlyWithTheDefaultMapping) {
  // The remote's keys answer as before; the aliases come on top of them.
  keyControler::setMapping(ctx(), keyControler::defaultMapping(), false);
  const std::pair<const char*, const char*> remote[] = {
      {"up", "kup"},       {"down", "kdown"},          {"left", "kleft"},
      {"right", "kright"}, {"center", "kok"},          {"menu", "koption"},
      {"back", ""},        {"enter", "kok"},           {"space", "kok"},
      {"buttonA", "kok"},  {"buttonStart", "koption"}, {"buttonB", ""},
      {"buttonX", ""},     {"buttonSelect", ""},       {"m", ""}};
  for (auto& [raw, logical] : remote) EXPECT_EQ(keyControler::check(ctx(), raw), logical) << raw;
  EXPECT_TRUE(keyControler::isBackKey(ctx(), "escape"));
  EXPECT_TRUE(keyControler::isBackKey(ctx(), "buttonB"));
  EXPECT_FALSE(keyControler::isBackKey(ctx(), "back"));  // the desktop's back key is escape

  // A configured mapping: its own keys only, B is no back key (it may be one of the six).
  keyControler::Mapping own;
  own.keys = {{"kup", "w"}, {"kdown", "s"}, {"kleft", "a"}, {"kright", "d"}, {"kok", "buttonB"}, {"koption", "m"}};
  keyControler::setMapping(ctx(), own, false);
  for (const char* raw : {"enter", "space", "buttonA", "buttonStart", "center", "up"})
    EXPECT_EQ(keyControler::check(ctx(), raw), "") << raw;
  EXPECT_EQ(keyControler::check(ctx(), "buttonB"), "kok");
  EXPECT_FALSE(keyControler::isBackKey(ctx(), "buttonB"));
  EXPECT_TRUE(keyControler::isBackKey(ctx(), "escape"));
}

class GamepadMenu : public MenuTest {
 protected:
  GamepadMenu() { mapping = kDefaultMapping; }
  void pad(const std::string& phase, const std::string& button) { app().injectKey(phase, button, "gamepad"); }
  void padTap(const std::string& button) {
    pad("down", button);
    pad("up", button);
  }
};

TEST_F(GamepadMenu, TheStickStepsAndRepeatsLikeAHeldKeyAndAChooses) {
  toReadyMenu();
  auto* m = menu();
  app().injectAxis(0, "leftY", 0.2);  // resting off centre: nothing
  EXPECT_FALSE(highlightShown());
  app().injectAxis(0, "leftY", 0.9);  // pushed down
  EXPECT_TRUE(highlightedOn(m->classicmode));
  app().injectAxis(0, "leftY", 0.4);  // eased back, still past the dead zone: held
  advance(300);
  EXPECT_TRUE(highlightedOn(m->speedmode));  // the menu's 300 ms repeat
  app().injectAxis(0, "leftY", 0.1);         // let go
  advance(900);
  EXPECT_TRUE(highlightedOn(m->speedmode));
  EXPECT_EQ(clicks(), 2);
  app().injectAxis(0, "leftY", -1);  // up
  app().injectAxis(0, "leftY", 0);
  EXPECT_TRUE(highlightedOn(m->classicmode));
  padTap("buttonA");
  EXPECT_EQ(ctx().mode, 1);
  EXPECT_FALSE(m->keysAttached());
}

TEST_F(GamepadMenu, EnterAndSpaceChooseOnTheDesktop) {
  for (const char* ok : {"enter", "space"}) {
    SCOPED_TRACE(ok);
    toReadyMenu();
    tapKey("down");
    tapKey("down");
    tapKey(ok);
    EXPECT_EQ(ctx().mode, 2);
    EXPECT_FALSE(menu()->keysAttached());
    if (!app().scenes().has("play2")) GTEST_SKIP() << "no play scene in this build";
    ASSERT_TRUE(toScene("play2"));
    app().scenes().gotoScene("menu");
  }
}

TEST_F(GamepadMenu, BIsTheBackKey) {
  toReadyMenu();
  padTap("buttonB");
  EXPECT_TRUE(control::exitShown(ctx()));
  advance(400);  // the back lock
  padTap("buttonB");
  EXPECT_FALSE(control::exitShown(ctx()));
}

TEST_F(GamepadMenu, BIsNoBackKeyWhileTheKeyScreenTakesKeys) {
  toReadyMenu();
  keyControler::setUp(ctx(), {});
  ASSERT_TRUE(keyControler::screenOpen(ctx()));
  EXPECT_FALSE(keyControler::isBackKey(ctx(), "buttonB"));
  EXPECT_TRUE(keyControler::isBackKey(ctx(), "escape"));
}

class GamepadPlay : public PlayTest {
 protected:
  void beforeStartUp() override { writeDoc("keycontroler.json", kDefaultMapping); }
};

TEST_F(GamepadPlay, StartPausesARunAndAJumps) {
  enter(1);
  app().injectKey("down", "buttonStart", "gamepad");
  app().injectKey("up", "buttonStart", "gamepad");
  EXPECT_TRUE(control::pauseShown(ctx()));
  advance(400);    // the panel takes keys after 300 ms
  press("right");  // resume
  release("right");
  EXPECT_FALSE(control::pauseShown(ctx()));
  advance(1000);
  int jumps = playedCount("jump");
  app().injectKey("down", "buttonA", "gamepad");
  app().injectKey("up", "buttonA", "gamepad");
  EXPECT_EQ(playedCount("jump"), jumps + 1);
}

}  // namespace
}  // namespace updraft::test
