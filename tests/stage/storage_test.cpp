// Document storage: round trips, atomic replacement that keeps the old file on failure, file names
// that must not leave the directory, reads of regular files only and up to a size, and the removal
// of temporary files that interrupted writes left; files kept in memory instead.
#include "stage/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stage/app.h"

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
  // A headless app without sound whose documents are kept in documentDir.
  stage::AppConfig appKeepingDocumentsIn(const std::string& documentDir) const {
    stage::AppConfig c;
    c.headless = true;
    c.openAudio = false;
    c.documentDir = documentDir;
    c.assetRoot = root_;
    return c;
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

// Only regular files are read, and a FIFO is refused at once instead of waiting for a writer. (Should
// a read ever wait, a guard writes "{}" into the FIFO after a long while, so the test fails with a
// wrong answer instead of hanging.)
TEST_F(StorageTest, ReadsOnlyRegularFilesAndNeverWaits) {
  stage::Storage s(root_);
  ASSERT_EQ(mkfifo((root_ + "/setting.json").c_str(), 0644), 0);
  fs::create_symlink(root_ + "/setting.json", root_ + "/user.json");
  fs::create_directory(root_ + "/keys.json");
  fs::create_symlink("/dev/zero", root_ + "/zero.json");
  std::ofstream(root_ + "/real.json") << "{}";
  fs::create_symlink(root_ + "/real.json", root_ + "/linked.json");

  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
    do {  // feeds every read that waits on the FIFO
      if (int fd = ::open((root_ + "/setting.json").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        (void)!::write(fd, "{}", 2);
        ::close(fd);
      }
    } while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }));
  });
  struct Case {
    const char* name;
    bool readable;
  };
  const Case cases[] = {{"setting.json", false}, {"user.json", false}, {"keys.json", false},
                        {"zero.json", false},    {"real.json", true},  {"linked.json", true}};
  std::vector<std::optional<std::string>> got;
  for (const Case& c : cases) got.push_back(s.read(c.name));
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  guard.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].has_value(), cases[i].readable);
  }
  // A write replaces the FIFO with a regular file.
  EXPECT_TRUE(s.write("setting.json", "{}"));
  EXPECT_EQ(s.read("setting.json"), std::string("{}"));
}

TEST_F(StorageTest, AFileLongerThanTheCapReadsAsUnreadable) {
  stage::Storage s(root_);
  ASSERT_TRUE(s.write("a.json", std::string(1000, 'x')));
  EXPECT_EQ(s.read("a.json", 1000), std::string(1000, 'x'));
  EXPECT_FALSE(s.read("a.json", 999).has_value());
  ASSERT_TRUE(s.write("big.json", std::string(stage::Storage::kDefaultMaxReadBytes + 1, 'x')));
  EXPECT_FALSE(s.read("big.json").has_value());
}

// Writes cut short by a kill leave "NAME.tmp-XXXXXX" files; the app removes them when it starts, and
// nothing else.
TEST_F(StorageTest, TheAppRemovesStaleTemporaryFilesAtStart) {
  for (const char* name : {"setting.json.tmp-Ab3xZ9", "user.json.tmp-000000", "keep.tmp-12345", "keep.json",
                           "keep.tmp-abcdefg", "tmp-abcdef"})
    std::ofstream(root_ + "/" + name) << "{}";
  fs::create_directory(root_ + "/folder.tmp-ABCDEF");
  { stage::App app(appKeepingDocumentsIn(root_)); }
  std::vector<std::string> left = entries(root_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.tmp-ABCDEF", "keep.json", "keep.tmp-12345", "keep.tmp-abcdefg",
                                            "tmp-abcdef"}));
}

