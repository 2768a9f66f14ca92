// The screen stack: owned work ends with its screen, keys and the back key reach only the top
// screen after its start delay, pushes and pops from inside a handler wait until it has returned,
// covers follow the visible area and swallow touches, and scenes form the bottom layer.
#include "stage/screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stage/app.h"

namespace {

using stage::KeyEvent;

std::unique_ptr<stage::App> headless(int w = 1280, int h = 720) {
  stage::AppConfig c;
  c.headless = true;
  c.openAudio = false;
  c.windowWidth = w;
  c.windowHeight = h;
  c.documentDir = ::testing::TempDir() + "/screen_test_docs";
  return std::make_unique<stage::App>(c);
}

// A screen that records the keys it was given and can be told to use them or pass them on.
class Recorder : public stage::Screen {
 public:
  explicit Recorder(std::string tag, bool uses = true) : tag_(std::move(tag)), uses_(uses) {}
  bool key(const KeyEvent& e) override {
    log.push_back(tag_ + ":" + e.phase + " " + e.keyName);
    if (onKey) onKey(e);
    return uses_;
  }
  void layout(const stage::VisibleArea& v) override { lastWidth = v.width; }
  void entered() override { log.push_back(tag_ + ":entered"); }
  void leaving() override { log.push_back(tag_ + ":leaving"); }
  static inline std::vector<std::string> log;
  std::function<void(const KeyEvent&)> onKey;
  double lastWidth = 0;

 private:
  std::string tag_;
  bool uses_;
};

class ScreenStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::log.clear();
    app = headless();
  }
  void key(const std::string& name) {
    app->injectKey("down", name);
    app->injectKey("up", name);
  }
  std::unique_ptr<stage::App> app;
};

TEST_F(ScreenStackTest, WorkOwnedByAScreenEndsWhenItLeaves) {
  auto s = std::make_shared<Recorder>("a");
  app->screens().push(s);
  int fired = 0, tweenDone = 0;
  s->after(100, [&] { ++fired; });
  s->every(50, [&](int) { ++fired; });
  auto box = stage::newRect(&app->stage(), 0, 0, 10, 10);
  stage::TweenParams p;
  p.x = 500;
  p.time = 200;
  p.onComplete = [&] { ++tweenDone; };
  s->tween(box, p);
  app->advance(60);
  EXPECT_EQ(fired, 1);  // the repeating one, once
  app->screens().pop(s.get());
  app->advance(1000);
  EXPECT_EQ(fired, 1) << "no timer of a screen that left fires";
  EXPECT_EQ(tweenDone, 0);
  EXPECT_LT(box->x, 500) << "its tween stopped where it stood";
  EXPECT_EQ(app->timers().activeCount(), 0u);
}

TEST_F(ScreenStackTest, PausedWorkStandsStillAndGoesOnWhereItStopped) {
  auto s = std::make_shared<Recorder>("a");
  app->screens().push(s);
  int fired = 0;
  s->after(100, [&] { ++fired; });
  app->advance(60);
  s->pauseWork();
  app->advance(500);
  EXPECT_EQ(fired, 0);
  s->resumeWork();
  app->advance(39);
  EXPECT_EQ(fired, 0);
  app->advance(2);
  EXPECT_EQ(fired, 1);
}

TEST_F(ScreenStackTest, KeysReachOnlyTheTopScreenAfterItsStartDelay) {
  auto below = std::make_shared<Recorder>("below");
  auto top = std::make_shared<Recorder>("top");
  top->setStartDelay(300);
  below->setStartDelay(300);
  app->screens().push(below);
  app->advance(400);
  app->screens().push(top);
  Recorder::log.clear();
  key("a");  // within the top screen's delay: nobody gets it
  app->advance(299);
  key("b");
  EXPECT_TRUE(Recorder::log.empty());
  app->advance(1);
  key("c");
  EXPECT_EQ(Recorder::log, (std::vector<std::string>{"top:down c", "top:up c"}));
  // Uncovered by the pop, the screen below waits its own delay again.
  Recorder::log.clear();
  app->screens().pop(top.get());
  key("d");
  app->advance(300);
  key("e");
  EXPECT_EQ(Recorder::log, (std::vector<std::string>{"top:leaving", "below:down e", "below:up e"}));
}

