// Font data from a damaged install: whatever the JSON holds, parse gives sound numbers or no data,
// and a font made from it lays out without failing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "harness.h"
#include "shell/context.h"
#include "text/fontData.h"
#include "text/libBmf.h"

namespace updraft::test {
namespace {

// One frame whose fields are the given JSON number texts, and an index entry "65" -> 1.
std::string fontWithFrame(const std::string& x, const std::string& width, const std::string& sheetWidth = "64") {
  return R"({"sheet":{"frames":[{"x":)" + x + R"(,"y":0,"width":)" + width +
         R"(,"height":10,"sourceX":0,"sourceY":5,"sourceWidth":10,"sourceHeight":10}],"sheetContentWidth":)" +
         sheetWidth + R"(},"frameIndex":{"65":1}})";
}

TEST(FontDataParse, NumbersBeyondAnIntReadAsZero) {
  struct Case {
    const char* name;
    std::string x, width;
    int wantX, wantWidth;
  };
  const Case cases[] = {
      {"plain", "3", "12", 3, 12},
      {"fraction cut", "3.75", "12.2", 3, 12},
      {"huge float", "7.7e57", "12", 0, 12},
      {"huge negative float", "-1e300", "12", 0, 12},
      {"beyond 64 bits", "18446744073709551615", "12", 0, 12},
      {"just beyond int", "2147483648", "-2147483649", 0, 0},
      {"int limits", "2147483647", "-2147483648", INT_MAX, INT_MIN},
  };
  for (const Case& c : cases) {
    auto d = fontData::parse(fontWithFrame(c.x, c.width));
    ASSERT_TRUE(d) << c.name;
    ASSERT_EQ(d->frames.size(), 1u) << c.name;
    EXPECT_EQ(d->frames[0].x, c.wantX) << c.name;
    EXPECT_EQ(d->frames[0].width, c.wantWidth) << c.name;
  }
  auto d = fontData::parse(fontWithFrame("0", "1", "1e99"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sheetContentWidth, 0);
}

TEST(FontDataParse, FrameNumbersOutsideTheListAreLeftOut) {
  auto d =
      fontData::parse(R"({"sheet":{"frames":[{"x":0,"y":0,"width":5,"height":5}]},)"
                      R"("frameIndex":{"65":1,"66":2,"67":0,"68":-1,"69":1e30,"70":18446744073709551615,"71":"1"}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameIndex, (std::map<std::string, int>{{"65", 1}}));
}

class FontFromData : public GameTest {};

TEST_F(FontFromData, AFontOfDamagedNumbersLaysOutFinitely) {
  auto d = fontData::parse(fontWithFrame("1e300", "-1e300"));
  ASSERT_TRUE(d);
  auto font = libBmf::fontFromData("script/bitmapfont/arial", d);
  ASSERT_TRUE(font);
  auto t = libBmf::newText("AAA A", font);
  EXPECT_EQ(t->letter().size(), 5u);
  EXPECT_TRUE(std::isfinite(t->boxWidth()));
  EXPECT_TRUE(std::isfinite(t->boxHeight()));
}

// Font files belong to the app that read them: a later app whose install holds another version of a
// font reads its own, instead of getting the glyphs of the first app's install.
TEST(FontDataFiles, EachAppReadsTheFontOfItsOwnAssetFolder) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("updraft-fontfiles-" + std::to_string(::getpid()));
  struct Install {
    std::string x;
    int wantX;
  };
  for (const Install& install : {Install{"3", 3}, Install{"7", 7}}) {
    const fs::path root = base / install.x;
    fs::create_directories(root / "script" / "bitmapfont");
    std::ofstream(root / "script" / "bitmapfont" / "plain.json") << fontWithFrame(install.x, "12");
    stage::AppConfig c;
    c.headless = true;
    c.assetRoot = root.string();
    c.documentDir = root.string();
    stage::App app(c);
    auto game = std::make_shared<GameContext>(app);
    app.setClientState(game);
    auto d = fontData::get(*game, "script/bitmapfont/plain");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->frames.size(), 1u);
    EXPECT_EQ(d->frames[0].x, install.wantX);
    EXPECT_EQ(fontData::readCount(*game), 1);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
}  // namespace updraft::test
