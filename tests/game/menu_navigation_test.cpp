// The menu worked by keys and touch: the intro, the highlight's steps and repeat, starting a mode,
// the leaderboards page and the way back by left, back key and BACK, the exit question, and the
// hold of any key that opens the key-configuration prompt and then the key-configuration screen.
#include "menu_fixture.h"
#include "shell/levelData.h"

namespace updraft::test {
namespace {

TEST_F(MenuTest, ShowPlaysTheMusicRunsTheIntroAndTakesKeysAfter500ms) {
  ASSERT_TRUE(toMenu());
  auto* m = menu();
  ASSERT_NE(m, nullptr);
  // The intro starts with the centre frame squeezed and everything else transparent.
  EXPECT_LT(m->fcenter->xScale, 1);
  EXPECT_EQ(m->logo->alpha, 0);
  EXPECT_EQ(m->pages.page[1].group->alpha, 0);
  EXPECT_EQ(plays("bgmenu"), 1);
  const auto& rec = app().audio().playLog().back();
  EXPECT_EQ(rec.channel, 1);
  EXPECT_EQ(rec.loops, -1);
  EXPECT_TRUE(rec.isBg);
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
  EXPECT_EQ(ctx().backHandler() != nullptr, true);
  EXPECT_FALSE(m->keysAttached());
  advance(490);
  EXPECT_FALSE(m->keysAttached());
  advance(20);
  EXPECT_TRUE(m->keysAttached());
  advance(100);  // the intro's last moves end 600 ms after the show
  // By then every frame, the logo, the arrows, the sprites and page 1 stand in place, opaque.
  EXPECT_DOUBLE_EQ(m->fcenter->xScale, 1);
  for (auto* o :
       {static_cast<stage::DisplayObject*>(m->logo.get()), static_cast<stage::DisplayObject*>(m->ftop.get()),
        static_cast<stage::DisplayObject*>(m->fleft.get()), static_cast<stage::DisplayObject*>(m->arrow[0].get()),
        static_cast<stage::DisplayObject*>(m->eff[3].get())})
    EXPECT_EQ(o->alpha, 1);
  EXPECT_TRUE(pageShown(1));
  EXPECT_DOUBLE_EQ(m->classicmode->x, 0);
  EXPECT_EQ(m->classicmode->alpha, 1);
  EXPECT_FALSE(highlightShown());
  // The side frames stand on the background's edges; the sprites turn every 50 ms.
  EXPECT_NEAR(m->fleft->contentBounds().xMin, ctx().bg->contentBounds().xMin, 1e-6);
  EXPECT_NEAR(m->fright->contentBounds().xMax, ctx().bg->contentBounds().xMax, 1e-6);
  double r0 = m->eff[0]->rotation, r1 = m->eff[1]->rotation;
  advance(100);
  EXPECT_DOUBLE_EQ(m->eff[0]->rotation, r0 + 20);
  EXPECT_DOUBLE_EQ(m->eff[1]->rotation, r1 - 20);
}

TEST_F(MenuTest, HintBlinksEverySixSecondsAndAStepRestartsTheCycle) {
  toReadyMenu();  // 600..610 ms after the show, where the cycle began
  auto& hint = menu()->helpConfig;
  EXPECT_EQ(hint->alpha, 0);
  advance(5400);  // the cycle fires 6000 ms after the show
  EXPECT_EQ(hint->alpha, 1);
  advance(500);  // 500 ms later a 1500 ms fade begins
  EXPECT_GT(hint->alpha, 0);
  advance(1600);
  EXPECT_EQ(hint->alpha, 0);
  advance(3000);  // ~11.1 s after the show
  tapKey("down");
  advance(1200);  // the old cycle would have blinked at 12 s
  EXPECT_EQ(hint->alpha, 0);
  advance(4750);
  EXPECT_EQ(hint->alpha, 0);
  advance(100);  // 6000 ms after the step
  EXPECT_EQ(hint->alpha, 1);
}

TEST_F(MenuTest, StepsWrapAroundAndStartFromTheEnds) {
  toReadyMenu();
  auto* m = menu();
  const std::vector<ButtonPtr> page1 = {m->classicmode, m->speedmode, m->timemode, m->leaderboard, m->option};
  // From nothing selected, down goes to the first button and up to the last.
  tapKey("up");
  EXPECT_TRUE(highlightedOn(m->option));
  EXPECT_EQ(clicks(), 1);
  tapKey("down");
  EXPECT_TRUE(highlightedOn(m->classicmode));
  for (int i = 1; i < 5; ++i) {
    tapKey("down");
    EXPECT_TRUE(highlightedOn(page1[i])) << i;
  }
  tapKey("down");
  EXPECT_TRUE(highlightedOn(m->classicmode));
  tapKey("up");
  EXPECT_TRUE(highlightedOn(m->option));
  // OK with nothing selected does nothing; touching a button hides the highlight.
  touchPhase(stage::TouchPhase::Began, 960, centre(*m->speedmode).y);
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[1], 0);
  touchPhase(stage::TouchPhase::Cancelled, 960, centre(*m->speedmode).y);
  app().audio().clearLog();
  tapKey("enter");
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(app().scenes().current(), "menu");
  // The highlight settles on the button's centre 200 ms after a step.
  tapKey("down");
  advance(250);
  EXPECT_NEAR(centre(*m->choice.image).x, centre(*m->classicmode).x, 1e-6);
}

TEST_F(MenuTest, HoldingUpOrDownOnTheMainPageRepeatsAndNeverOpensThePrompt) {
  toReadyMenu();
  auto* m = menu();
  press("down");
  EXPECT_EQ(m->choice.count[1], 1);
  advance(299);
  EXPECT_EQ(m->choice.count[1], 1);
  advance(1);
  EXPECT_EQ(m->choice.count[1], 2);
  // A second key pressed while repeating is ignored.
  press("up");
  EXPECT_EQ(m->choice.count[1], 2);
  advance(2700);  // 3 s held: steps at 0, 300, ..., 3000
  EXPECT_EQ(m->choice.count[1], (11 - 1) % 5 + 1);
  EXPECT_FALSE(control::confShown(ctx()));
  EXPECT_EQ(clicks(), 11);
  // Releasing any key (here the ignored one) stops the repeat.
  release("up");
  advance(1000);
  EXPECT_EQ(clicks(), 11);
  release("down");
  advance(3000);
  EXPECT_FALSE(control::confShown(ctx()));
}

TEST_F(MenuTest, OkStartsAModeAfter200ms) {
  toReadyMenu();
  auto* m = menu();
  tapKey("down");
  tapKey("down");  // speed mode
  int before = clicks();
  press("enter");
  EXPECT_EQ(clicks(), before + 1);
  EXPECT_FALSE(m->keysAttached());
  EXPECT_EQ(m->view().alpha, 0);
  ASSERT_TRUE(ctx().iconLoad);
  EXPECT_EQ(ctx().iconLoad->alpha, 1);
  EXPECT_EQ(ctx().mode, 2);
  // A back press while the play scene loads opens no exit question.
  press(kBackKey);
  EXPECT_FALSE(control::exitShown(ctx()));
  release("enter");
  if (!app().scenes().has("play2")) GTEST_SKIP() << "no play scene in this build";
  advance(199);
  EXPECT_EQ(app().scenes().current(), "menu");
  advance(1);
  EXPECT_EQ(app().scenes().current(), "play2");
  // The menu is removed once it was left, and its hold timer and pages went with it.
  advance(20);
  EXPECT_EQ(app().scenes().scene("menu"), nullptr);
  EXPECT_EQ(MenuScene::active(ctx()), nullptr);
}

TEST_F(MenuTest, LeavingTheLeaderboardsPageByLeftHighlightsItsButtonByBackNothing) {
  toReadyMenu();
  auto* m = menu();
  // Three ways back: left (highlight on the page's button), the back key and BACK (nothing).
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    ASSERT_EQ(m->choice.count[1], 0);  // the exit question's return leaves nothing selected
    tapKey("up");
    tapKey("up");  // leaderboards
    tapKey("enter");
    ASSERT_TRUE(pageShown(2));
    EXPECT_FALSE(pageShown(1));
    EXPECT_EQ(m->pages.shown, 2);
    EXPECT_FALSE(highlightShown());
    EXPECT_EQ(m->pages.page[2].back->alpha, 1);
    EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO BACK");
    tapKey("down");
    EXPECT_TRUE(highlightedOn(m->leaderClassic));
    if (way == 0) {
      tapKey("left");
      EXPECT_TRUE(highlightedOn(m->leaderboard));
      EXPECT_EQ(m->choice.count[1], 4);
    } else if (way == 1) {
      tapKey(kBackKey);
      EXPECT_FALSE(highlightShown());
      EXPECT_EQ(m->choice.count[1], 0);
      advance(400);  // the back lock
    } else {
      touchObject(*m->pages.page[2].back);
      EXPECT_FALSE(highlightShown());
      EXPECT_EQ(m->choice.count[1], 0);
    }
    EXPECT_TRUE(pageShown(1));
    EXPECT_FALSE(pageShown(2));
    EXPECT_EQ(m->pages.page[2].back->alpha, 0);
    EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
    EXPECT_EQ(m->pages.shown, 1);
    // Back on the main page, the back key asks to exit again.
    tapKey(kBackKey);
    EXPECT_TRUE(control::exitShown(ctx()));
    advance(400);
    tapKey(kBackKey);
    EXPECT_FALSE(control::exitShown(ctx()));
    advance(400);
  }
}

