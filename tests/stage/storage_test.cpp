// Document storage: round trips, atomic replacement that keeps the old file on failure, and file
// names that must not leave the directory.
#include "stage/storage.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/stage-storage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::vector<std::string> entries(const std::string& dir) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string root_;
};

TEST_F(StorageTest, CreatesMissingDirectoryRecursively) {
  std::string dir = root_ + "/a/b/c";
  stage::Storage s(dir + "/");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(s.directory(), dir);
  EXPECT_EQ(s.pathForFile("setting.json"), dir + "/setting.json");
}

TEST_F(StorageTest, RoundTripReplaceAndRemove) {
  stage::Storage s(root_);
  EXPECT_FALSE(s.exists("user.json"));
  EXPECT_FALSE(s.read("user.json").has_value());

  std::string binary("a\0b\n\xff", 5);
  ASSERT_TRUE(s.write("user.json", binary));
  EXPECT_TRUE(s.exists("user.json"));
  EXPECT_EQ(s.read("user.json"), binary);

  ASSERT_TRUE(s.write("user.json", "{\"name\":\"BOB\"}"));
  EXPECT_EQ(s.read("user.json"), std::string("{\"name\":\"BOB\"}"));

  ASSERT_TRUE(s.write("empty.json", ""));
  EXPECT_EQ(s.read("empty.json"), std::string());

  // Nothing but the two files: no temporary files left behind.
  auto names = entries(root_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.json", "user.json"}));

  EXPECT_TRUE(s.remove("user.json"));
  EXPECT_FALSE(s.exists("user.json"));
  EXPECT_FALSE(s.remove("user.json"));
}

TEST_F(StorageTest, WriteRecreatesADirectoryRemovedMeanwhile) {
  std::string dir = root_ + "/docs";
  stage::Storage s(dir);
  fs::remove_all(dir);
  EXPECT_TRUE(s.write("setting.json", "{}"));
  EXPECT_EQ(s.read("setting.json"), std::string("{}"));
}

TEST_F(StorageTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
  stage::Storage s(root_);
  // A directory stands where the file should go: the rename over it fails.
  fs::create_directory(root_ + "/setting.json");
  EXPECT_FALSE(s.write("setting.json", "{\"isSound\":true}"));
  EXPECT_TRUE(fs::is_directory(root_ + "/setting.json"));
  EXPECT_EQ(entries(root_), std::vector<std::string>{"setting.json"});
  // A directory is not a readable file.
  EXPECT_FALSE(s.read("setting.json").has_value());
  EXPECT_FALSE(s.exists("setting.json"));
  EXPECT_FALSE(s.remove("setting.json"));
}

TEST_F(StorageTest, FailedWriteKeepsTheOldContent) {
  stage::Storage s(root_);
  ASSERT_TRUE(s.write("setting.json", "old content"));

  // A file size limit makes the write itself fail part-way, as a full disk would (this works even
  // for root, who ignores permissions).
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = s.write("setting.json", std::string(5000, 'x'));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(s.read("setting.json"), std::string("old content"));
  EXPECT_EQ(entries(root_), std::vector<std::string>{"setting.json"});
}

TEST_F(StorageTest, RejectsNamesThatLeaveTheDirectory) {
  stage::Storage s(root_ + "/docs");
  std::ofstream(root_ + "/outside.json") << "secret";
  const char* bad[] = {"", ".", "..", "../outside.json", "sub/file.json", "/etc/passwd",
                       "a\\b.json", "..hidden"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.pathForFile(name), "");
    EXPECT_FALSE(s.write(name, "data"));
    EXPECT_FALSE(s.read(name).has_value());
    EXPECT_FALSE(s.exists(name));
    EXPECT_FALSE(s.remove(name));
  }
  std::string withNul("a\0b", 3);
  EXPECT_EQ(s.pathForFile(withNul), "");
  EXPECT_TRUE(entries(root_ + "/docs").empty());
  EXPECT_TRUE(fs::exists(root_ + "/outside.json"));
}

TEST_F(StorageTest, EmptyDirectoryRefusesEverything) {
  stage::Storage s("");
  EXPECT_EQ(s.pathForFile("setting.json"), "");
  EXPECT_FALSE(s.write("setting.json", "{}"));
  EXPECT_FALSE(s.read("setting.json").has_value());
}

TEST(StoragePrefPath, UsesTheAppFolderUnderTheUserDataHome) {
  std::string dir = "/tmp/stage-prefpath-" + std::to_string(getpid());
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  std::string p = stage::Storage::prefPath("", "updraft");
  EXPECT_EQ(p, dir + "/updraft/");
  EXPECT_TRUE(fs::is_directory(p));
  std::string withOrg = stage::Storage::prefPath("acme", "updraft");
  EXPECT_EQ(withOrg, dir + "/acme/updraft/");
  unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