TEST_F(StorageTest, AFailedWriteSaysWhy) {
  fs::create_directory(root_ + "/setting.json");
  stage::Storage s(root_);
  std::string why;
  EXPECT_FALSE(s.write("setting.json", "{}", &why));
  EXPECT_NE(why.find("setting.json"), std::string::npos) << why;
  EXPECT_NE(why.find(": "), std::string::npos) << why;  // the system's reason follows
  std::ofstream(root_ + "/file") << "x";
  stage::Storage inFile(root_ + "/file");
  why.clear();
  EXPECT_FALSE(inFile.write("setting.json", "{}", &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(StorageTest, RejectsNamesThatLeaveTheDirectory) {
  stage::Storage s(root_ + "/docs");
  std::ofstream(root_ + "/outside.json") << "secret";
  const char* bad[] = {"", ".", "..", "../outside.json", "sub/file.json", "/etc/passwd", "a\\b.json", "..hidden"};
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

// Files in memory take and refuse the same names, cap reads the same and replace files whole, as
// files on disk do; nothing of theirs reaches the file system, and an app given them makes no
// document folder.
TEST_F(StorageTest, FilesInMemoryBehaveAsFilesOnDisk) {
  auto files = std::make_shared<stage::MemoryFiles>();
  stage::Storage onDisk(root_ + "/disk");
  stage::Storage inMemory(files);
  EXPECT_EQ(inMemory.directory(), "");
  for (const stage::Storage* s : {&onDisk, &inMemory}) {
    SCOPED_TRACE(s == &onDisk ? "on disk" : "in memory");
    EXPECT_FALSE(s->read("user.json").has_value());
    std::string binary("a\0b\n\xff", 5);
    ASSERT_TRUE(s->write("user.json", binary));
    EXPECT_EQ(s->read("user.json"), binary);
    ASSERT_TRUE(s->write("user.json", std::string(1000, 'x')));
    EXPECT_EQ(s->read("user.json", 1000), std::string(1000, 'x'));
    EXPECT_FALSE(s->read("user.json", 999).has_value());
    EXPECT_TRUE(s->exists("user.json"));
    EXPECT_TRUE(s->remove("user.json"));
    EXPECT_FALSE(s->exists("user.json"));
    EXPECT_FALSE(s->remove("user.json"));
    for (const char* name : {"", ".", "..", "../outside.json", "sub/file.json", "a\\b.json", "..hidden"}) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(s->write(name, "data"));
      EXPECT_FALSE(s->read(name).has_value());
      EXPECT_FALSE(s->exists(name));
    }
    ASSERT_TRUE(s->write("setting.json.tmp-Ab3xZ9", "{}"));
    ASSERT_TRUE(s->write("keep.json", "{}"));
    EXPECT_EQ(s->removeStaleTemporaries(), 1u);
    EXPECT_TRUE(s->exists("keep.json"));
  }
  EXPECT_EQ(entries(root_), std::vector<std::string>{"disk"});
  EXPECT_EQ(files->byName, (std::map<std::string, std::string>{{"keep.json", "{}"}}));

  stage::AppConfig c = appKeepingDocumentsIn(root_ + "/docs");
  c.documentsInMemory = files;
  {
    stage::App app(c);
    EXPECT_EQ(app.storage().read("keep.json"), std::string("{}"));
    EXPECT_TRUE(app.storage().write("setting.json", "{\"isSound\":true}"));
  }
  EXPECT_EQ(files->byName.at("setting.json"), "{\"isSound\":true}");
  EXPECT_FALSE(fs::exists(root_ + "/docs"));
}

// Writes handed to the worker thread: each read and exists() answers at once as if the write had
// landed, one file's writes land in order (the last one is the file, with no temporary file left),
// and their outcomes wait for deliverWritten() on the caller's thread, whoever made them.
TEST_F(StorageTest, BackgroundWritesLandInOrderAndAreReadAsIfLanded) {
  stage::Storage s(root_);
  std::vector<std::pair<bool, std::string>> heard;
  const auto caller = std::this_thread::get_id();
  bool onCaller = true;
  for (int k = 0; k < 40; ++k) {
    std::string data = "{\"n\":" + std::to_string(k) + "}";
    s.writeInBackground("setting.json", data, [&, k](bool ok, const std::string& why) {
      onCaller = onCaller && std::this_thread::get_id() == caller;
      heard.emplace_back(ok, why);
    });
    ASSERT_EQ(s.read("setting.json"), data) << k;
    EXPECT_TRUE(s.exists("setting.json"));
    EXPECT_FALSE(s.read("setting.json", data.size() - 1).has_value());  // the cap holds as well
  }
  s.writeInBackground("user.json", "{\"name\":\"ADA\"}");
  s.settle();
  EXPECT_TRUE(heard.empty());
  std::ifstream landed(root_ + "/setting.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "{\"n\":39}");
  auto names = entries(root_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"setting.json", "user.json"}));
  s.deliverWritten();
  EXPECT_EQ(heard.size(), 40u);
  EXPECT_TRUE(onCaller);
  for (auto& [ok, why] : heard) EXPECT_TRUE(ok && why.empty()) << why;
  s.deliverWritten();
  EXPECT_EQ(heard.size(), 40u);  // each outcome once
}

// A background write that fails says why when delivered and leaves the old file (or what stands in
// its place) as it was; a refused name fails the same way. In memory the write is made at once.
TEST_F(StorageTest, ABackgroundWriteThatFailsSaysWhyWhenDelivered) {
  auto files = std::make_shared<stage::MemoryFiles>();
  stage::Storage onDisk(root_), inMemory(files);
  fs::create_directory(root_ + "/setting.json");
  for (stage::Storage* s : {&onDisk, &inMemory}) {
    SCOPED_TRACE(s == &onDisk ? "on disk" : "in memory");
    std::vector<std::string> failures;
    int written = 0;
    auto done = [&](bool ok, const std::string& why) {
      if (ok) ++written;
      else failures.push_back(why);
    };
    s->writeInBackground("setting.json", "{}", done);
    s->writeInBackground("../outside.json", "{}", done);
    s->writeInBackground("user.json", "{}", done);
    s->deliverWritten(true);
    EXPECT_EQ(written, s == &onDisk ? 1 : 2);
    ASSERT_EQ(failures.size(), s == &onDisk ? 2u : 1u);
    // In the order they ended, which the worker's pace decides.
    std::sort(failures.begin(), failures.end());
    EXPECT_NE(failures[0].find("no plain file name"), std::string::npos) << failures[0];
    if (s == &onDisk) EXPECT_NE(failures[1].find("cannot replace"), std::string::npos) << failures[1];
    EXPECT_EQ(s->read("user.json"), std::string("{}"));
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/setting.json"));
  EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "outside.json"));
  auto names = entries(root_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"setting.json", "user.json"}));
  EXPECT_EQ(files->byName, (std::map<std::string, std::string>{{"setting.json", "{}"}, {"user.json", "{}"}}));
}

