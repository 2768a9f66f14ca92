// The shared state: the back-key listener with its lock and the set-up rule,
// the scene convention's removal of the scene that was left, and start-up.
#include "harness.h"
#include "input/backKey.h"
#include "input/keyControler.h"
#include "shell/context.h"
#include "shell/registry.h"

namespace updraft::test {
namespace {

class Shell : public GameTest {
 protected:
  // A back handler that counts its calls, with the key set-up settled.
  void settle() {
    keyControler::load(ctx());
    keyControler::finishSetUp(ctx());
    setBack([this] { ++backs; });
  }
  // A screen on top whose back handler is fn.
  void setBack(std::function<void()> fn) {
    if (!top) {
      top = std::make_shared<stage::Screen>();
      app().screens().push(top);
    }
    top->setBackHandler(std::move(fn));
  }
  std::shared_ptr<stage::Screen> top;
  int backs = 0;
};

TEST_F(Shell, StartUpFillsGlobalAndGoesToLoad) {
  EXPECT_EQ(app().scenes().current(), "load");
  EXPECT_DOUBLE_EQ(ctx().deviceWidth, app().visibleArea().width);
  EXPECT_DOUBLE_EQ(ctx().deviceHeight, app().visibleArea().height);
  EXPECT_DOUBLE_EQ(ctx().centerY, 540);
  EXPECT_EQ(ctx().mode, 1);
  EXPECT_EQ(ctx().estAudio, "mp3");
  EXPECT_EQ(std::string(kBackKey), "escape");
  EXPECT_EQ(GameId, 50003);
  EXPECT_EQ(std::string(GameVersion), "1.1");
  EXPECT_FALSE(app().device().idleTimer());
  EXPECT_FALSE(app().physics().running());
}

TEST_F(Shell, BackKeyIsLockedFor350ms) {
  settle();
  EXPECT_TRUE(press("escape"));
  advance(100);
  EXPECT_TRUE(press("escape"));  // swallowed by the lock
  EXPECT_EQ(backs, 1);
  advance(300);  // 400 ms after the first
  EXPECT_TRUE(press("escape"));
  EXPECT_EQ(backs, 2);
}

TEST_F(Shell, BackKeyUpAndOtherKeysAreNotHandled) {
  settle();
  EXPECT_FALSE(release("escape"));
  EXPECT_FALSE(press("back"));  // not the desktop's back key
  EXPECT_FALSE(press("a"));
  EXPECT_EQ(backs, 0);
}

TEST_F(Shell, BackKeyDuringFirstStartSetUpIsSwallowed) {
  keyControler::load(ctx());  // skip stays false
  setBack([this] { ++backs; });
  EXPECT_TRUE(press("escape"));
  EXPECT_EQ(backs, 0);
  EXPECT_FALSE(app().quitting());
}

TEST_F(Shell, BackKeyWithoutHandlerIsLeftToThePlatform) {
  keyControler::load(ctx());
  keyControler::finishSetUp(ctx());
  EXPECT_FALSE(press("escape"));
}

TEST_F(Shell, BackKeyHidesTheBannerAfterTheHandler) {
  settle();
  std::vector<std::string> order;
  setBack([&] { order.push_back("back"); });
  ctx().hideMsg = [&] { order.push_back("hide"); };
  press("escape");
  EXPECT_EQ(order, (std::vector<std::string>{"back", "hide"}));
}

TEST_F(Shell, BackLockReopensAcrossASceneChange) {
  settle();
  app().scenes().registerScene("blank", [] { return std::make_unique<stage::Scene>(); });
  press("escape");
  app().scenes().gotoScene("blank");
  advance(350);
  EXPECT_TRUE(backLockOpen(ctx()));
  press("escape");
  EXPECT_EQ(backs, 2);
}

// A scene that counts its creations.
class CountingScene : public stage::Scene {
 public:
  static inline int created = 0;
  void create(const stage::SceneParams&) override {
    ++created;
    stage::newRect(&view(), 0, 0, 10, 10);
  }
};

TEST_F(Shell, ALeftSceneIsRemovedAndBuiltAfreshOnTheNextVisit) {
  CountingScene::created = 0;
  app().scenes().registerScene("a", [] { return std::make_unique<CountingScene>(); });
  app().scenes().registerScene("b", [] { return std::make_unique<CountingScene>(); });
  app().scenes().gotoScene("a");
  app().scenes().gotoScene("b");
  EXPECT_EQ(app().scenes().scene("a"), nullptr);
  app().scenes().gotoScene("a");
  EXPECT_EQ(CountingScene::created, 3);
}

TEST_F(Shell, RegistryKnowsTheShellModulesAndScenes) {
  for (const char* m : {"globalFunc", "levelData", "keyControler", "libBmf", "msg"})
    EXPECT_TRUE(registry::hasModule(m)) << m;
  auto scenes = registry::sceneNames();
  EXPECT_NE(std::find(scenes.begin(), scenes.end(), "load"), scenes.end());
  EXPECT_FALSE(registry::loadModule(ctx(), "noSuchModule"));
}

}  // namespace
}  // namespace updraft::test