TEST_F(ScreenStackTest, AScreenThatPassesKeysLetsTheOneBelowHaveWhatItDoesNotUse) {
  auto below = std::make_shared<Recorder>("below");
  auto shade = std::make_shared<Recorder>("shade", false);
  shade->setPassesKeys(true);
  bool backBelow = false;
  below->setBackHandler([&] { backBelow = true; });
  app->screens().push(below);
  app->screens().push(shade);
  EXPECT_TRUE(below->onTop());
  app->injectKey("down", "x");
  EXPECT_EQ(Recorder::log.back(), "below:down x");
  ASSERT_TRUE(app->screens().backHandler());
  app->screens().backHandler()();
  EXPECT_TRUE(backBelow);
  // A screen that does not pass keys hides the back handler below, even without one of its own.
  auto opaque = std::make_shared<Recorder>("opaque");
  app->screens().push(opaque);
  EXPECT_FALSE(app->screens().backHandler());
  EXPECT_FALSE(below->onTop());
}

TEST_F(ScreenStackTest, PushAndPopFromAHandlerApplyWhenItReturns) {
  auto a = std::make_shared<Recorder>("a");
  auto b = std::make_shared<Recorder>("b");
  app->screens().push(a);
  a->onKey = [&](const KeyEvent&) {
    app->screens().push(b);
    EXPECT_EQ(app->screens().top(), a.get()) << "not in the middle of the handler";
    a->close();
  };
  app->injectKey("down", "x");
  EXPECT_EQ(app->screens().top(), b.get());
  EXPECT_FALSE(a->onStack());
  // Asked for from a timer, a change waits for the end of the step.
  stage::Screen* topInTimer = nullptr;
  b->after(10, [&] {
    b->close();
    topInTimer = app->screens().top();
  });
  app->advance(20);
  EXPECT_EQ(topInTimer, b.get());
  EXPECT_EQ(app->screens().top(), nullptr);
}

TEST_F(ScreenStackTest, CoversFillTheVisibleAreaAtEveryWindowSizeAndSwallowTouches) {
  auto s = std::make_shared<Recorder>("a");
  auto group = stage::newGroup(&app->stage());
  s->setGroup(group, true);
  int below = 0;
  auto target = stage::newRect(&app->stage(), 960, 540, 1e5, 1e5);
  target->toBack();
  target->setTouchHandler([&](const stage::TouchEvent& e) {
    if (e.phase == stage::TouchPhase::Began) ++below;
    return true;
  });
  auto cover = s->addCover(group.get(), {0, 0, 0, 1}, 0.2);
  app->screens().push(s);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1280, 1000}, {900, 900}, {2560, 1080}, {1280, 720}}) {
    app->resizeWindow(w, h);
    stage::VisibleArea v = app->visibleArea();
    EXPECT_DOUBLE_EQ(s->lastWidth, v.width) << w << "x" << h;
    auto b = cover->contentBounds();
    EXPECT_LE(b.xMin, v.originX) << w << "x" << h;
    EXPECT_LE(b.yMin, v.originY);
    EXPECT_GE(b.xMax, v.originX + v.width);
    EXPECT_GE(b.yMax, v.originY + v.height);
    EXPECT_LT(b.xMax - b.xMin, v.width + 100) << "not far beyond it";
    // Touches at the four corners of the window and its centre reach the cover, not the target.
    for (auto [fx, fy] : std::vector<std::pair<double, double>>{
             {0.001, 0.001}, {0.999, 0.001}, {0.001, 0.999}, {0.999, 0.999}, {0.5, 0.5}})
      app->tap(v.originX + fx * v.width, v.originY + fy * v.height);
  }
  EXPECT_EQ(below, 0);
  app->screens().pop(s.get());
  EXPECT_TRUE(group->removed()) << "its group went with it";
  app->tap(960, 540);
  EXPECT_EQ(below, 1);
}

