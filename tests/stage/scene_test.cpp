// Scenes: the event order of a change, re-entering after removeScene, overlays with parameters and
// overlayEnded, and changes asked for inside a change.
#include "stage/scene.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace {

using stage::Phase;
using stage::SceneManager;
using stage::SceneParams;

// Scenes of different names write to this one list, so it shows how their callbacks interleave.
// Clearing it after the preparatory changes leaves just the events of the change under test.
std::vector<std::string> gLog;

class Logged : public stage::Scene {
 public:
  explicit Logged(std::string tag) : tag_(std::move(tag)) {}
  void create(const SceneParams& p) override {
    gLog.push_back(tag_ + ".create");
    auto it = p.find("level");
    // The any_cast throws std::bad_any_cast unless "level" holds exactly an int, so tests must
    // pass a plain int: {"level", 7} to "pause" logs "pause.level=7".
    if (it != p.end()) gLog.push_back(tag_ + ".level=" + std::to_string(std::any_cast<int>(it->second)));
  }
  void show(Phase ph, const SceneParams&) override {
    gLog.push_back(tag_ + (ph == Phase::Will ? ".show.will" : ".show.did"));
  }
  void hide(Phase ph) override { gLog.push_back(tag_ + (ph == Phase::Will ? ".hide.will" : ".hide.did")); }
  void destroy() override { gLog.push_back(tag_ + ".destroy"); }
  void overlayEnded(const std::string& name) override { gLog.push_back(tag_ + ".overlayEnded:" + name); }

 private:
  std::string tag_;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    layer = std::make_shared<stage::Group>();
    mgr = std::make_unique<SceneManager>(layer);
    // The factory runs later than this loop, so it captures the pointer n by value; the literal it
    // points to lives as long as the program.
    for (const char* n : {"menu", "game", "pause"}) mgr->registerScene(n, [n] { return std::make_unique<Logged>(n); });
  }
  // Kept by the fixture as well as given to the manager, so tests can count and order the views in
  // it. Declared before mgr, it is released after it.
  stage::GroupPtr layer;
  std::unique_ptr<SceneManager> mgr;
};

TEST_F(SceneTest, ExactOrderOfAChange) {
  mgr->gotoScene("menu");
  gLog.clear();
  mgr->gotoScene("game");
  // Both Will events come before either Did event, and create falls between the old scene's hide
  // and the new scene's show.
  EXPECT_EQ(gLog, (std::vector<std::string>{"menu.hide.will", "game.create", "game.show.will", "menu.hide.did",
                                            "game.show.did"}));
  EXPECT_EQ(mgr->current(), "game");
  EXPECT_EQ(mgr->previous(), "menu");
  EXPECT_FALSE(mgr->scene("menu")->view().isVisible);
  EXPECT_TRUE(mgr->scene("game")->view().isVisible);
}

TEST_F(SceneTest, ALeftSceneStaysAndIsNotCreatedAgain) {
  mgr->gotoScene("menu");
  mgr->gotoScene("game");
  gLog.clear();
  mgr->gotoScene("menu");
  // No "menu.create" here: the second entry shows the object built by the first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"game.hide.will", "menu.show.will", "game.hide.did", "menu.show.did"}));
}

TEST_F(SceneTest, ReenteringAfterRemoveSceneBuildsItAfresh) {
  mgr->gotoScene("game");
  stage::Scene* first = mgr->scene("game");
  // Marks the old view. Had it been reused, the child count checked after re-entry would be 1
  // instead of 0.
  first->view().insert(std::make_shared<stage::Rect>(1, 1));
  mgr->gotoScene("menu");
  gLog.clear();
  mgr->removeScene("game");
  EXPECT_EQ(gLog, (std::vector<std::string>{"game.destroy"}));
  EXPECT_EQ(mgr->scene("game"), nullptr);
  gLog.clear();
  mgr->gotoScene("game", {{"level", 3}});
  EXPECT_EQ(gLog, (std::vector<std::string>{"menu.hide.will", "game.create", "game.level=3", "game.show.will",
                                            "menu.hide.did", "game.show.did"}));
  EXPECT_EQ(mgr->scene("game")->view().numChildren(), 0u);
  EXPECT_EQ(layer->numChildren(), 2u);  // menu's view and the new game view
}

