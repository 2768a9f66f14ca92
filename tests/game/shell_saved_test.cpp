// Saved files: defaults on the first run, repair of damaged files, every operation of levelData,
// the file helpers, and the sound gate.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "harness.h"
#include "shell/globalFunc.h"
#include "shell/levelData.h"
#include "panels/msg.h"
#include "shell/registry.h"
#include "text/libBmf.h"

namespace updraft::test {
namespace {

using nlohmann::json;

const json kDefaultSetting = {{"isSound", true}, {"isMusic", true}, {"bestS1", 0}, {"bestS2", 0}, {"bestS3", 0}};

class SavedData : public GameTest {
 protected:
  void load() { levelData::load(ctx()); }
};

TEST_F(SavedData, FirstRunWritesTheDefaults) {
  EXPECT_FALSE(docExists("setting.json"));
  load();
  EXPECT_EQ(readDoc("setting.json"), kDefaultSetting);
  EXPECT_EQ(readDoc("user.json"), (json{{"name", ""}}));
  EXPECT_TRUE(levelData::getSound(ctx()));
  EXPECT_TRUE(levelData::getMusic(ctx()));
  EXPECT_EQ(levelData::getName(ctx()), "");
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(levelData::getBest(ctx(), m), 0);
  // Compact JSON, no line breaks.
  EXPECT_EQ(readDocRaw("setting.json")->find('\n'), std::string::npos);
}

struct DamagedCase {
  const char* name;
  std::string content;
  json expected;  // what the file holds after loading
};

TEST_F(SavedData, DamagedSettingFilesAreReplacedOrRepaired) {
  json partial = kDefaultSetting;
  partial["bestS2"] = 9;
  const DamagedCase cases[] = {
      {"empty", "", kDefaultSetting},
      {"truncated", R"({"isSound": false, "bestS1": 4)", kDefaultSetting},
      {"not json", "hello", kDefaultSetting},
      {"an array", "[1, 2, 3]", kDefaultSetting},
      {"a number", "7", kDefaultSetting},
      {"null", "null", kDefaultSetting},
      {"missing keys", R"({"bestS2": 9})", partial},
      {"wrong types", R"({"isSound": "no", "isMusic": 1, "bestS1": "12", "bestS2": 9, "bestS3": null})", partial},
      // Results are whole numbers a run can reach: a best far beyond them is no result at all.
      {"best out of range", R"({"isSound": true, "isMusic": true, "bestS1": 1e300, "bestS2": 9, "bestS3": -1e12})",
       partial},
      {"best beyond 64 bits",
       R"({"isSound": true, "isMusic": true, "bestS1": 18446744073709551615, "bestS2": 9, "bestS3": 0})", partial},
  };
  for (auto& c : cases) {
    writeDoc("setting.json", c.content);
    load();
    EXPECT_EQ(readDoc("setting.json"), c.expected) << c.name;
    EXPECT_EQ(levelData::getBest(ctx(), 2), c.expected["bestS2"].get<int>()) << c.name;
    EXPECT_EQ(levelData::getBest(ctx(), 1), 0) << c.name;
    EXPECT_TRUE(levelData::getSound(ctx())) << c.name;
  }
}

TEST_F(SavedData, ValidFilesAreUsedAsRead) {
  writeDoc("setting.json", R"({"isSound":false,"isMusic":true,"bestS1":3,"bestS2":4,"bestS3":5,"extra":1})");
  writeDoc("user.json", R"({"name":"ADA"})");
  load();
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_EQ(levelData::getBest(ctx(), 3), 5);
  EXPECT_EQ(levelData::getName(ctx()), "ADA");
  EXPECT_EQ((*readDoc("setting.json"))["extra"], 1);  // untouched: nothing needed repair
}

TEST_F(SavedData, DamagedUserFileIsReplaced) {
  for (const char* content : {"", "{\"name\":", "{\"name\": 5}", "[]"}) {
    writeDoc("user.json", content);
    load();
    EXPECT_EQ(levelData::getName(ctx()), "") << content;
    EXPECT_EQ(readDoc("user.json"), (json{{"name", ""}})) << content;
  }
}

TEST_F(SavedData, SetBestKeepsTheHigherValueAndAlwaysWrites) {
  load();
  for (int mode = 1; mode <= 3; ++mode) {
    const std::string key = "bestS" + std::to_string(mode);
    levelData::setBest(ctx(), 7, mode);
    EXPECT_EQ(levelData::getBest(ctx(), mode), 7);
    levelData::setBest(ctx(), 12, mode);
    // The file is written even when the value stays: remove it and look for it again.
    writeDoc("setting.json", "");
    levelData::setBest(ctx(), 7, mode);
    EXPECT_EQ(levelData::getBest(ctx(), mode), 12);
    EXPECT_EQ((*readDoc("setting.json"))[key], 12) << key;
  }
  // No mode means mode 1.
  levelData::setBest(ctx(), 20);
  EXPECT_EQ(levelData::getBest(ctx()), 20);
  EXPECT_EQ(levelData::getBest(ctx(), 1), 20);
  EXPECT_EQ(levelData::getBest(ctx(), 2), 12);
}

TEST_F(SavedData, SettingsAndNameAreWritten) {
  load();
  levelData::setSound(ctx(), false);
  levelData::setMusic(ctx(), false);
  EXPECT_EQ((*readDoc("setting.json"))["isSound"], false);
  EXPECT_EQ((*readDoc("setting.json"))["isMusic"], false);
  levelData::setName(ctx(), "  \tMY NAME \n");
  EXPECT_EQ(levelData::getName(ctx()), "MY NAME");
  EXPECT_EQ(readDoc("user.json"), (json{{"name", "MY NAME"}}));
  // A new run reads back what was written.
  load();
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_EQ(levelData::getName(ctx()), "MY NAME");
}

// A saved file that is no regular file (a FIFO that would make the start-up wait forever for a
// writer, a symbolic link to one, a folder) counts as damaged: the defaults are used, and written
// where the name is free to take them.
TEST_F(SavedData, SavedFilesThatAreNoRegularFilesGiveTheDefaults) {
  ASSERT_EQ(mkfifo((docDir() + "/setting.json").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((docDir() + "/named").c_str(), 0644), 0);
  std::filesystem::create_symlink(docDir() + "/named", docDir() + "/user.json");
  load();
  EXPECT_TRUE(levelData::getSound(ctx()));
  EXPECT_EQ(levelData::getName(ctx()), "");
  EXPECT_EQ(readDoc("setting.json"), kDefaultSetting);
  EXPECT_EQ(readDoc("user.json"), (json{{"name", ""}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(docDir() + "/user.json")));
}

// A file longer than any the game writes is damaged too: a huge extra key is neither held in
// memory nor written back (and fsynced) with every save. One under the cap is used as read.
TEST_F(SavedData, AFileLongerThanTheCapIsReplacedByTheDefaults) {
  const std::string head = R"({"isSound":false,"isMusic":true,"bestS1":3,"bestS2":4,"bestS3":5,"extra":")";
  writeDoc("setting.json", head + std::string(kMaxSavedFileBytes - head.size() - 2, 'x') + "\"}");
  load();
  EXPECT_EQ(levelData::getBest(ctx(), 1), 3);
  EXPECT_EQ(readDocRaw("setting.json")->size(), kMaxSavedFileBytes);
  writeDoc("setting.json", head + std::string(100 * 1024 * 1024, 'x') + "\"}");
  load();
  EXPECT_EQ(levelData::getBest(ctx(), 1), 0);
  EXPECT_TRUE(levelData::getSound(ctx()));
  EXPECT_EQ(readDoc("setting.json"), kDefaultSetting);
  levelData::setBest(ctx(), 9);
  EXPECT_LT(readDocRaw("setting.json")->size(), 200u);
}

// A save that fails is said once on screen, in the game's words, and in the log, at the step after
// it was made (the files are written in the background); the game goes on with the change in
// memory. A failure while loading waits for the banner.
TEST_F(SavedData, AFailedSaveIsSaidOnceOnScreenAndInTheLog) {
  constexpr double kStep = 1000.0 / 60;
  std::ostringstream log;
  auto* oldLog = std::clog.rdbuf(log.rdbuf());
  struct LogBack {  // also when an assertion ends the test early
    std::streambuf* old;
    ~LogBack() { std::clog.rdbuf(old); }
  } logBack{oldLog};
  auto lines = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.str().find(what); at != std::string::npos; at = log.str().find(what, at + 1)) ++n;
    return n;
  };
  // A folder holds the file's name: the defaults cannot be written at start.
  std::filesystem::create_directory(docDir() + "/setting.json");
  load();
  EXPECT_TRUE(levelData::getSound(ctx()));
  advance(kStep);  // the save's outcome comes at the next step, before the banner exists
  EXPECT_EQ(lines("setting.json not saved"), 1u) << log.str();
  registry::loadModule(ctx(), "msg");
  ASSERT_TRUE(msg::isShown(ctx()));
  EXPECT_EQ(msg::text(ctx())->text(), "SETTINGS NOT SAVED");
  EXPECT_EQ(lines("setting.json not saved"), 1u) << log.str();
  advance(1100);
  EXPECT_FALSE(msg::isShown(ctx()));

