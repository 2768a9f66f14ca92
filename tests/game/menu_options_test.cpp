// The option and credits pages: the switch rows by the saved settings, the highlight's path over
// the rows, the switches with the menu music and the click, key configuration from the page, and
// the credits page with the ways back.
#include "menu_fixture.h"
#include "shell/levelData.h"

namespace updraft::test {
namespace {

class OptionTest : public MenuTest {
 protected:
  void toOptionPage() {
    toReadyMenu();
    tapKey("up");  // option
    tapKey("enter");
    ASSERT_TRUE(pageShown(3));
    ASSERT_EQ(menu()->pages.shown, 3);
    app().audio().clearLog();
  }
  // Plays of the menu music on channel 1 recorded so far (the sound gate lets through only what sounds).
  int musicPlays() const { return plays("bgmenu"); }
};

struct RowCase {
  bool music, sound;
  std::vector<int> down;  // indices from nothing, pressing down
  std::vector<int> up;    // indices from nothing, pressing up
};

class OptionRows : public OptionTest, public ::testing::WithParamInterface<RowCase> {
 protected:
  OptionRows() {
    settings = std::string(R"({"bestS1":0,"bestS2":0,"bestS3":0,"isMusic":)") + (GetParam().music ? "true" : "false") +
               ",\"isSound\":" + (GetParam().sound ? "true" : "false") + "}";
  }
};

TEST_P(OptionRows, UpAndDownLandOnTheSwitchThatShows) {
  toOptionPage();
  auto* m = menu();
  const auto& c = GetParam();
  EXPECT_EQ(m->musicon->isVisible, c.music);
  EXPECT_EQ(m->musicoff->isVisible, !c.music);
  EXPECT_EQ(m->soundon->isVisible, c.sound);
  EXPECT_EQ(m->soundoff->isVisible, !c.sound);
  // musicon and musicoff share row 1, soundon and soundoff row 2.
  EXPECT_DOUBLE_EQ(centre(*m->musicon).y, centre(*m->musicoff).y);
  EXPECT_DOUBLE_EQ(centre(*m->soundon).y, centre(*m->soundoff).y);
  EXPECT_NEAR(centre(*m->credits).y - centre(*m->musicon).y, 360, 1e-6);
  for (int i : c.down) {
    tapKey("down");
    EXPECT_EQ(m->choice.count[3], i);
    EXPECT_TRUE(highlightedOn(m->pages.page[3].arrButton[i - 1])) << i;
  }
  m->choice.count[3] = 0;
  for (int i : c.up) {
    tapKey("up");
    EXPECT_EQ(m->choice.count[3], i);
  }
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO BACK");
}

INSTANTIATE_TEST_SUITE_P(Settings, OptionRows,
                         ::testing::Values(RowCase{true, true, {1, 2, 5, 6, 1}, {6, 5, 2, 1, 6}},
                                           RowCase{false, true, {3, 2, 5, 6, 3}, {6, 5, 2, 3, 6}},
                                           RowCase{true, false, {1, 4, 5, 6, 1}, {6, 5, 4, 1, 6}},
                                           RowCase{false, false, {3, 4, 5, 6, 3}, {6, 5, 4, 3, 6}}));

TEST_F(OptionTest, OkTwiceOnTheMusicRowSwitchesOffAndOnWithoutMovingTheHighlight) {
  toOptionPage();
  auto* m = menu();
  tapKey("down");
  ASSERT_TRUE(highlightedOn(m->musicon));
  const double y = m->choice.image->y;
  tapKey("enter");
  EXPECT_FALSE(levelData::getMusic(ctx()));
  EXPECT_EQ((*readDoc("setting.json"))["isMusic"], false);
  EXPECT_TRUE(m->musicoff->isVisible);
  EXPECT_FALSE(m->musicon->isVisible);
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  EXPECT_EQ(m->choice.count[3], 3);
  EXPECT_TRUE(highlightedOn(m->musicoff));
  EXPECT_DOUBLE_EQ(m->choice.image->y, y);
  EXPECT_EQ(clicks(), 2);  // the step and the switch
  tapKey("enter");
  EXPECT_TRUE(levelData::getMusic(ctx()));
  EXPECT_EQ(m->choice.count[3], 1);
  EXPECT_TRUE(highlightedOn(m->musicon));
  EXPECT_EQ(musicPlays(), 1);
  EXPECT_EQ(app().audio().playLog().back().path.find("button") != std::string::npos, true);  // click after music
}

TEST_F(OptionTest, SoundOffSilencesTheMusicAndItsOwnClickSoundOnRestartsIt) {
  toOptionPage();
  auto* m = menu();
  tapKey("down");
  tapKey("down");  // sound
  ASSERT_TRUE(highlightedOn(m->soundon));
  int before = clicks();
  tapKey("enter");
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  EXPECT_EQ(clicks(), before);  // the click comes after the switch: not heard
  EXPECT_TRUE(highlightedOn(m->soundoff));
  // Music on while sound is off starts nothing audible.
  tapKey("up");  // music row
  before = clicks();
  tapKey("enter");  // music off
  tapKey("enter");  // music on
  EXPECT_EQ(clicks(), before);
  EXPECT_EQ(musicPlays(), 0);
  // Sound on: click, and the music comes back since music is on.
  tapKey("down");
  ASSERT_TRUE(highlightedOn(m->soundoff));
  before = clicks();
  tapKey("enter");
  EXPECT_TRUE(levelData::getSound(ctx()));
  EXPECT_EQ(clicks(), before + 1);
  EXPECT_EQ(musicPlays(), 1);
  EXPECT_TRUE(app().audio().isChannelPlaying(1));
}

TEST_F(OptionTest, TouchingTheSwitchesWorksLikeOk) {
  toOptionPage();
  auto* m = menu();
  advance(250);
  touchObject(*m->musicon);
  EXPECT_FALSE(levelData::getMusic(ctx()));
  EXPECT_FALSE(highlightShown());
  touchObject(*m->musicoff);
  EXPECT_TRUE(levelData::getMusic(ctx()));
  EXPECT_EQ(musicPlays(), 1);
  // BACK goes to the main page with nothing highlighted.
  touchObject(*m->pages.page[3].back);
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[1], 0);
}

TEST_F(OptionTest, LeftHighlightsTheOptionButtonTheBackKeyNothing) {
  toOptionPage();
  auto* m = menu();
  tapKey("left");
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(pageShown(3));
  EXPECT_TRUE(highlightedOn(m->option));
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
  tapKey("enter");
  ASSERT_TRUE(pageShown(3));
  tapKey(kBackKey);
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->pages.page[3].back->alpha, 0);
}

