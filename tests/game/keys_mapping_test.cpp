// The key mapping: defaults, damaged files, check answers, showControl and the screen hook.
#include "harness.h"
#include "input/keyControler.h"

namespace updraft::test {
namespace {

class KeyMapping : public GameTest {};

TEST_F(KeyMapping, DefaultMappingAnswers) {
  keyControler::load();
  EXPECT_FALSE(keyControler::hasMapping());
  EXPECT_EQ(keyControler::check("up"), "");  // no mapping yet: nothing matches
  keyControler::setMapping(keyControler::defaultMapping(), true);
  const std::pair<const char*, const char*> cases[] = {{"up", "kup"},       {"down", "kdown"}, {"left", "kleft"},
                                                       {"right", "kright"}, {"center", "kok"}, {"menu", "koption"},
                                                       {"back", ""},        {"isPhone", ""},   {"true", ""}};
  for (auto& [raw, logical] : cases) EXPECT_EQ(keyControler::check(raw), logical) << raw;
  EXPECT_EQ(keyControler::isPhone(), true);
  auto saved = readDoc("keycontroler.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["kok"], "center");
  EXPECT_EQ((*saved)["isPhone"], true);
  // The next run reads it back.
  keyControler::load();
  EXPECT_EQ(keyControler::check("menu"), "koption");
  EXPECT_FALSE(keyControler::setUpDone());
}

TEST_F(KeyMapping, ConfiguredMappingHasNoIsPhone) {
  writeDoc("keycontroler.json",
           R"({"kup":"w","kdown":"s","kleft":"a","kright":"d","kok":"buttonA","koption":"buttonStart"})");
  keyControler::load();
  EXPECT_EQ(keyControler::check("buttonA"), "kok");
  EXPECT_EQ(keyControler::check("up"), "");
  EXPECT_FALSE(keyControler::isPhone());
}

TEST_F(KeyMapping, DamagedFilesCountAsNoMapping) {
  for (const char* content :
       {"", "{", "[]", "\"up\"", R"({"kup":"up","kdown":"down"})",
        R"({"kup":1,"kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})"}) {
    writeDoc("keycontroler.json", content);
    keyControler::load();
    EXPECT_FALSE(keyControler::hasMapping()) << content;
  }
}

TEST_F(KeyMapping, AMappingWithADeeplyNestedExtraKeyStillLoads) {
  const std::string deep = std::string(32000, '[') + std::string(32000, ']');  // as deep as fits under the size cap
  writeDoc("keycontroler.json",
           R"({"kup":"w","kdown":"s","kleft":"a","kright":"d","kok":"space","koption":"escape","x":)" + deep + "}");
  keyControler::load();
  ASSERT_TRUE(keyControler::hasMapping());
  EXPECT_EQ(keyControler::check("space"), "kok");
  keyControler::saveMapping();
  EXPECT_EQ(
      readDoc("keycontroler.json"),
      (nlohmann::json{
          {"kup", "w"}, {"kdown", "s"}, {"kleft", "a"}, {"kright", "d"}, {"kok", "space"}, {"koption", "escape"}}));
}

TEST_F(KeyMapping, ShowControlWithAMappingCallsBackBeforeReturning) {
  keyControler::load();
  keyControler::setMapping(keyControler::defaultMapping(), false);
  int opened = 0, called = 0;
  keyControler::setScreen({[&](const keyControler::SetUpOptions&) { ++opened; }, [] {}, [] { return false; }});
  keyControler::showControl([&] { ++called; });
  EXPECT_EQ(called, 1);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(keyControler::setUpDone());
}

TEST_F(KeyMapping, ShowControlWithoutAMappingOpensTheFirstStartScreen) {
  keyControler::load();
  bool open = false, removed = false;
  keyControler::SetUpOptions seen;
  keyControler::setScreen({[&](const keyControler::SetUpOptions& o) {
                             open = true;
                             seen = o;
                           },
                           [&] {
                             open = false;
                             removed = true;
                           },
                           [&] { return open; }});
  int called = 0;
  keyControler::showControl([&] { ++called; });
  EXPECT_TRUE(open);
  EXPECT_TRUE(seen.isBegin);
  EXPECT_EQ(called, 0);  // the screen calls back when it closes
  EXPECT_FALSE(keyControler::setUpDone());
  // remove closes it silently and changes nothing else.
  keyControler::remove();
  EXPECT_TRUE(removed);
  EXPECT_EQ(called, 0);
  EXPECT_FALSE(keyControler::setUpDone());
  removed = false;
  keyControler::remove();  // nothing open: nothing happens
  EXPECT_FALSE(removed);
  // The screen's own completion reaches the caller's callback.
  ASSERT_TRUE(seen.onComplete);
  seen.onComplete();
  EXPECT_EQ(called, 1);
}

TEST_F(KeyMapping, SetUpOpensTheOrdinaryForm) {
  keyControler::load();
  std::optional<bool> begin;
  keyControler::setScreen({[&](const keyControler::SetUpOptions& o) { begin = o.isBegin; }, nullptr, nullptr});
  keyControler::setUp({});
  EXPECT_EQ(begin, false);
}

}  // namespace
}  // namespace updraft::test