  // The next failing save of the same file is not said again; the change holds for this run.
  levelData::setMusic(ctx(), false);
  advance(kStep);
  EXPECT_FALSE(msg::isShown(ctx()));
  EXPECT_FALSE(levelData::getMusic(ctx()));
  EXPECT_EQ(lines("setting.json not saved"), 1u);

  // Saving works again, then the disk is full (a file size limit works even for root).
  std::filesystem::remove(docDir() + "/setting.json");
  levelData::setMusic(ctx(), true);
  EXPECT_EQ((*readDoc("setting.json"))["isMusic"], true);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  levelData::setBest(ctx(), 5);
  advance(kStep);  // the step waits for the write, made while the limit holds
  bool settingsSaid = msg::isShown(ctx()) && msg::text(ctx())->text() == "SETTINGS NOT SAVED";
  advance(1100);
  levelData::setName(ctx(), "ADA");
  advance(kStep);
  bool nameSaid = msg::isShown(ctx()) && msg::text(ctx())->text() == "NAME NOT SAVED";
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  std::clog.rdbuf(oldLog);
  EXPECT_TRUE(settingsSaid);
  EXPECT_TRUE(nameSaid);
  EXPECT_EQ(levelData::getBest(ctx(), 1), 5);
  EXPECT_EQ(levelData::getName(ctx()), "ADA");
  EXPECT_EQ(lines("setting.json not saved"), 2u) << log.str();
  EXPECT_EQ(lines("user.json not saved"), 1u) << log.str();
  EXPECT_EQ((*readDoc("setting.json"))["bestS1"], 0);  // the old file is whole
}

TEST(Trim, RemovesOnlyOuterWhiteSpace) {
  EXPECT_EQ(trim("  two words \t"), "two words");
  EXPECT_EQ(trim(" \t\n\r\v\f "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("a  b"), "a  b");
}

TEST_F(SavedData, TablesRoundTripAndBadFilesReadAsAbsent) {
  EXPECT_FALSE(getTable("never.json"));
  json rec = {{"flag", true}, {"n", 42}, {"s", "text"}};
  EXPECT_TRUE(setTable(rec, "t.json"));
  EXPECT_EQ(getTable("t.json"), rec);
  EXPECT_EQ(*readDocRaw("t.json"), R"({"flag":true,"n":42,"s":"text"})");
  // Whole numbers are written without a decimal point, even when they were read as 12.0 (a best of
  // a hand-edited file that setBest did not replace is written back as it is held).
  EXPECT_TRUE(setTable(json{{"best", 12.0}, {"list", {3.0, 2.5}}, {"in", {{"n", -4.0}}}}, "t.json"));
  EXPECT_EQ(*readDocRaw("t.json"), R"({"best":12,"in":{"n":-4},"list":[3,2.5]})");
  writeDoc("setting.json", R"({"isSound":true,"isMusic":true,"bestS1":12.0,"bestS2":0,"bestS3":0})");
  levelData::load(ctx());
  levelData::setBest(ctx(), 7);
  EXPECT_EQ(readDocRaw("setting.json")->find("12.0"), std::string::npos) << *readDocRaw("setting.json");
  writeDoc("t.json", R"({"flag": tr)");
  EXPECT_FALSE(getTable("t.json"));
  // A failed write (no such directory) reports failure to whoever asks and leaves nothing behind.
  EXPECT_FALSE(setTable(rec, "t.json", docDir() + "/missing/dir/../../t.json/x"));
}

// Nesting of n arrays around a 1: "[[...[1]...]]".
std::string nested(size_t n) { return std::string(n, '[') + "1" + std::string(n, ']'); }

TEST_F(SavedData, DeeplyNestedValuesAreLeftOutAndTheRestIsKept) {
  // A damaged file 32,000 levels deep (as deep as fits under the size cap): copying or writing it
  // back could run out of stack.
  writeDoc("setting.json",
           R"({"isSound":false,"isMusic":true,"bestS1":5,"bestS2":0,"bestS3":0,"junk":)" + nested(32000) + "}");
  writeDoc("user.json", "[" + nested(32000) + R"(,{"name":"ANNA"}])");
  ASSERT_LE(readDocRaw("setting.json")->size(), kMaxSavedFileBytes);
  load();
  EXPECT_EQ(levelData::getBest(ctx(), 1), 5);
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_EQ(levelData::getName(ctx()), "");  // an array is no user record: replaced by the default
  EXPECT_EQ(readDoc("user.json"), (json{{"name", ""}}));
  levelData::setBest(ctx(), 6);
  auto written = readDoc("setting.json");
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["bestS1"], 6);
  EXPECT_EQ((*written)["isSound"], false);
  EXPECT_LT(readDocRaw("setting.json")->size(), 400u);  // the junk is cut with the next write

  // The limit itself: kMaxDepth levels are kept, what lies deeper is left out of its container.
  auto empty = [](int levels) { return json::parse(std::string(levels, '[') + std::string(levels, ']')); };
  writeDoc("t.json", R"({"keep":)" + nested(kMaxDepth - 1) + R"(,"cut":)" + nested(kMaxDepth) + "}");
  auto t = getTable("t.json");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["keep"], json::parse(nested(kMaxDepth - 1)));
  EXPECT_EQ((*t)["cut"], empty(kMaxDepth - 1));
  writeDoc("t.json", nested(kMaxDepth + 1));
  EXPECT_EQ(getTable("t.json"), empty(kMaxDepth));
}