TEST_F(OptionTest, CreditsPageAndItsWaysBack) {
  toOptionPage();
  auto* m = menu();
  tapKey("up");  // credits
  ASSERT_TRUE(highlightedOn(m->credits));
  tapKey("enter");
  EXPECT_EQ(m->pages.shown, 4);
  EXPECT_TRUE(pageShown(4));
  EXPECT_FALSE(pageShown(3));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->pages.page[4].back->alpha, 1);
  EXPECT_EQ(m->pages.page[3].back->alpha, 0);
  auto* version = findText("VERSION 1.1 FOR GAMEPAD");
  ASSERT_NE(version, nullptr);
  EXPECT_NEAR(version->y, 540 - 150, 1e-9);
  ASSERT_EQ(m->creditLines.size(), 5u);
  for (int k = 2; k <= 5; ++k) {
    const auto& line = m->creditLines[k - 1];
    EXPECT_NEAR(line->y, 540 + 20 + 75 * (k - 2), 1e-9);
    for (char ch : line->text()) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch))) << line->text();
    EXPECT_NE(findText(line->text()), nullptr);
  }
  // Up, down, OK do nothing here; left returns with the credits button highlighted.
  tapKey("up");
  tapKey("enter");
  EXPECT_EQ(m->pages.shown, 4);
  tapKey("left");
  EXPECT_EQ(m->pages.shown, 3);
  EXPECT_TRUE(highlightedOn(m->credits));
  EXPECT_EQ(m->pages.page[3].back->alpha, 1);
  // Back key from credits: option page, nothing highlighted; then back again to the main page.
  tapKey("enter");
  ASSERT_EQ(m->pages.shown, 4);
  tapKey(kBackKey);
  EXPECT_EQ(m->pages.shown, 3);
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[3], 0);
  advance(400);
  tapKey(kBackKey);
  EXPECT_EQ(m->pages.shown, 1);
  EXPECT_FALSE(highlightShown());
}

// After the key-configuration screen opened here, whichever way it ends, the option page shows with
// its help line, its buttons sliding in, nothing highlighted, and keys 300 ms later.
class ConfigFromOptions : public OptionTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigFromOptions, EndsOnTheOptionPage) {
  toOptionPage();
  auto* m = menu();
  tapKey("up");
  tapKey("up");  // key configuration
  ASSERT_EQ(m->choice.count[3], 5);
  tapKey("enter");
  ASSERT_TRUE(keyConfig::isOpen(ctx()));
  EXPECT_FALSE(pageShown(3));
  EXPECT_EQ(m->pages.page[3].back->alpha, 0);
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(helpLine(), "");
  EXPECT_FALSE(m->helpConfig->isVisible);
  EXPECT_FALSE(m->keysAttached());
  advance(150);
  const int way = GetParam();
  if (way == 0) {  // finished
    tapKey("q");
    for (const char* k : {"w", "s", "a", "d", "k", "o"}) tapKey(k);
    advance(200);
    tapKey("k");
  } else if (way == 1) {  // skipped
    touchObject(*keyConfig::bottomButton(ctx()));
  } else {  // abandoned with the back key
    tapKey("q");
    tapKey(kBackKey);
  }
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_TRUE(pageShown(3));
  EXPECT_EQ(m->pages.page[3].back->alpha, 1);
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO BACK");
  EXPECT_TRUE(m->helpConfig->isVisible);
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[3], 0);
  EXPECT_LT(m->musicon->alpha, 1);  // sliding in
  EXPECT_FALSE(m->keysAttached());
  advance(300);
  EXPECT_TRUE(m->keysAttached());
  // The back key now leads to the main page, nothing highlighted.
  advance(400);
  tapKey(kBackKey);
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[1], 0);
  EXPECT_EQ((*readDoc("keycontroler.json"))["kok"], way == 0 ? "k" : "enter");
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfigFromOptions, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace updraft::test