TEST_F(MenuTest, ExitQuestionByLeftAndItsReturn) {
  toReadyMenu();
  auto* m = menu();
  tapKey("down");
  tapKey("left");
  ASSERT_TRUE(control::exitShown(ctx()));
  EXPECT_FALSE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_FALSE(m->keysAttached());
  EXPECT_EQ(helpLine(), "");
  EXPECT_FALSE(m->helpConfig->isVisible);
  // OK at once (after the panel's 300 ms) closes it: the starting position counts as no.
  advance(300);
  tapKey("enter");
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_FALSE(app().quitting());
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
  EXPECT_TRUE(m->helpConfig->isVisible);
  advance(99);
  EXPECT_FALSE(m->keysAttached());
  advance(1);
  EXPECT_TRUE(m->keysAttached());
  // The back key opens it and closes it again (its handler is hideExitQuestion while it shows).
  tapKey(kBackKey);
  EXPECT_TRUE(control::exitShown(ctx()));
  advance(400);
  tapKey(kBackKey);
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_TRUE(pageShown(1));
}

class HoldTest : public MenuTest {
 protected:
  void toLeaderboardsPage() {
    tapKey("up");
    tapKey("up");
    tapKey("enter");
    ASSERT_TRUE(pageShown(2));
  }
  // The prompt opened by holding `key` for 2 s.
  void holdToPrompt(const std::string& key) {
    press(key);
    advance(1999);
    ASSERT_FALSE(control::confShown(ctx()));
    advance(1);
    ASSERT_TRUE(control::confShown(ctx()));
  }
  void expectMainPageRestored() {
    auto* m = menu();
    EXPECT_EQ(m->pages.shown, 1);
    EXPECT_TRUE(pageShown(1));
    for (int p = 2; p <= 4; ++p) EXPECT_FALSE(pageShown(p)) << p;
    EXPECT_FALSE(highlightShown());
    EXPECT_EQ(m->choice.count[1], 0);
    EXPECT_EQ(m->help->alpha, 1);
    EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
    EXPECT_TRUE(m->helpConfig->isVisible);
    // The buttons slide in.
    EXPECT_LT(m->classicmode->alpha, 1);
    advance(250);
    EXPECT_EQ(m->classicmode->alpha, 1);
  }
};

