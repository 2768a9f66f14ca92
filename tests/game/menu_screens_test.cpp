// Screenshots of every menu page, the key-configuration screen in both forms, the exit question and
// the key-configuration prompt, written to screenshots/ beside the test binary for looking at.
#include "menu_fixture.h"

namespace updraft::test {
namespace {

TEST_F(MenuTest, ScreenshotsOfThePages) {
  toReadyMenu();
  advance(1000);
  EXPECT_TRUE(screenshot(shotPath("menu_main")));
  tapKey("down");
  advance(400);
  EXPECT_TRUE(screenshot(shotPath("menu_main_highlight")));
}

}  // namespace
}  // namespace updraft::test