TEST_F(SceneTest, RemoveOfTheShownSceneDoesNothing) {
  mgr->gotoScene("menu");
  mgr->removeScene("menu");
  EXPECT_NE(mgr->scene("menu"), nullptr);
}

TEST_F(SceneTest, OverlayWithParamsAndOverlayEnded) {
  mgr->gotoScene("game");
  gLog.clear();
  mgr->showOverlay("pause", {{"level", 7}}, true);
  EXPECT_EQ(mgr->overlay(), "pause");
  EXPECT_EQ(gLog, (std::vector<std::string>{"pause.create", "pause.level=7", "pause.show.will", "pause.show.did"}));
  // The overlay's view lies above the scene, with a touch blocker between them.
  EXPECT_EQ(layer->children().back().get(), &mgr->scene("pause")->view());
  gLog.clear();
  mgr->hideOverlay();
  // The scene underneath hears of the end between the overlay's two hide events. Unlike a left
  // scene, the overlay is then destroyed, so showing it again has to build it anew.
  EXPECT_EQ(gLog, (std::vector<std::string>{"pause.hide.will", "game.overlayEnded:pause", "pause.hide.did",
                                            "pause.destroy"}));
  EXPECT_EQ(mgr->overlay(), "");
  EXPECT_EQ(layer->numChildren(), 1u);
}

TEST_F(SceneTest, ModalOverlayBlockerSwallowsTouches) {
  mgr->gotoScene("game");
  mgr->showOverlay("pause", {}, true);
  // Game view, blocker and pause view, from bottom to top, which makes index 1 the blocker. The
  // ASSERT stops the test before a missing child is used.
  ASSERT_EQ(layer->numChildren(), 3u);
  auto blocker = layer->child(1);
  ASSERT_TRUE(blocker->touchHandler());
  EXPECT_TRUE(blocker->isHitTestable);
  EXPECT_TRUE(blocker->touchHandler()(stage::TouchEvent{}));
  EXPECT_TRUE(blocker->hitTest(5, 5));
  mgr->hideOverlay();
  mgr->showOverlay("pause", {}, false);
  EXPECT_EQ(layer->numChildren(), 2u);  // not modal: no blocker
}

TEST_F(SceneTest, ChangeAskedForInsideAChangeRunsAfterIt) {
  class Bouncer : public Logged {
   public:
    Bouncer(SceneManager& m) : Logged("load"), m_(m) {}
    void show(Phase ph, const SceneParams& p) override {
      Logged::show(ph, p);
      // Asks only at Will, while the change to "load" is still running. A nested change would put
      // menu's events before "load.show.did"; the expected list has them after it.
      if (ph == Phase::Will) m_.gotoScene("menu");
    }
    SceneManager& m_;
  };
  // mgr is dereferenced when the factory runs, and the Bouncer keeps a reference to the manager,
  // which the fixture owns.
  mgr->registerScene("load", [this] { return std::make_unique<Bouncer>(*mgr); });
  mgr->gotoScene("load");
  EXPECT_EQ(gLog, (std::vector<std::string>{"load.create", "load.show.will", "load.show.did", "load.hide.will",
                                            "menu.create", "menu.show.will", "load.hide.did", "menu.show.did"}));
  EXPECT_EQ(mgr->current(), "menu");
}

TEST_F(SceneTest, SceneChangeClosesTheOverlay) {
  mgr->gotoScene("game");
  mgr->showOverlay("pause");
  gLog.clear();
  mgr->gotoScene("menu");
  EXPECT_EQ(mgr->overlay(), "");
  // Only the first event is pinned: the overlay starts to hide before the game scene does. The
  // order of the rest is left open here.
  EXPECT_EQ(gLog.front(), "pause.hide.will");
  EXPECT_EQ(mgr->current(), "menu");
}

}  // namespace
