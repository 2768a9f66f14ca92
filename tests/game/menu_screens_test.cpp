// Screenshots of every menu page, the key-configuration screen in both forms, the exit question and
// the key-configuration prompt, written to screenshots/ beside the test binary for looking at. Each
// also checks that the frame is not a blank picture.
#include "menu_fixture.h"

namespace updraft::test {
namespace {

class MenuScreens : public MenuTest {
 protected:
  void shot(const std::string& name) {
    const std::string path = shotPath(name);
    ASSERT_TRUE(screenshot(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
  }
};

TEST_F(MenuScreens, EveryPageTheExitQuestionAndThePrompt) {
  toReadyMenu();
  advance(6600);  // the hint blinks 6 s after the show
  shot("menu_main");
  tapKey("down");
  advance(400);
  shot("menu_main_highlight");
  tapKey("up");
  tapKey("up");
  tapKey("enter");  // leaderboards
  tapKey("down");
  advance(400);
  shot("menu_leaderboards");
  tapKey("left");
  tapKey("down");
  tapKey("enter");  // option
  tapKey("down");
  advance(400);
  shot("menu_option");
  tapKey("enter");  // music off
  tapKey("down");
  tapKey("enter");  // sound off
  advance(400);
  shot("menu_option_off");
  tapKey("enter");
  tapKey("up");
  tapKey("enter");
  tapKey("up");  // credits
  tapKey("enter");
  advance(400);
  shot("menu_credits");
  tapKey("left");
  tapKey("left");
  advance(400);
  tapKey("left");  // exit question
  advance(400);
  tapKey("right");
  shot("menu_exit");
  tapKey("left");
  tapKey("enter");  // no
  advance(400);
  press("z");
  advance(2000 + 1300);
  shot("menu_prompt");
  advance(2000);
  release("z");
  advance(200);
  shot("keyconfig_ordinary");
  tapKey("q");
  press("w");
  shot("keyconfig_ordinary_key");
  release("w");
  press("w");  // again for DOWN: refused
  shot("keyconfig_in_use");
  release("w");
}

class FirstStartScreens : public MenuScreens {
 protected:
  FirstStartScreens() { mapping = ""; }
};

TEST_F(FirstStartScreens, TheFirstStartForm) {
  ASSERT_TRUE(toMenu());
  advance(200);
  shot("keyconfig_first_start");
  tapKey("a");
  for (const char* k : {"up", "down", "left", "right", "enter", "m"}) tapKey(k);
  shot("keyconfig_complete");
}

}  // namespace
}  // namespace updraft::test
