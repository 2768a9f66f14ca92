// The small services: the seedable random generator, the device's recorded calls, the local ads
// service and the asset root search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "stage/ads.h"
#include "stage/assets.h"
#include "stage/device.h"
#include "stage/random.h"

namespace {

// Both generators must be drawn from in the same order and equally often: each random() or
// random01() on a is matched by one on b, or the two sequences would part and the equalities fail.
TEST(Random, SeededRunsRepeatAndStayInRange) {
  stage::Random a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    int v = a.random(3, 9);
    EXPECT_EQ(v, b.random(3, 9));
    EXPECT_GE(v, 3);
    EXPECT_LE(v, 9);
    double d = a.random01();
    EXPECT_EQ(d, b.random01());
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 1);
  }
  EXPECT_EQ(a.random(5, 2), 5);  // hi < lo gives lo
  bool seen[3] = {};
  // Each drawn value is used as an index into three slots, so this relies on random(0, 2) staying
  // within 0 to 2. The fixed seed makes the 200 draws the same on every run, so the check cannot
  // fail by chance.
  for (int i = 0; i < 200; ++i) seen[a.random(0, 2)] = true;
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);  // both bounds included
}

TEST(Device, RecordsCalls) {
  stage::Device d;
  EXPECT_FALSE(d.platformName().empty());
  EXPECT_EQ(d.model(), "Desktop");
  d.vibrate();
  d.setIdleTimer(false);
  d.setStatusBar("hidden");
  d.setAndroidSystemUi("immersiveSticky");
  EXPECT_FALSE(d.idleTimer());
  EXPECT_FALSE(d.quitRequested());
  d.quit();
  EXPECT_TRUE(d.quitRequested());
  // Only calls that change or trigger something appear, in call order, with false written as
  // "off". The getters called in between leave no entry.
  EXPECT_EQ(d.log(), (std::vector<std::string>{"vibrate", "idleTimer:off", "statusBar:hidden",
                                               "androidSystemUi:immersiveSticky", "quit"}));
  d.setPixelSize(800, 600);
  EXPECT_EQ(d.pixelWidth(), 800);
  EXPECT_EQ(d.pixelHeight(), 600);
}

TEST(Ads, CacheShowAndClose) {
  stage::Ads ads;
  std::vector<std::string> got;
  ads.start("app", "sig", [&](const stage::AdEvent& e) { got.push_back(e.type + ":" + e.location); });
  EXPECT_TRUE(ads.started());
  ads.update(0);
  ads.cache();
  // The request made at 0 is still pending at 100 and done by 500. The test pins only these
  // bounds, not the exact loading time.
  ads.update(100);
  EXPECT_FALSE(ads.isCached());
  ads.update(500);
  EXPECT_TRUE(ads.isCached());
  ads.show();
  ads.update(510);
  ads.update(700);
  // Showing uses up the cached ad, so another show needs a new cache() first.
  EXPECT_FALSE(ads.isCached());
  EXPECT_EQ(got, (std::vector<std::string>{"init:interstitial", "cached:interstitial", "shown:interstitial",
                                           "closed:interstitial"}));
}

TEST(Ads, DisabledNeverCachesAndShowFails) {
  stage::Ads ads;
  ads.enabled = false;
  std::vector<std::string> got;
  ads.start("app", "sig", [&](const stage::AdEvent& e) { got.push_back(e.type); });
  ads.cache();
  // Far beyond the 500 that was enough in the enabled case, so an ad that was merely slow to load
  // would be noticed.
  ads.update(10000);
  EXPECT_FALSE(ads.isCached());
  ads.show();
  ads.startSession("app", "sig");
  ads.update(10001);
  // The events and the log differ on purpose: cache() is logged but reports nothing, and show() is
  // logged as a call while its event is "failed".
  EXPECT_EQ(got, (std::vector<std::string>{"init", "failed", "session"}));
  EXPECT_EQ(ads.log(), (std::vector<std::string>{"start", "cache", "show", "session"}));
}

TEST(Assets, CandidatesStartNextToTheExecutable) {
  auto c = stage::assetRootCandidates("/opt/game/bin/game", "game");
  // Stops the test before the indexing below could run past the end, and leaves room for further
  // candidates.
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], "/opt/game/bin/assets");
  EXPECT_EQ(c[1], "/opt/game/bin/../assets");
  EXPECT_EQ(c[2], "/opt/game/bin/../share/game/assets");
}

TEST(Assets, FindsTheFirstCandidateWithTheProbe) {
  char tmpl[] = "/tmp/stage-assets-XXXXXX";
  // mkdtemp() fills in the X characters in place, so the template has to be a writable array, and
  // dir is copied from it only afterwards.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  mkdir((dir + "/bin").c_str(), 0755);
  mkdir((dir + "/bin/assets").c_str(), 0755);
  mkdir((dir + "/bin/assets/image").c_str(), 0755);
  std::ofstream(dir + "/bin/assets/image/probe.txt") << "x";
  EXPECT_EQ(stage::findAssetRoot(dir + "/bin/game", "game", "image/probe.txt"), dir + "/bin/assets");
  // The assets folder exists, but without the probe in it the folder does not count.
  EXPECT_EQ(stage::findAssetRoot(dir + "/bin/game", "game", "image/none.txt"), "");
  // The installed share folder of the app's own name.
  mkdir((dir + "/share").c_str(), 0755);
  mkdir((dir + "/share/game").c_str(), 0755);
  mkdir((dir + "/share/game/assets").c_str(), 0755);
  mkdir((dir + "/share/game/assets/image").c_str(), 0755);
  std::ofstream(dir + "/share/game/assets/image/shared.txt") << "x";
  // bin/assets comes earlier and exists but lacks shared.txt, so the search must go on past it.
  // The ".." stays in the returned path.
  EXPECT_EQ(stage::findAssetRoot(dir + "/bin/game", "game", "image/shared.txt"), dir + "/bin/../share/game/assets");
  EXPECT_EQ(stage::findAssetRoot(dir + "/bin/game", "other", "image/shared.txt"), "");
  // Without a probe file, the first folder that exists.
  EXPECT_EQ(stage::findAssetRoot(dir + "/bin/game", "game"), dir + "/bin/assets");
  // The build tree's asset folder is found from anywhere.
  EXPECT_EQ(stage::findAssetRoot("/nowhere/game", "game", "image/bg.jpg"), std::string(TEST_ASSET_DIR));
  // Failed EXPECT checks do not end the test, so this is reached even after them.
  std::string cmd = "rm -rf '" + dir + "'";
  (void)std::system(cmd.c_str());
}

}  // namespace