TEST_F(SavedData, GobalPositionIsTheBoxCentre) {
  auto r = stage::newRect(&app().stage(), 200, 70, 200, 40);  // spans 100..300 x 50..90
  auto p = getGobalPosition(*r);
  EXPECT_DOUBLE_EQ(p.x, 200);
  EXPECT_DOUBLE_EQ(p.y, 70);
}

// The sound gate, as a table: sound setting, music setting -> effect plays, music plays.
struct GateCase {
  bool sound, music, effect, bg;
};

TEST_F(SavedData, SoundGateLetsThroughWhatTheSettingsAllow) {
  load();
  levelData::installMusicRule(ctx());
  auto effect = app().audio().loadSound("audio/jump.mp3");
  auto music = app().audio().loadSound("audio/bgmenu.mp3");
  ASSERT_TRUE(effect.valid() && music.valid());
  const GateCase cases[] = {
      {true, true, true, true}, {true, false, true, false}, {false, true, false, false}, {false, false, false, false}};
  for (auto& c : cases) {
    levelData::setSound(ctx(), c.sound);
    levelData::setMusic(ctx(), c.music);
    app().audio().stop();
    app().audio().clearLog();
    app().audio().play(effect, {});
    stage::PlayOptions bg;
    bg.channel = 1;
    bg.loops = -1;
    bg.isBg = true;
    app().audio().play(music, bg);
    bool effectPlayed = false, bgPlayed = false;
    for (auto& r : app().audio().playLog()) {
      if (r.path == effect.path()) effectPlayed = true;
      if (r.path == music.path() && r.channel == 1 && r.isBg) bgPlayed = true;
    }
    EXPECT_EQ(effectPlayed, c.effect) << "sound " << c.sound << " music " << c.music;
    EXPECT_EQ(bgPlayed, c.bg) << "sound " << c.sound << " music " << c.music;
  }
}

TEST_F(SavedData, MusicRuleComesSecondAndStopsNothing) {
  load();
  levelData::setMusic(ctx(), false);
  auto music = app().audio().loadSound("audio/bgmenu.mp3");
  stage::PlayOptions bg;
  bg.channel = 1;
  bg.loops = -1;
  bg.isBg = true;
  // Before the second step only the sound rule holds.
  EXPECT_EQ(app().audio().play(music, bg), 1);
  levelData::installMusicRule(ctx());
  EXPECT_EQ(app().audio().play(music, bg), 0);
  // Turning the music off while it plays does not stop it.
  levelData::setMusic(ctx(), true);
  EXPECT_EQ(app().audio().play(music, bg), 1);
  levelData::setMusic(ctx(), false);
  EXPECT_TRUE(app().audio().isChannelPlaying(1));
}

}  // namespace
}  // namespace updraft::test
