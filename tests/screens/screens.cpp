// Renders every screen of the game in every state a player meets into PNG files, headless, by
// driving the real game through the test harness with key presses, touches and a stand-in score
// server on 127.0.0.1. Each test below is one walk through the game; every shot is named with a
// number so the files sort in the order a player meets them.
//
//   updraft_screens --out=DIR [--size=WIDTHxHEIGHT] [--window] [gtest options]
//
// --window: every walk in a real window on an X server of its own (Xvfb), drawn by the GL renderer
// (software GL there), so each shot's batched picture is checked against the unbatched one on
// that path too.
//
// scripts/screens builds it, runs it into build/screens/ and lays the contact sheet out.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "autoplayer.h"
#include "net/scoreRequests.h"
#include "menu_fixture.h"
#include "play_fixture.h"
#include "shell/globalFunc.h"
#include "panels/msg.h"
#include "standin_server.h"
#include "support/private_x_server.h"
#include "panels/keyboard.h"

namespace updraft::test {
namespace {

std::string gOut = "screens";
int gWidth = 1920, gHeight = 1080;

// The longest name the score server keeps (32 characters), and one of the widest letters only.
const char* kLongName = "THE QUICK BROWN FOX JUMPS OVER M";
const char* kWideName = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";

// A list body of `rows` rows: name#rank#score, the long names and the largest score early on.
std::string listBody(int rows) {
  std::string body = "head*";
  for (int i = 1; i <= rows; ++i) {
    std::string name = i == 2 ? kLongName : i == 3 ? kWideName : "PLAYER " + std::to_string(i);
    long long score = i == 3 ? 999999999LL : 1000 - i * 7;
    if (i > 1) body += "~";
    body += name + "#" + std::to_string(i) + "#" + std::to_string(score);
  }
  return body;
}

// Writes one shot; fails the walk when the frame could not be written.
#define SHOT(name) ASSERT_TRUE(screenshot(gOut + "/" + (name) + ".png")) << (name)

class MenuScreens : public MenuTest {
 protected:
  MenuScreens() {
    frameWidth = gWidth;
    frameHeight = gHeight;
  }
  void key(const std::string& k, double after = 0) {
    tapKey(k);
    if (after > 0) advance(after);
  }
};

class FirstStart : public MenuScreens {
 protected:
  FirstStart() { mapping = ""; }
};

class PlayScreens : public PlayTest {
 protected:
  PlayScreens() {
    frameWidth = gWidth;
    frameHeight = gHeight;
  }
  void key(const std::string& k, double after = 0) {
    press(k);
    release(k);
    if (after > 0) advance(after);
  }
  void touchKey(const std::string& label) {
    auto k = keyboard::keyImage(ctx(), label);
    ASSERT_NE(k, nullptr) << label;
    auto b = k->contentBounds();
    touch((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    advance(60);
  }
  void type(const std::string& text) {
    for (char c : text) touchKey(c == ' ' ? std::string("SPACE") : std::string(1, c));
  }
  // Climbs with the autoplayer until the score reaches `score`.
  void climb(int score) { ASSERT_TRUE(AutoPlayer(s()).climbTo(score, 120000, okPress())); }
  // A miss that ends a classic run; the game-over panel is up at the end.
  void lose() {
    missNext();
    advance(1800);
    ASSERT_TRUE(s().parts().failPanel.shown());
  }
  // From the game-over panel to the keyboard (the first "kdown" chooses upload).
  void toKeyboard() {
    key("down");
    key("center", 500);
    ASSERT_TRUE(keyboard::isShown(ctx()));
  }
};

TEST_F(MenuScreens, LoadingMenuPagesExitAndPrompt) {
  // The loading scene: title, then the loading icon.
  advance(400);
  SHOT("01_loading_title");
  advance(900);
  SHOT("02_loading_icon");
  ASSERT_TRUE(toMenu());
  advance(600);
  SHOT("03_menu_main");
  const char* mainNames[] = {"classic", "speed", "time", "leaderboards", "option"};
  for (int i = 0; i < 5; ++i) {
    key("down", 100);
    SHOT(std::string("04_menu_main_") + std::to_string(i + 1) + "_" + mainNames[i]);
  }
  advance(6000);  // the hint blinks 6 s after the show
  SHOT("05_menu_main_hint");
  // Leaderboards page: each mode's button highlighted.
  key("down", 100);  // back to classic
  key("up");
  key("up");
  key("enter", 400);
  SHOT("06_menu_leaderboards");
  const char* leaderNames[] = {"classic", "speed", "time"};
  for (int i = 0; i < 3; ++i) {
    key("down", 100);
    SHOT(std::string("07_menu_leaderboards_") + std::to_string(i + 1) + "_" + leaderNames[i]);
  }
  key("left", 400);
  // Option page, switches on, then each highlight, then both switches off.
  key("down");
  key("enter", 400);
  ASSERT_TRUE(pageShown(3));
  SHOT("08_menu_option");
  const char* optionNames[] = {"music", "sound", "keyconfig", "credits"};
  for (int i = 0; i < 4; ++i) {
    key("down", 100);
    SHOT(std::string("09_menu_option_") + std::to_string(i + 1) + "_" + optionNames[i]);
  }
  key("down");        // music row
  key("enter");       // music off
  key("down");        // sound row
  key("enter", 100);  // sound off
  SHOT("10_menu_option_both_off");
  key("up", 100);
  SHOT("10_menu_option_music_off_highlight");
  key("enter");  // music on
  key("down");
  key("enter");  // sound on
  key("down");
  key("down");
  key("enter", 400);  // credits
  SHOT("11_menu_credits");
  key("left", 400);
  key("left", 400);
  // The exit question: no highlight, then each button.
  key("left", 400);
  SHOT("12_exit_question");
  key("right", 100);
  SHOT("12_exit_question_2");
  key("left", 100);
  SHOT("12_exit_question_3");
  key("escape", 400);
  // The hold prompt and the ordinary key-configuration screen.
  press("z");
  advance(2000 + 1300);
  SHOT("13_hold_prompt");
  advance(2000);
  release("z");
  advance(200);
  SHOT("14_keyconfig_ordinary");
}

TEST_F(FirstStart, KeyConfigurationInItsSteps) {
  ASSERT_TRUE(toMenu());
  advance(200);
  SHOT("15_keyconfig_first_start");
  tapKey("a");  // the first key only starts the sequence
  advance(50);
  SHOT("16_keyconfig_step_1_up");
  press("up");
  SHOT("16_keyconfig_step_1_key_held");
  release("up");
  press("up");  // again for DOWN: refused
  SHOT("17_keyconfig_key_in_use");
  release("up");
  press("escape");  // the back key is refused
  SHOT("17_keyconfig_back_key_refused");
  release("escape");
  advance(600);
  int step = 2;
  for (const char* k : {"down", "left", "right", "enter"}) {
    tapKey(k);
    SHOT("18_keyconfig_step_" + std::to_string(step++));
  }
  tapKey("m");
  advance(300);
  SHOT("19_keyconfig_complete");
}

TEST_F(MenuScreens, LeaderboardsWith3And100And0Rows) {
  StandInServer server(StandInServer::always(200, "head*"), std::chrono::milliseconds(200));
  server.answer(protocol::kDailyPath, 200, listBody(3));
  server.answer(protocol::kWeeklyPath, 200, listBody(100));
  server.answer(protocol::kAllTimePath, 200, listBody(0));
  setProbeTarget(ctx(), "127.0.0.1", server.port());
  scoreRequests::setBaseUrl(ctx(), server.base());
  toReadyMenu();
  key("up");
  key("up");
  key("enter", 400);
  key("down");
  press("enter");
  advance(20);
  SHOT("20_banner_please_wait_leaderboards");
  release("enter");
  ASSERT_TRUE(app().runUntilAnswered([&] { return menu()->overlayOpen(); }));
  advance(500);
  SHOT("21_leaderboard_daily_3_rows");
  key("right", 400);
  SHOT("22_leaderboard_weekly_100_rows");
  press("down");
  advance(22000);  // 50 units every 100 ms down to the last row (-10400)
  release("down");
  advance(200);
  SHOT("22_leaderboard_weekly_100_rows_bottom");
  key("right", 400);
  SHOT("23_leaderboard_alltime_0_rows");
  key("enter", 600);
  SHOT("24_menu_after_leaderboard");
  // A fetch whose probe is refused: "NOT CONNECTED".
  setProbeTarget(ctx(), "127.0.0.1", refusedPort());
  key("down");
  press("enter");
  release("enter");
  ASSERT_TRUE(app().runUntil([&] { return msg::isShown(ctx()) && msg::text(ctx())->text() == "NOT CONNECTED"; }));
  SHOT("25_banner_not_connected_leaderboards");
}

TEST_F(PlayScreens, ClassicPlayFallGameOverAndPause) {
  enter(1);
  SHOT("30_classic_start");
  climb(4);
  advance(700);
  SHOT("31_classic_playing");
  key("up", 250);
  SHOT("32_classic_jump");
  advance(800);
  // Pause: no highlight, then resume highlighted.
  ASSERT_TRUE(s().run().inPlay());
  key("menu", 400);
  SHOT("33_pause");
  key("down", 100);
  SHOT("33_pause_resume_highlight");
  key("down", 100);
  key("down", 100);
  SHOT("33_pause_sound_highlight");
  key("right", 400);
  // A miss: the fall effect, then the game-over panel with a new best.
  missNext();
  advance(1150);
  SHOT("34_classic_fall");
  advance(700);
  ASSERT_TRUE(s().parts().failPanel.shown());
  SHOT("35_game_over_new_best");
  key("up", 100);
  SHOT("35_game_over_menu_highlight");
  // Replay and lose at once: the stored best stands.
  key("right", 800);
  lose();
  SHOT("36_game_over_best");
}

TEST_F(PlayScreens, SpeedAndTimeModes) {
  enter(2);
  SHOT("40_speed_start");
  climb(2);
  advance(300);
  SHOT("41_speed_running");
  advance(25000);
  SHOT("42_speed_time_out");
}

TEST_F(PlayScreens, TimeMode) {
  enter(3);
  SHOT("43_time_start");
  climb(3);
  advance(300);
  SHOT("44_time_running");
}

TEST_F(PlayScreens, KeyboardAndUploadBanners) {
  StandInServer server(StandInServer::always(200, "ok"), std::chrono::milliseconds(400));
  scoreRequests::setBaseUrl(ctx(), server.base());
  enter(1);
  lose();
  toKeyboard();
  SHOT("50_keyboard_empty");
  key("right", 100);
  SHOT("51_keyboard_focus");
  type(kLongName);
  SHOT("52_keyboard_long_name");
  type("QUICK");
  SHOT("52_keyboard_name_past_the_box");
  touchKey("OK");
  advance(450);
  ASSERT_TRUE(msg::isShown(ctx()));
  SHOT("53_banner_please_wait_upload");
  ASSERT_TRUE(app().runUntilAnswered([&] { return findText("UPLOAD SUCCESSFUL") != nullptr; }));
  SHOT("54_banner_upload_successful");
  advance(2500);
  // A refused upload: "NOT CONNECTED" over the game-over panel.
  scoreRequests::setBaseUrl(ctx(), refusedBase());
  lose();
  toKeyboard();
  type("ANN");
  touchKey("OK");
  ASSERT_TRUE(app().runUntil([&] { return findText("NOT CONNECTED") != nullptr; }));
  SHOT("55_banner_not_connected_upload");
}

}  // namespace
}  // namespace updraft::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--window") window = true;
    if (a.rfind("--out=", 0) == 0) updraft::test::gOut = a.substr(6);
    if (a.rfind("--size=", 0) == 0 &&
        std::sscanf(a.c_str() + 7, "%dx%d", &updraft::test::gWidth, &updraft::test::gHeight) != 2) {
      std::fprintf(stderr, "--size wants WIDTHxHEIGHT, for example 1920x1080\n");
      return 2;
    }
  }
  std::filesystem::create_directories(updraft::test::gOut);
  test_support::PrivateXServer x;
  if (window) {
    if (!test_support::onPath("Xvfb")) {
      std::fprintf(stderr, "--window needs Xvfb (package xvfb)\n");
      return 2;
    }
    if (!x.start(updraft::test::gWidth, updraft::test::gHeight)) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return 2;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    updraft::test::GameTest::windowed = true;
  }
  return RUN_ALL_TESTS();
}