TEST_F(HoldTest, HoldingDownOnTheLeaderboardsPageOpensThePromptAndReleaseRestoresTheMainPage) {
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  holdToPrompt("down");
  EXPECT_EQ(m->heldKey, "down");
  for (int p = 1; p <= 4; ++p) EXPECT_FALSE(pageShown(p));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->help->alpha, 0);
  EXPECT_EQ(m->pages.shown, 1);
  EXPECT_FALSE(m->helpConfig->isVisible);
  EXPECT_EQ(control::confCount(ctx()), 5);
  // Presses are ignored while it counts.
  press("up");
  release("up");
  EXPECT_TRUE(control::confShown(ctx()));
  advance(1300);
  EXPECT_EQ(control::confCount(ctx()), 3);
  // The held key's release cancels it and brings back the main page.
  release("down");
  EXPECT_FALSE(control::confShown(ctx()));
  expectMainPageRestored();
  EXPECT_TRUE(m->keysAttached());
  tapKey("down");
  EXPECT_TRUE(highlightedOn(m->classicmode));
}

TEST_F(HoldTest, AKeyWithoutMeaningHeldOpensThePromptAndItsEndTheKeyScreen) {
  toReadyMenu();
  auto* m = menu();
  holdToPrompt("z");
  advance(2999);
  EXPECT_TRUE(control::confShown(ctx()));
  advance(1);
  EXPECT_FALSE(control::confShown(ctx()));
  // The countdown ended: the ordinary form of the key-configuration screen, keys detached.
  ASSERT_TRUE(keyConfig::isOpen(ctx()));
  EXPECT_NE(findText("SKIP"), nullptr);
  EXPECT_FALSE(m->keysAttached());
  EXPECT_EQ(m->choice.count, (std::array<int, 4>{0, 0, 0, 0}));
  release("z");
  // Finish it: the main page comes back and keys return 300 ms later.
  advance(150);
  tapKey("q");
  for (const char* k : {"w", "s", "a", "d", "k", "o"}) tapKey(k);
  advance(200);
  tapKey("k");
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  expectMainPageRestored();
  advance(300);
  EXPECT_TRUE(m->keysAttached());
  tapKey("s");  // the new down
  EXPECT_TRUE(highlightedOn(m->classicmode));
  EXPECT_EQ((*readDoc("keycontroler.json"))["kok"], "k");
}