TEST_F(ScreenStackTest, ScenesAreTheBottomLayerAndLoseTheirWorkAtHideWill) {
  int fired = 0;
  struct Timed : stage::Scene {
    int* fired;
    explicit Timed(int* f) : fired(f) {}
    void show(stage::Phase ph, const stage::SceneParams&) override {
      if (ph == stage::Phase::Did) after(100, [this] { ++*fired; });
    }
  };
  app->scenes().registerScene("one", [&] { return std::make_unique<Timed>(&fired); });
  app->scenes().registerScene("two", [&] { return std::make_unique<Timed>(&fired); });
  app->scenes().gotoScene("one");
  stage::Screen* one = app->scenes().scene("one");
  EXPECT_EQ(app->screens().top(), one);
  auto panel = std::make_shared<Recorder>("panel");
  app->screens().push(panel);
  EXPECT_EQ(app->screens().top(), panel.get());
  EXPECT_FALSE(one->onTop());
  app->screens().pop(panel.get());
  app->scenes().gotoScene("two");
  EXPECT_EQ(app->screens().top(), app->scenes().scene("two"));
  EXPECT_FALSE(one->onStack());
  app->advance(150);
  EXPECT_EQ(fired, 1) << "only the shown scene's timer fired";
  app->scenes().removeScene("one");
  EXPECT_EQ(app->screens().screens().size(), 1u);
}

}  // namespace

namespace {
// A scene that leaves for another one from inside its own key handler and then goes on using its
// members, as a real handler does (the sanitizers watch that it is still alive then).
class LeavesOnKey : public stage::Scene {
 public:
  explicit LeavesOnKey(std::vector<std::string>& log) : log_(log) {}
  ~LeavesOnKey() override { log_.push_back("freed"); }
  bool key(const KeyEvent& e) override {
    if (e.phase != "down") return false;
    stage::app().scenes().gotoScene(target_);
    log_.push_back("handled " + name());
    return true;
  }
  std::string target_ = "two";

 private:
  std::vector<std::string>& log_;
};
}  // namespace

TEST_F(ScreenStackTest, ALeftSceneGoesOnceTheKeyHandlerThatLeftItHasReturned) {
  std::vector<std::string> log;
  auto& sm = app->scenes();
  sm.setRemovesLeftScenes(true);
  sm.registerScene("one", [&] { return std::make_unique<LeavesOnKey>(log); });
  sm.registerScene("two", [&] {
    auto s = std::make_unique<LeavesOnKey>(log);
    s->target_ = "one";
    return s;
  });
  sm.gotoScene("one");
  app->injectKey("down", "a");
  EXPECT_EQ(log, (std::vector<std::string>{"handled one", "freed"}));
  EXPECT_EQ(sm.scene("one"), nullptr);
  EXPECT_EQ(app->screens().top(), sm.scene("two"));
  // Back again: built afresh, and the key reaches the new scene only.
  app->injectKey("down", "a");
  EXPECT_EQ(log, (std::vector<std::string>{"handled one", "freed", "handled two", "freed"}));
  ASSERT_NE(sm.scene("one"), nullptr);
  EXPECT_EQ(app->screens().top(), sm.scene("one"));
  // A change outside any delivery removes the left scene before gotoScene returns.
  sm.gotoScene("two");
  EXPECT_EQ(sm.scene("one"), nullptr);
  EXPECT_EQ(log.back(), "freed");
  sm.gotoScene("two");  // showing the shown scene again removes nothing
  EXPECT_NE(sm.scene("two"), nullptr);
  sm.setRemovesLeftScenes(false);
  sm.gotoScene("one");
  EXPECT_NE(sm.scene("two"), nullptr) << "without the setting a left scene stays";
  app.reset();  // the scenes go before the log they write to
}

TEST_F(ScreenStackTest, AScreenClosedBeforeItsPushAppliedNeverComesOn) {
  auto waiting = std::make_shared<Recorder>("waiting");
  auto below = std::make_shared<Recorder>("below");
  app->screens().push(below);
  {
    stage::ScreenStack::Delivery d(app->screens());
    app->screens().push(waiting);
    waiting->close();
  }
  EXPECT_FALSE(waiting->onStack());
  EXPECT_EQ(app->screens().top(), below.get());
  EXPECT_EQ(Recorder::log, (std::vector<std::string>{"below:entered"}));
}
