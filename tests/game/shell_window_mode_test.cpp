// The remembered fullscreen: the command line's choice wins and is written, else "window.json"
// decides (windowed when it is missing or damaged); every later change is written at once, and the
// three other saved files are left alone.
#include "harness.h"
#include "shell/windowMode.h"

namespace updraft::test {
namespace {

class WindowModeTest : public GameTest {};

TEST_F(WindowModeTest, TheStartFollowsTheCommandLineElseTheRememberedChoice) {
  struct Case {
    const char* file;  // nullptr: no file
    std::optional<bool> requested;
    bool fullscreen;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, false},
      {R"({"fullscreen":true})", std::nullopt, true},
      {R"({"fullscreen":false})", std::nullopt, false},
      {R"({"fullscreen":true})", false, false},
      {nullptr, true, true},
      {"", std::nullopt, false},
      {"{", std::nullopt, false},
      {"[true]", std::nullopt, false},
      {R"({"fullscreen":"yes"})", std::nullopt, false},
      {R"({"fullscreen":1})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(docDir() + "/window.json");
    if (c.file) writeDoc("window.json", c.file);
    EXPECT_EQ(windowMode::startFullscreen(c.requested, docDir()), c.fullscreen) << (c.file ? c.file : "no file");
  }
}

TEST_F(WindowModeTest, AChoiceOnTheCommandLineAndEveryToggleAreWritten) {
  const auto before =
      std::make_tuple(readDocRaw("setting.json"), readDocRaw("user.json"), readDocRaw("keycontroler.json"));
  windowMode::remember(std::nullopt);
  EXPECT_FALSE(docExists("window.json"));  // nothing asked, nothing changed: nothing written
  app().setFullscreen(true);               // as F11 does
  EXPECT_EQ(readDoc("window.json"), (nlohmann::json{{"fullscreen", true}}));
  app().setFullscreen(false);
  EXPECT_EQ(readDoc("window.json"), (nlohmann::json{{"fullscreen", false}}));
  EXPECT_FALSE(windowMode::startFullscreen(std::nullopt, docDir()));
  EXPECT_EQ(before,
            std::make_tuple(readDocRaw("setting.json"), readDocRaw("user.json"), readDocRaw("keycontroler.json")));
}

TEST_F(WindowModeTest, TheCommandLineChoiceIsRememberedForTheNextStart) {
  writeDoc("window.json", R"({"fullscreen":false})");
  windowMode::remember(true);
  EXPECT_EQ(readDoc("window.json"), (nlohmann::json{{"fullscreen", true}}));
  EXPECT_TRUE(windowMode::startFullscreen(std::nullopt, docDir()));
}

}  // namespace
}  // namespace updraft::test
