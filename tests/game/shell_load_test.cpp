// The loading scene: timing to the menu, what it loads and in which order, the background's touch
// hook, the loading icon, and the advertising calls.
#include "harness.h"
#include "input/keyControler.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/load.h"
#include "shell/registry.h"

namespace updraft::test {
namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class Loading : public GameTest {};

TEST_F(Loading, MenuComes800msPlusLoadingPlus500msAfterTheScene) {
  // Virtual time stands still while the loading step runs, so the menu is due at exactly 1300 ms.
  ASSERT_EQ(app().scenes().current(), "load");
  // The timed change needs a scene to go to. An empty one is registered only when no menu exists,
  // so a real menu is left in place.
  if (!app().scenes().has("menu"))
    app().scenes().registerScene("menu", [] { return std::make_unique<stage::Scene>(); });
  // Each deadline is tested from both sides: 799 ms is too early and 800 loads; 499 more makes
  // 1299, still the load scene, and the last millisecond makes 1300.
  advance(799);
  EXPECT_FALSE(levelData::loaded(ctx()));
  advance(1);
  EXPECT_TRUE(levelData::loaded(ctx()));
  EXPECT_GT(ctx().lastLoadMicros, 0);
  advance(499);
  EXPECT_EQ(app().scenes().current(), "load");
  advance(1);
  EXPECT_EQ(app().scenes().current(), "menu");
  // The load scene is removed 10 ms after it was left.
  advance(20);
  EXPECT_EQ(app().scenes().scene("load"), nullptr);
}

TEST_F(Loading, LoadsModulesFontsAndSoundsInOrder) {
  ASSERT_TRUE(toMenu());
  auto& order = ctx().loadedModules;
  // The expected list keeps only modules the registry has, so the order can be checked whichever
  // of them are linked in.
  std::vector<std::string> expected;
  for (const char* m : {"globalFunc", "levelData", "character", "keyControler", "libBmf", "keyboard", "fonts",
                        "control", "msg", "upload"})
    if (registry::hasModule(m)) expected.push_back(m);
  // Must stop the test when too few modules were loaded, since the next check builds a range of
  // expected.size() elements from the start of order. Modules loaded after that prefix are
  // allowed.
  ASSERT_GE(order.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + expected.size()), expected);
  EXPECT_TRUE(fonts(ctx()).arial && fonts(ctx()).main && fonts(ctx()).mainSmall);
  for (auto& s : load::soundTable(ctx())) {
    // Looked up with count first, because operator[] would insert an empty entry for a missing key
    // and so distort the size checked after the loop.
    ASSERT_TRUE(ctx().audio.count(s.key)) << s.key;
    EXPECT_TRUE(ctx().audio[s.key].valid()) << s.file;
  }
  // Together with the loop this means the map holds the table's sounds and no others, given the 11
  // rows checked in the next test.
  EXPECT_EQ(ctx().audio.size(), 11u);
  EXPECT_TRUE(levelData::musicRuleInstalled(ctx()));
  EXPECT_TRUE(registry::moduleLoaded(ctx(), "keyControler"));
  // Both saved files exist with their defaults.
  EXPECT_EQ((*readDoc("setting.json"))["isMusic"], true);
  EXPECT_EQ((*readDoc("user.json"))["name"], "");
}

TEST_F(Loading, SoundFilesFollowTheExtension) {
  auto t = load::soundTable(ctx());
  // Stops here on a wrong size, because the checks below index up to t[10].
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0].key, "fall");
  EXPECT_EQ(t[0].file, "audio/fall.mp3");
  EXPECT_EQ(t[5].file, "audio/explosion.mp3");
  EXPECT_EQ(t[6].file, "audio/timeout.wav");
  EXPECT_EQ(t[10].key, "bgmenu");
}

TEST_F(Loading, LoadingIconIsTransparentAndPlaying) {
  ASSERT_TRUE(toMenu());
  ASSERT_TRUE(ctx().iconLoad);
  EXPECT_DOUBLE_EQ(ctx().iconLoad->alpha, 0);
  EXPECT_TRUE(ctx().iconLoad->isPlaying());
  EXPECT_DOUBLE_EQ(ctx().iconLoad->x, 960);
  EXPECT_DOUBLE_EQ(ctx().iconLoad->y, 540);
}

TEST_F(Loading, BackgroundTouchGoesToItsHookOnly) {
  ASSERT_TRUE(ctx().bg);
  EXPECT_EQ(ctx().bg->parent(), &app().stage());
  EXPECT_EQ(app().stage().indexOf(ctx().bg.get()), 0u);  // behind every scene
  touch(100, 100);                                       // no hook: nothing happens
  int began = 0;
  // Only the Began phase is counted, so one touch adds one however many other phases it delivers.
  ctx().bg->touchHook = [&](const stage::TouchEvent& e) {
    if (e.phase == stage::TouchPhase::Began) ++began;
  };
  touch(100, 100);
  EXPECT_EQ(began, 1);
  // With the hook cleared the count must stay at 1. The hook also holds a reference to the local
  // began, so it must not be called after this test body ends.
  ctx().bg->touchHook = nullptr;
  touch(100, 100);
  EXPECT_EQ(began, 1);
}

TEST_F(Loading, BackKeyDuringLoadingIsLeftToThePlatform) {
  // 900 ms lies between the loading step at 800 and the menu at 1300, so the load scene is still
  // current.
  advance(900);
  EXPECT_FALSE(press("escape"));
}

TEST_F(Loading, AdsStartAndEveryReturnStartsASession) {
  auto& ads = app().ads();
  EXPECT_TRUE(ads.started());
  EXPECT_EQ(load::adsAppId().size(), 24u);
  EXPECT_EQ(load::adsSignature().size(), 40u);
  auto sessions = [&] { return std::count(ads.log().begin(), ads.log().end(), "session"); };
  // Sessions already logged by start-up are subtracted. Two suspend and resume pairs must then add
  // exactly 2, one per return and none for a suspend.
  auto before = sessions();
  app().dispatchSystem({"applicationSuspend"});
  app().dispatchSystem({"applicationResume"});
  app().dispatchSystem({"applicationSuspend"});
  app().dispatchSystem({"applicationResume"});
  EXPECT_EQ(sessions() - before, 2);
}

TEST_F(Loading, InterstitialShownOnlyWhenCached) {
  auto& ads = app().ads();
  auto count = [&](const char* what) { return std::count(ads.log().begin(), ads.log().end(), what); };
  ShowInterstitialAds();
  EXPECT_EQ(count("cache"), 1);
  EXPECT_EQ(count("show"), 0);  // nothing cached yet
  // Waits out the simulated cache delay with 20 ms to spare, so the second call finds an advert
  // ready and shows it.
  advance(ads.cacheDelayMs + 20);
  ShowInterstitialAds();
  EXPECT_EQ(count("show"), 1);
}

}  // namespace
}  // namespace updraft::test
