// The key-configuration screen through the real game: the first-start form before the menu, a full
// configuration by keys of a keyboard, a gamepad and a TV remote and the file it writes, the
// refusals, OPTION to start over, "PLAY NOW", "SKIP", remove, and the back key at every step.
#include "menu_fixture.h"
#include "shell/levelData.h"

namespace updraft::test {
namespace {

using keyConfig::helpText;
using keyConfig::keyText;

bool isRed(const TextPtr& t) {
  auto c = t->fillColor();
  return c && c->r == 1 && c->g == 0 && c->b == 0;
}
bool isCyan(const TextPtr& t) {
  auto c = t->fillColor();
  return c && std::abs(c->r - 4.0 / 255) < 1e-9 && c->g == 1 && c->b == 1;
}

class FirstStart : public MenuTest {
 protected:
  FirstStart() { mapping = ""; }
  // The menu reached and the screen's configuration listener started (100 ms after opening).
  void toScreen() {
    ASSERT_TRUE(toMenu());
    ASSERT_TRUE(keyConfig::isOpen(ctx()));
    advance(150);
    ASSERT_TRUE(keyConfig::configListening(ctx()));
  }
  // Gives the six buttons: one key from each kind of device.
  void giveSix(const std::vector<std::string>& keys) {
    for (auto& k : keys) {
      press(k);
      advance(30);
      release(k);
      advance(30);
    }
  }
  const std::vector<std::string> six = {"w", "down", "buttonL1", "right", "center", "mediaPlayPause"};
};

TEST_F(FirstStart, ComesBeforeTheMenuMusicKeysAndIntro) {
  toScreen();
  EXPECT_NE(findText("PRESS ANY KEY TO CONFIG FOR GAMEPAD"), nullptr);
  EXPECT_NE(findText("PLAY NOW"), nullptr);
  EXPECT_EQ(findText("SKIP"), nullptr);
  EXPECT_FALSE(keyControler::setUpDone(ctx()));
  // Nothing of the menu has started: no music, no key listener, page 1 still transparent.
  EXPECT_EQ(plays("bgmenu"), 0);
  EXPECT_FALSE(menu()->keysAttached());
  EXPECT_EQ(menu()->pages.page[1].group->alpha, 0);
  EXPECT_EQ(helpLine(), "");
  EXPECT_FALSE(docExists("keycontroler.json"));
  // The screen lies above every scene and panel and takes every touch.
  EXPECT_EQ(app().stage().children().back(), keyConfig::group(ctx()));
  touch(960, 700);
  EXPECT_TRUE(keyConfig::isOpen(ctx()));
}

TEST_F(FirstStart, FullConfigurationByKeysAndItsFile) {
  toScreen();
  // The first key only starts the sequence.
  EXPECT_TRUE(press("w"));
  EXPECT_EQ(keyConfig::step(ctx()), 1);
  EXPECT_EQ(helpText(ctx())->text(), "PRESS ANY KEY TO CONFIG FOR GAMEPAD");
  EXPECT_EQ(keyText(ctx())->text(), "");
  release("w");
  EXPECT_EQ(helpText(ctx())->text(), "PLEASE PRESS UP BUTTON");
  EXPECT_EQ(clicks(), 0);

  const char* asks[] = {"PLEASE PRESS DOWN BUTTON", "PLEASE PRESS LEFT BUTTON", "PLEASE PRESS RIGHT BUTTON",
                        "PLEASE PRESS OK BUTTON", "PLEASE PRESS OPTION BUTTON"};
  const char* shown[] = {"W", "DOWN", "BUTTONL1", "RIGHT", "CENTER", "MEDIAPLAYPAUSE"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(press(six[i])) << six[i];
    // Shown in capitals while it is held; the step and the click come with the press.
    EXPECT_EQ(keyText(ctx())->text(), shown[i]);
    EXPECT_EQ(keyConfig::step(ctx()), i + 2);
    EXPECT_EQ(clicks(), i + 1);
    release(six[i]);
    if (i < 5) {
      EXPECT_EQ(helpText(ctx())->text(), asks[i]);
      EXPECT_EQ(keyText(ctx())->text(), "");
      EXPECT_TRUE(isCyan(helpText(ctx())));
    }
  }
  // Completion on the release of the sixth key: the new mapping answers at once, unsaved.
  EXPECT_EQ(keyText(ctx())->text(), "COMPLETE");
  EXPECT_EQ(helpText(ctx())->text(), "PRESS KEY OK TO DONE OR KEY OPTOIN TO BACK");
  EXPECT_TRUE(isRed(helpText(ctx())));
  EXPECT_EQ(keyControler::check(ctx(), "center"), "kok");
  EXPECT_EQ(keyControler::check(ctx(), "buttonL1"), "kleft");
  EXPECT_FALSE(docExists("keycontroler.json"));
  EXPECT_FALSE(keyConfig::configListening(ctx()));

  // The confirmation listener starts 200 ms later; before that OK does nothing.
  tapKey("center");
  EXPECT_TRUE(keyConfig::isOpen(ctx()));
  advance(200);
  ASSERT_TRUE(keyConfig::confirmListening(ctx()));
  // A key that is not the new OK (the old "enter", or a mapped non-OK key) does nothing.
  tapKey("enter");
  tapKey("w");
  EXPECT_TRUE(keyConfig::isOpen(ctx()));
  // The new OK confirms on its release, not on its press.
  app().audio().clearLog();
  press("center");
  EXPECT_TRUE(keyConfig::isOpen(ctx()));
  release("center");
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_TRUE(keyControler::setUpDone(ctx()));
  EXPECT_GE(clicks(), 1);
  auto file = readDoc("keycontroler.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, nlohmann::json::parse(R"({"kup":"w","kdown":"down","kleft":"buttonL1","kright":"right",
                                             "kok":"center","koption":"mediaPlayPause"})"));
  EXPECT_FALSE(keyControler::isPhone(ctx()).has_value());
  // Now the menu starts: music, then keys after 500 ms, with the new mapping.
  EXPECT_EQ(plays("bgmenu"), 1);
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO EXIT");
  advance(500);
  EXPECT_TRUE(menu()->keysAttached());
  tapKey("down");
  EXPECT_TRUE(highlightedOn(menu()->classicmode));
}

TEST_F(FirstStart, RefusesTheBackKeyAndAKeyAlreadyGiven) {
  toScreen();
  tapKey("x");  // starts the sequence
  // The back key is refused at every step, without moving on; the warning ends after 500 ms.
  for (int stepNo = 1; stepNo <= 6; ++stepNo) {
    press(kBackKey);
    EXPECT_EQ(helpText(ctx())->text(), "THE KEY ALEADY IN USE") << stepNo;
    EXPECT_TRUE(isRed(helpText(ctx())));
    EXPECT_EQ(keyText(ctx())->text(), "ESCAPE");
    EXPECT_EQ(keyConfig::step(ctx()), stepNo);
    advance(500);
    EXPECT_TRUE(isCyan(helpText(ctx())));
    EXPECT_EQ(keyText(ctx())->text(), "");
    release(kBackKey);
    EXPECT_EQ(keyConfig::step(ctx()), stepNo);
    // The first-start form has not settled the set-up: the back key runs no handler.
    EXPECT_TRUE(keyConfig::isOpen(ctx()));
    EXPECT_FALSE(control::exitShown(ctx()));
    if (stepNo == 1) {
      tapKey("buttonA");  // UP
    } else if (stepNo == 2) {
      // UP's key again while DOWN is asked: refused in red until it is released.
      press("buttonA");
      EXPECT_EQ(helpText(ctx())->text(), "THE KEY ALEADY IN USE FOR BUTTON UP");
      EXPECT_TRUE(isRed(helpText(ctx())));
      EXPECT_EQ(keyText(ctx())->text(), "BUTTONA");
      advance(1000);
      EXPECT_EQ(helpText(ctx())->text(), "THE KEY ALEADY IN USE FOR BUTTON UP");
      release("buttonA");
      EXPECT_EQ(helpText(ctx())->text(), "PLEASE PRESS DOWN BUTTON");
      EXPECT_TRUE(isCyan(helpText(ctx())));
      EXPECT_EQ(keyConfig::step(ctx()), 2);
      tapKey("buttonB");
    } else {
      tapKey(std::string(1, static_cast<char>('a' + stepNo)));
    }
  }
  EXPECT_EQ(keyText(ctx())->text(), "COMPLETE");
  // At completion the back key is ignored too (no listener refuses it any more, nothing runs).
  tapKey(kBackKey);
  EXPECT_TRUE(keyConfig::isOpen(ctx()));
  EXPECT_EQ(keyText(ctx())->text(), "COMPLETE");
}

// The back key's warning ends 500 ms after its press; if the sixth key completes the set-up in
// between, the end of the warning must not wipe "COMPLETE" and the instruction to confirm.
TEST_F(FirstStart, ABackKeyWarningEndingAfterCompletionLeavesTheCompletionShowing) {
  toScreen();
  tapKey("x");
  for (const char* k : {"1", "2", "3", "4", "5"}) tapKey(k);
  tapKey(kBackKey);
  advance(100);
  tapKey("6");
  ASSERT_EQ(keyText(ctx())->text(), "COMPLETE");
  advance(500);
  EXPECT_EQ(keyText(ctx())->text(), "COMPLETE");
  EXPECT_EQ(helpText(ctx())->text(), "PRESS KEY OK TO DONE OR KEY OPTOIN TO BACK");
  EXPECT_TRUE(isRed(helpText(ctx())));
  // The new OK still confirms.
  tapKey("5");
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_EQ((*readDoc("keycontroler.json"))["kok"], "5");
}

TEST_F(FirstStart, OptionStartsOverAndPlayNowTakesTheDefaultEvenAfterSixKeys) {
  toScreen();
  tapKey("x");
  giveSix(six);
  advance(200);
  // The new OPTION key starts over at UP.
  app().audio().clearLog();
  tapKey("mediaPlayPause");
  EXPECT_EQ(helpText(ctx())->text(), "PLEASE PRESS UP BUTTON");
  EXPECT_TRUE(isCyan(helpText(ctx())));
  EXPECT_EQ(keyText(ctx())->text(), "");
  EXPECT_EQ(keyConfig::step(ctx()), 1);
  EXPECT_EQ(clicks(), 1);
  EXPECT_TRUE(keyConfig::configListening(ctx()));
  EXPECT_FALSE(keyConfig::confirmListening(ctx()));
  // The keys given before are free again.
  press("w");
  EXPECT_EQ(keyConfig::step(ctx()), 2);
  release("w");
  giveSix({"down", "buttonL1", "right", "center", "mediaPlayPause"});
  EXPECT_EQ(keyText(ctx())->text(), "COMPLETE");
  // "PLAY NOW" writes the default mapping with isPhone, whatever was given.
  touchObject(*keyConfig::bottomButton(ctx()));
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_TRUE(keyControler::setUpDone(ctx()));
  auto file = readDoc("keycontroler.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, nlohmann::json::parse(R"({"isPhone":true,"kup":"up","kdown":"down","kleft":"left",
                                             "kright":"right","kok":"center","koption":"menu"})"));
  EXPECT_EQ(keyControler::isPhone(ctx()), true);
  // No later key saves anything or calls back again.
  std::string before = *readDocRaw("keycontroler.json");
  advance(300);
  tapKey("center");
  EXPECT_EQ(*readDocRaw("keycontroler.json"), before);
  EXPECT_EQ(plays("bgmenu"), 1);
}

class Ordinary : public MenuTest {
 protected:
  int completed = 0;
  void open() {
    keyControler::SetUpOptions o;
    o.onComplete = [this] { ++completed; };
    keyControler::setUp(ctx(), o);
    advance(150);
  }
  // A screen over the menu that takes the keys, so the menu stays out of the screen's test.
  void holdMenuKeys() { app().screens().push(std::make_shared<stage::Screen>()); }
};

TEST_F(Ordinary, SkipAfterStartingOverKeepsTheCompletedMappingButNotTheFile) {
  toReadyMenu();
  holdMenuKeys();
  open();
  ASSERT_TRUE(keyConfig::isOpen(ctx()));
  EXPECT_NE(findText("SKIP"), nullptr);
  EXPECT_EQ(findText("PLAY NOW"), nullptr);
  tapKey("q");
  for (const char* k : {"1", "2", "3", "4", "5", "6"}) tapKey(k);
  advance(200);
  tapKey("6");  // OPTION: start over
  EXPECT_EQ(keyConfig::step(ctx()), 1);
  // SKIP leaves; the completed mapping stays in use for this run, the file keeps the saved one.
  touchObject(*keyConfig::bottomButton(ctx()));
  EXPECT_FALSE(keyConfig::isOpen(ctx()));
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(keyControler::check(ctx(), "5"), "kok");
  EXPECT_EQ(keyControler::check(ctx(), "enter"), "");
  EXPECT_EQ(*readDoc("keycontroler.json"), nlohmann::json::parse(kSavedMapping));
  tapKey("5");
  EXPECT_EQ(completed, 1);
}

TEST_F(Ordinary, SkipAtCompletionEndsEverything) {
  toReadyMenu();
  holdMenuKeys();
  open();
  tapKey("q");
  for (const char* k : {"1", "2", "3", "4", "5", "6"}) tapKey(k);
  touchObject(*keyConfig::bottomButton(ctx()));
  EXPECT_EQ(completed, 1);
  // The pending start of the confirmation listener changes nothing once the screen is gone.
  advance(300);
  tapKey("5");
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(*readDoc("keycontroler.json"), nlohmann::json::parse(kSavedMapping));
}

TEST_F(Ordinary, RemoveClosesSilentlyAtEveryStage) {
  toReadyMenu();
  holdMenuKeys();
  size_t listeners = app().input().keyListenerCount();
  // Before its listener started, during the steps, and while it waits for OK.
  for (int stage = 0; stage < 3; ++stage) {
    keyControler::SetUpOptions o;
    o.onComplete = [this] { ++completed; };
    keyControler::setUp(ctx(), o);
    if (stage >= 1) {
      advance(150);
      tapKey("q");
      tapKey("1");
    }
    if (stage == 2) {
      for (const char* k : {"2", "3", "4", "5", "6"}) tapKey(k);
      advance(200);
      ASSERT_TRUE(keyConfig::confirmListening(ctx()));
    }
    keyControler::remove(ctx());
    EXPECT_FALSE(keyConfig::isOpen(ctx())) << stage;
    EXPECT_EQ(keyConfig::group(ctx()), nullptr);
    advance(600);  // pending timers of the screen change nothing
    EXPECT_EQ(app().input().keyListenerCount(), listeners) << stage;
    EXPECT_EQ(completed, 0);
  }
  keyControler::remove(ctx());  // nothing open: nothing happens
  EXPECT_TRUE(keyControler::setUpDone(ctx()));
}

}  // namespace
}  // namespace updraft::test