TEST_F(HoldTest, TheBackKeyAbandonsTheKeyScreenOpenedFromThePrompt) {
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  holdToPrompt("m");  // option: no meaning on this page, still a hold
  release("x");       // a release of another key cancels nothing of the prompt
  EXPECT_TRUE(control::confShown(ctx()));
  advance(3000);
  release("m");
  ASSERT_TRUE(keyConfig::isOpen(ctx()));
  advance(150);
  tapKey("q");
  tapKey("1");
  tapKey(kBackKey);
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_EQ(*readDoc("keycontroler.json"), nlohmann::json::parse(kSavedMapping));
  expectMainPageRestored();
  advance(300);
  EXPECT_TRUE(m->keysAttached());
  EXPECT_EQ(keyControler::check(ctx(), "enter"), "kok");
}

TEST_F(HoldTest, TheBackKeyDuringTheCountdownAsksToExitInstead) {
  toReadyMenu();
  auto* m = menu();
  holdToPrompt("z");
  tapKey(kBackKey);
  EXPECT_TRUE(control::exitShown(ctx()));
  EXPECT_FALSE(control::confShown(ctx()));
  // The countdown no longer runs behind the question.
  advance(4000);
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  release("z");
  tapKey(kBackKey);
  EXPECT_FALSE(control::exitShown(ctx()));
  EXPECT_TRUE(pageShown(1));
  advance(150);
  EXPECT_TRUE(m->keysAttached());
}

}  // namespace
}  // namespace updraft::test
