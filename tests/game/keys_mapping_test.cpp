// The key mapping: defaults, damaged files, check answers, showControl and the screen hook.
#include "harness.h"
#include "input/keyControler.h"

namespace updraft::test {
namespace {

// Exercises the key mapping on the context of a freshly started app, going in and out through the
// saved file keycontroler.json. Each test calls load() before it asks anything, so its answers
// rest on the file as the test left it and not on what start-up did. The mapping tests then query
// check(), hasMapping() and isPhone(). The screen tests install lambdas with setScreen() (open,
// close, is it open), so they see when a screen is asked for without showing the real one.
class KeyMapping : public GameTest {};

TEST_F(KeyMapping, DefaultMappingAnswers) {
  keyControler::load(ctx());
  EXPECT_FALSE(keyControler::hasMapping(ctx()));
  EXPECT_EQ(keyControler::check(ctx(), "up"), "");  // no mapping yet: nothing matches
  // The last argument asks for the mapping to be saved as well: the file is read back below with
  // no call to saveMapping().
  keyControler::setMapping(ctx(), keyControler::defaultMapping(), true);
  // "isPhone" and "true" are a field and its value in the saved file, not keys of the remote, so
  // neither may match.
  const std::pair<const char*, const char*> cases[] = {{"up", "kup"},       {"down", "kdown"}, {"left", "kleft"},
                                                       {"right", "kright"}, {"center", "kok"}, {"menu", "koption"},
                                                       {"back", ""},        {"isPhone", ""},   {"true", ""}};
  for (auto& [raw, logical] : cases) EXPECT_EQ(keyControler::check(ctx(), raw), logical) << raw;
  EXPECT_EQ(keyControler::isPhone(ctx()), true);
  auto saved = readDoc("keycontroler.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["kok"], "center");
  EXPECT_EQ((*saved)["isPhone"], true);
  // The next run reads it back.
  keyControler::load(ctx());
  EXPECT_EQ(keyControler::check(ctx(), "menu"), "koption");
  // Having a mapping is not enough to count as set up; showControl() is what turns this on.
  EXPECT_FALSE(keyControler::setUpDone(ctx()));
}

TEST_F(KeyMapping, ConfiguredMappingHasNoIsPhone) {
  writeDoc("keycontroler.json",
           R"({"kup":"w","kdown":"s","kleft":"a","kright":"d","kok":"buttonA","koption":"buttonStart"})");
  keyControler::load(ctx());
  EXPECT_EQ(keyControler::check(ctx(), "buttonA"), "kok");
  // "up" belongs to the default mapping, so an empty answer shows that the defaults are not mixed
  // into a configured one.
  EXPECT_EQ(keyControler::check(ctx(), "up"), "");
  EXPECT_FALSE(keyControler::isPhone(ctx()));
}

TEST_F(KeyMapping, DamagedFilesCountAsNoMapping) {
  // In order: empty, cut short, an array, a bare string, two of the six keys, and all six with a
  // number where a key name belongs.
  for (const char* content :
       {"", "{", "[]", "\"up\"", R"({"kup":"up","kdown":"down"})",
        R"({"kup":1,"kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})"}) {
    writeDoc("keycontroler.json", content);
    keyControler::load(ctx());
    EXPECT_FALSE(keyControler::hasMapping(ctx())) << content;
  }
}

TEST_F(KeyMapping, AMappingWithADeeplyNestedExtraKeyStillLoads) {
  // Each bracket opens one more level, so code that recursed once per level would go 32000 calls
  // deep and could run out of stack.
  const std::string deep = std::string(32000, '[') + std::string(32000, ']');  // as deep as fits under the size cap
  writeDoc("keycontroler.json",
           R"({"kup":"w","kdown":"s","kleft":"a","kright":"d","kok":"space","koption":"escape","x":)" + deep + "}");
  keyControler::load(ctx());
  ASSERT_TRUE(keyControler::hasMapping(ctx()));
  EXPECT_EQ(keyControler::check(ctx(), "space"), "kok");
  keyControler::saveMapping(ctx());
  // Only the six keys are written back: "x" is dropped, and no isPhone appears because the loaded
  // file had none.
  EXPECT_EQ(
      readDoc("keycontroler.json"),
      (nlohmann::json{
          {"kup", "w"}, {"kdown", "s"}, {"kleft", "a"}, {"kright", "d"}, {"kok", "space"}, {"koption", "escape"}}));
}

TEST_F(KeyMapping, ShowControlWithAMappingCallsBackBeforeReturning) {
  keyControler::load(ctx());
  keyControler::setMapping(ctx(), keyControler::defaultMapping(), false);
  int opened = 0, called = 0;
  keyControler::setScreen(ctx(), {[&](const keyControler::SetUpOptions&) { ++opened; }, [] {}, [] { return false; }});
  keyControler::showControl(ctx(), [&] { ++called; });
  EXPECT_EQ(called, 1);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(keyControler::setUpDone(ctx()));
}

TEST_F(KeyMapping, ShowControlWithoutAMappingOpensTheFirstStartScreen) {
  keyControler::load(ctx());
  bool open = false, removed = false;
  keyControler::SetUpOptions seen;
  // The options are copied out so that their onComplete can be run after the screen has closed.
  keyControler::setScreen(ctx(), {[&](const keyControler::SetUpOptions& o) {
                                    open = true;
                                    seen = o;
                                  },
                                  [&] {
                                    open = false;
                                    removed = true;
                                  },
                                  [&] { return open; }});
  int called = 0;
  keyControler::showControl(ctx(), [&] { ++called; });
  EXPECT_TRUE(open);
  EXPECT_TRUE(seen.isBegin);
  EXPECT_EQ(called, 0);  // the screen calls back when it closes
  EXPECT_FALSE(keyControler::setUpDone(ctx()));
  // remove closes it silently and changes nothing else.
  keyControler::remove(ctx());
  EXPECT_TRUE(removed);
  EXPECT_EQ(called, 0);
  EXPECT_FALSE(keyControler::setUpDone(ctx()));
  // Cleared so that a second call of the close lambda would show.
  removed = false;
  keyControler::remove(ctx());  // nothing open: nothing happens
  EXPECT_FALSE(removed);
  // The screen's own completion reaches the caller's callback.
  ASSERT_TRUE(seen.onComplete);
  seen.onComplete();
  EXPECT_EQ(called, 1);
}

TEST_F(KeyMapping, SetUpOpensTheOrdinaryForm) {
  keyControler::load(ctx());
  // Optional, so that a screen never opened (nullopt) is told apart from one opened with isBegin
  // false.
  std::optional<bool> begin;
  keyControler::setScreen(ctx(), {[&](const keyControler::SetUpOptions& o) { begin = o.isBegin; }, nullptr, nullptr});
  keyControler::setUp(ctx(), {});
  EXPECT_EQ(begin, false);
}

}  // namespace
}  // namespace updraft::test