// What is done to a file after a background write of it wins over that write, and the storage's
// end waits for what is still on its way.
TEST_F(StorageTest, WhatFollowsABackgroundWriteWinsAndTheEndWaitsForIt) {
  {
    stage::Storage s(root_);
    s.writeInBackground("setting.json", "background");
    ASSERT_TRUE(s.write("setting.json", "after"));
    s.writeInBackground("user.json", "background");
    EXPECT_TRUE(s.remove("user.json"));
    for (int k = 0; k < 20; ++k) s.writeInBackground("keys.json", std::to_string(k));
  }
  std::ifstream setting(root_ + "/setting.json"), keys(root_ + "/keys.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(setting), {}), "after");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keys), {}), "19");
  EXPECT_FALSE(fs::exists(root_ + "/user.json"));
}

// The app hands the outcomes over at its steps; on the virtual clock always at the first step
// after the write, however slow the disk, so a test sees the same at the same step on every run.
// What is saved as the app goes to the background (where a system may end it unasked) is on disk
// once the event has been delivered.
TEST_F(StorageTest, TheAppOnItsVirtualClockHearsABackgroundWriteAtTheNextStep) {
  stage::App app(appKeepingDocumentsIn(root_));
  for (int round = 0; round < 5; ++round) {
    int heard = 0;
    for (int k = 0; k < 5; ++k)
      app.storage().writeInBackground("setting.json", std::to_string(k), [&](bool ok, const std::string&) { heard += ok; });
    EXPECT_EQ(heard, 0);
    app.advance(1000.0 / 60);
    EXPECT_EQ(heard, 5) << round;
  }
  app.addSystemListener([&](const stage::SystemEvent& e) {
    if (e.type == "applicationSuspend") app.storage().writeInBackground("user.json", "{\"name\":\"ADA\"}");
  });
  app.dispatchSystem({"applicationSuspend"});
  std::ifstream saved(root_ + "/user.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "{\"name\":\"ADA\"}");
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
