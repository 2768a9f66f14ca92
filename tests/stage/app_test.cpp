// The headless app: the fixed-step loop and exact event times, advance's last partial step, the
// loop's order, key injection, touch hit testing (top-most first, visibility, masks), focus, taps,
// the modal overlay, system events and the visible area.
#include "stage/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using stage::App;
using stage::AppConfig;
using stage::TouchEvent;
using stage::TouchPhase;

// Fixture that gives each test its own App over a fresh temporary document directory, with a 320 x
// 180 window and no audio. Touches are injected in content units, 1920 x 1080 across that window,
// so 500, 500 is a valid point although the window is smaller.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/stage-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    AppConfig c;
    c.headless = true;
    c.windowWidth = 320;
    c.windowHeight = 180;
    c.documentDir = dir_;
    c.assetRoot = TEST_ASSET_DIR;
    c.openAudio = false;
    app_ = std::make_unique<App>(c);
  }
  void TearDown() override {
    // The app goes first because the directory removed below is its document directory.
    app_.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::string dir_;
  std::unique_ptr<App> app_;
};

TEST_F(AppTest, ConstructsHeadlessWithItsServices) {
  EXPECT_TRUE(stage::hasApp());
  EXPECT_EQ(&stage::app(), app_.get());
  EXPECT_TRUE(app_->headless());
  EXPECT_DOUBLE_EQ(app_->now(), 0);
  EXPECT_EQ(app_->stage().numChildren(), 1u);  // the scenes' layer
  EXPECT_EQ(app_->scenes().layer().get(), app_->stage().child(0).get());
  EXPECT_EQ(app_->storage().directory(), dir_);
  EXPECT_EQ(app_->device().pixelWidth(), 320);
  EXPECT_EQ(app_->assetPath("image/bg.jpg"), std::string(TEST_ASSET_DIR) + "/image/bg.jpg");
}

// A step is 1000/60 ms, so 1000 ms makes exactly 60 frames and ends before the timer due at 1005.
// The further 5 ms are less than a step, yet the clock must land on 1005 and not wait for the next
// whole step at 1016.67.
TEST_F(AppTest, AdvanceRunsFixedStepsAndALastPartialOne) {
  double fired = -1;
  app_->timers().after(1005, [&] { fired = app_->now(); });
  app_->advance(1000);
  EXPECT_DOUBLE_EQ(app_->now(), 1000);
  EXPECT_EQ(app_->frameCount(), 60u);
  EXPECT_LT(fired, 0);
  app_->advance(5);  // shorter than a step: the timer due by now still fires
  EXPECT_DOUBLE_EQ(fired, 1005);
  EXPECT_DOUBLE_EQ(app_->now(), 1005);
}

// The first tween ends at 370, the timer fires at 390 and the second tween ends at 390 + 612 =
// 1002. None of these falls on a 16.67 ms step. If callbacks saw the end of their frame instead,
// each link would start late: 383.33, then 416.67, then 1033.33.
TEST_F(AppTest, ChainOfTweenTimerTweenEndsAtItsExactTime) {
  auto r = stage::newRect(&app_->stage(), 0, 0, 10, 10);
  double end = -1;
  stage::TweenParams a;
  a.x = 100;
  a.time = 370;
  // Work started inside a callback must count from the callback's own due time, so now() has to
  // read 370 here and 390 in the timer below.
  a.onComplete = [&] {
    app_->timers().after(20, [&] {
      stage::TweenParams b;
      b.x = 0;
      b.time = 612;
      b.onComplete = [&] { end = app_->now(); };
      app_->transitions().to(r, b);
    });
  };
  app_->transitions().to(r, a);
  app_->advance(2000);
  EXPECT_DOUBLE_EQ(end, 1002);
}

TEST_F(AppTest, TweensWriteValuesForTheFrameTime) {
  auto r = stage::newRect(&app_->stage(), 0, 0, 10, 10);
  stage::TweenParams a;
  a.x = 600;
  a.time = 1000;
  app_->transitions().to(r, a);
  // 500 ms is 30 steps and half the tween's time. With no easing set, x must be half way from 0 to
  // 600; the tolerance leaves room for summed fractional steps.
  app_->advance(500);
  EXPECT_NEAR(r->x, 300, 1e-6);
}

TEST_F(AppTest, InjectedKeysReachListeners) {
  std::vector<std::string> heard;
  // The listener returns true, and the injectKey call for the down phase is expected to hand that
  // answer back. Phase and name are joined in one string so that a single comparison checks
  // content and order.
  app_->input().addKeyListener([&](const stage::KeyEvent& e) {
    heard.push_back(e.phase + ":" + e.keyName);
    return true;
  });
  EXPECT_TRUE(app_->injectKey("down", "space"));
  EXPECT_TRUE(app_->input().isDown("space"));
  app_->injectKey("up", "space");
  EXPECT_EQ(heard, (std::vector<std::string>{"down:space", "up:space"}));
}

// Both rectangles are centred on 100, 100 and span 75..125, so 110, 110 lies in both and 300, 300
// in neither. The one inserted later is on top and is asked first; a handler that returns false
// lets the touch go on to the one below.
TEST_F(AppTest, TouchHitsTopMostFirstUntilHandled) {
  std::vector<std::string> log;
  auto below = stage::newRect(&app_->stage(), 100, 100, 50, 50);
  auto above = stage::newRect(&app_->stage(), 100, 100, 50, 50);
  // Captured by reference, so changing it between the two touches changes the handler's answer
  // without setting a new handler.
  bool aboveAnswers = false;
  below->setTouchHandler([&](const TouchEvent& e) {
    log.push_back("below");
    EXPECT_EQ(e.target, below.get());
    return true;
  });
  above->setTouchHandler([&](const TouchEvent&) {
    log.push_back("above");
    return aboveAnswers;
  });
  app_->injectTouch(TouchPhase::Began, 110, 110);
  EXPECT_EQ(log, (std::vector<std::string>{"above", "below"}));
  log.clear();
  aboveAnswers = true;
  app_->injectTouch(TouchPhase::Ended, 110, 110);
  EXPECT_EQ(log, (std::vector<std::string>{"above"}));
  log.clear();
  app_->injectTouch(TouchPhase::Began, 300, 300);  // misses both
  app_->injectTouch(TouchPhase::Ended, 300, 300);
  EXPECT_TRUE(log.empty());
}

// A tap is a began and an ended phase, so each tap that reaches the handler adds 2 to hits. The
// count stays 0 while the rectangle is hidden or has alpha 0, and rises to 2 once isHitTestable
// overrides the zero alpha.
TEST_F(AppTest, InvisibleAndTransparentObjectsMissUnlessHitTestable) {
  int hits = 0;
  auto g = stage::newGroup(&app_->stage());
  auto r = stage::newRect(g.get(), 100, 100, 50, 50);
  r->setTouchHandler([&](const TouchEvent&) {
    ++hits;
    return true;
  });
  r->isVisible = false;
  app_->tap(100, 100);
  EXPECT_EQ(hits, 0);
  r->isVisible = true;
  r->alpha = 0;
  app_->tap(100, 100);
  EXPECT_EQ(hits, 0);
  r->isHitTestable = true;
  app_->tap(100, 100);
  EXPECT_EQ(hits, 2);  // began and ended
  // The rectangle is made fully ordinary again, so the hidden group is the one thing left that can
  // make the last tap miss.
  r->alpha = 1;
  g->isVisible = false;  // a hidden group hides its children from touches
  r->isHitTestable = false;
  app_->tap(100, 100);
  EXPECT_EQ(hits, 2);
}

// Every handler returns false, so the touch runs through the whole chain: b, inserted last and so
// on top, then a, then the group that holds them. A true from b would have ended it there.
TEST_F(AppTest, ChildrenInReverseOrderThenTheirGroup) {
  std::vector<std::string> log;
  auto g = stage::newGroup(&app_->stage());
  auto a = stage::newRect(g.get(), 100, 100, 50, 50);
  auto b = stage::newRect(g.get(), 100, 100, 50, 50);
  g->setTouchHandler([&](const TouchEvent&) {
    log.push_back("group");
    return false;
  });
  a->setTouchHandler([&](const TouchEvent&) {
    log.push_back("a");
    return false;
  });
  b->setTouchHandler([&](const TouchEvent&) {
    log.push_back("b");
    return false;
  });
  app_->injectTouch(TouchPhase::Began, 100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "group"}));
}

TEST_F(AppTest, FocusSendsLaterPhasesToTheFocusedObjectOnly) {
  std::vector<std::string> log;
  auto a = stage::newRect(&app_->stage(), 100, 100, 50, 50);
  auto b = stage::newRect(&app_->stage(), 500, 500, 50, 50);
  a->setTouchHandler([&](const TouchEvent& e) {
    log.push_back("a" + std::to_string(static_cast<int>(e.phase)));
    // Focus is kept per touch id. Injected touches use id 0 when none is given, which is why the
    // test asks for focus(0).
    if (e.phase == TouchPhase::Began) app_->setFocus(a.get(), e.id);
    return true;
  });
  b->setTouchHandler([&](const TouchEvent&) {
    log.push_back("b");
    return true;
  });
  app_->injectTouch(TouchPhase::Began, 100, 100);
  EXPECT_EQ(app_->focus(0), a.get());
  app_->injectTouch(TouchPhase::Moved, 500, 500);  // over b, but a has the focus
  app_->injectTouch(TouchPhase::Ended, 500, 500);
  // The digits are the enum's values: began 0, moved 1, ended 2. Moved and ended happen at 500,
  // 500, far outside a's 75..125, and still reach a and not b.
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "a2"}));
  EXPECT_EQ(app_->focus(0), nullptr);  // a touch's end lets its focus go
  // With the focus gone, a new touch at the same place is hit tested again and finds b.
  app_->tap(500, 500);
  EXPECT_EQ(log.back(), "b");
}

TEST_F(AppTest, FocusOfARemovedObjectFallsBackToHitTesting) {
  int bHits = 0;
  auto a = stage::newRect(&app_->stage(), 100, 100, 50, 50);
  auto b = stage::newRect(&app_->stage(), 500, 500, 50, 50);
  b->setTouchHandler([&](const TouchEvent&) {
    ++bHits;
    return true;
  });
  app_->setFocus(a.get(), 0);
  // The test still holds a pointer to the object, so it is the removal from the tree that must end
  // the focus, not the object being freed.
  a->removeSelf();
  EXPECT_EQ(app_->focus(0), nullptr);
  app_->injectTouch(TouchPhase::Moved, 500, 500);
  EXPECT_EQ(bHits, 1);
}

// The tap handler runs once per completed tap, unlike a touch handler, which hears both phases. A
// shift of 5 units still counts and one of 30 does not.
TEST_F(AppTest, TapsNeedBeganAndEndedOnTheSameObjectWithoutMoving) {
  int taps = 0;
  auto r = stage::newRect(&app_->stage(), 100, 100, 100, 100);
  r->setTapHandler([&](double, double) {
    ++taps;
    return true;
  });
  app_->tap(100, 100);
  EXPECT_EQ(taps, 1);
  app_->injectTouch(TouchPhase::Began, 100, 100);
  app_->injectTouch(TouchPhase::Moved, 105, 100);
  app_->injectTouch(TouchPhase::Ended, 105, 100);  // small move: still a tap
  EXPECT_EQ(taps, 2);
  app_->injectTouch(TouchPhase::Began, 100, 100);
  // The rectangle spans 50..150, so 130 is still inside it: the distance moved spoils the tap, not
  // leaving the object.
  app_->injectTouch(TouchPhase::Moved, 130, 100);
  app_->injectTouch(TouchPhase::Ended, 130, 100);  // a drag: no tap
  EXPECT_EQ(taps, 2);
  app_->injectTouch(TouchPhase::Began, 400, 400);  // began elsewhere
  app_->injectTouch(TouchPhase::Ended, 100, 100);
  EXPECT_EQ(taps, 2);
}

TEST_F(AppTest, TouchesOutsideAGroupsMaskMissItsChildren) {
  int hits = 0;
  auto g = stage::newGroup(&app_->stage());
  g->x = 500;
  g->y = 500;
  g->setMask("image/maskplay.png");
  // Centred on the group's origin at 500, 500, it spans -1500..2500 both ways and covers the whole
  // content area. A miss can therefore come from the mask alone.
  auto r = stage::newRect(g.get(), 0, 0, 4000, 4000);
  r->setTouchHandler([&](const TouchEvent&) {
    ++hits;
    return true;
  });
  stage::Bounds mb = g->maskContentBounds();
  // Without the image the mask has no area, and the points derived from its bounds below would
  // mean nothing.
  if (mb.width() <= 0) GTEST_SKIP() << "no mask image in the assets";
  app_->tap((mb.xMin + mb.xMax) / 2, (mb.yMin + mb.yMax) / 2);
  EXPECT_EQ(hits, 2);
  app_->tap(mb.xMax + 50, mb.yMax + 50);
  EXPECT_EQ(hits, 2);
}

TEST_F(AppTest, ModalOverlaySwallowsTouchesThatMissIt) {
  int sceneHits = 0, overlayHits = 0;
  // The scene's rectangle fills the content area, so any tap not held back by the overlay raises
  // sceneHits. The handler copies the pointer hits and does not capture the scene.
  struct Game : stage::Scene {
    int* hits;
    void create(const stage::SceneParams&) override {
      auto r = stage::newRect(&view(), 960, 540, 1920, 1080);
      r->setTouchHandler([h = hits](const TouchEvent&) {
        ++*h;
        return true;
      });
    }
  };
  struct Pause : stage::Scene {
    int* hits;
    void create(const stage::SceneParams&) override {
      // Spans 860..1060 by 440..640, so the tap at 100, 100 misses it and the one at 960, 540 hits
      // it.
      auto r = stage::newRect(&view(), 960, 540, 200, 200);
      r->setTouchHandler([h = hits](const TouchEvent&) {
        ++*h;
        return true;
      });
    }
  };
  app_->scenes().registerScene("game", [&] {
    auto s = std::make_unique<Game>();
    // The counter has no initial value, so the factory must set it before create() runs and copies
    // it into the handler.
    s->hits = &sceneHits;
    return s;
  });
  app_->scenes().registerScene("pause", [&] {
    auto s = std::make_unique<Pause>();
    s->hits = &overlayHits;
    return s;
  });
  app_->scenes().gotoScene("game");
  app_->tap(100, 100);
  EXPECT_EQ(sceneHits, 2);
  // The last argument makes the overlay modal. Scene changes here take effect without advancing
  // the loop, so the next tap already meets the new state.
  app_->scenes().showOverlay("pause", {}, true);
  app_->tap(100, 100);  // misses the overlay: swallowed
  EXPECT_EQ(sceneHits, 2);
  app_->tap(960, 540);
  EXPECT_EQ(overlayHits, 2);
  app_->scenes().hideOverlay();
  app_->tap(100, 100);
  EXPECT_EQ(sceneHits, 4);
}

TEST_F(AppTest, SystemEventsReachListeners) {
  std::vector<std::string> got;
  app_->addSystemListener([&](const stage::SystemEvent& e) { got.push_back(e.type); });
  // Events are delivered during the call, in the order sent; the loop need not run.
  app_->dispatchSystem({"applicationSuspend"});
  app_->dispatchSystem({"applicationResume"});
  EXPECT_EQ(got, (std::vector<std::string>{"applicationSuspend", "applicationResume"}));
}

TEST_F(AppTest, VisibleAreaOfALetterboxedOutput) {
  // Both shapes are 16:9, so 6 content units per pixel fit in each direction and no bars are left.
  // The area is given in content units, not pixels.
  stage::VisibleArea v = app_->visibleArea();  // 320 x 180 is 16:9 like the content
  EXPECT_NEAR(v.originX, 0, 1e-9);
  EXPECT_NEAR(v.width, 1920, 1e-9);
  EXPECT_NEAR(v.height, 1080, 1e-9);
}

TEST_F(AppTest, QuitAndDeviceQuit) {
  EXPECT_FALSE(app_->quitting());
  // Quitting is a flag on the app: the call returns and the process goes on.
  app_->device().quit();
  EXPECT_TRUE(app_->quitting());
}

TEST_F(AppTest, AdsEventsArriveFromTheLoop) {
  std::vector<std::string> got;
  app_->ads().start("id", "sig", [&](const stage::AdEvent& e) { got.push_back(e.type); });
  app_->ads().cache();
  // cache() is a request. Its result arrives while the loop runs, within the 600 ms below, so the
  // ad can't be cached yet.
  EXPECT_FALSE(app_->ads().isCached());
  app_->advance(600);
  EXPECT_TRUE(app_->ads().isCached());
  app_->ads().show();
  app_->advance(200);
  EXPECT_EQ(got, (std::vector<std::string>{"init", "cached", "shown", "closed"}));
  // The log holds the calls made, while got holds the events that came back.
  EXPECT_EQ(app_->ads().log(), (std::vector<std::string>{"start", "cache", "show"}));
}

TEST_F(AppTest, ScreenshotWritesAPng) {
  stage::newRect(&app_->stage(), 960, 540, 400, 400)->setFillColor(1, 0, 0);
  std::string path = dir_ + "/shot.png";
  EXPECT_TRUE(app_->screenshot(path));
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

// A scene whose own callbacks leave it and destroy it while the engine is delivering them: a timer,
// a tween's completion and a touch handler. Nothing of the freed scene may be touched afterwards
// (the sanitizers watch), and the engine's lists go on with the callbacks that are still due.
class SelfRemoving : public stage::Scene {
 public:
  // The log must outlive the scene, because the destructor still writes to it.
  explicit SelfRemoving(std::vector<std::string>& log) : log_(log) {}
  ~SelfRemoving() override { log_.push_back("freed"); }
  void create(const stage::SceneParams& p) override {
    auto& a = stage::app();
    auto how = std::any_cast<std::string>(p.at("how"));
    auto box = stage::newRect(&view(), 100, 100, 50, 50);
    // Binds the vector itself and not the scene. removeScene destroys the scene while this lambda
    // runs, so reaching the log through this afterwards would read freed memory.
    auto leave = [&a, &log = log_] {
      // Leaving comes first, so that the scene removed on the next line is no longer the current
      // one.
      a.scenes().gotoScene("other");
      a.scenes().removeScene("self");
      log.push_back("left");
    };
    if (how == "timer") {
      a.timers().after(100, leave);
    } else if (how == "tween") {
      stage::TweenParams t;
      t.x = 300;
      t.time = 100;
      t.onComplete = leave;
      a.transitions().to(box, t);
      // Both tweens end at 100 ms. When the first one's completion frees the scene, this one is
      // still listed and must go without touching freed objects; the test checks that no
      // transition stays active.
      stage::TweenParams u;  // another tween of the same view, due at the same time
      u.y = 300;
      u.time = 100;
      a.transitions().to(box, u);
    } else {
      // After leave() the handler uses nothing it captured, it just returns.
      box->setTouchHandler([leave](const TouchEvent& e) {
        if (e.phase == TouchPhase::Began) leave();
        return true;
      });
    }
    // A timer of the scene that is still to fire when it goes (for the leaving timer, one due at
    // the same moment but made after it): it is cancelled with the scene and never fires.
    timer_ = a.timers().after(how == "timer" ? 100 : 150, [&log = log_] { log.push_back("stale timer"); });
  }
  // Runs when the scene is removed, which keeps the pending timer from firing into a later scene.
  void destroy() override { timer_.cancel(); }

 private:
  std::vector<std::string>& log_;
  stage::TimerHandle timer_;
};

TEST_F(AppTest, ASceneMayLeaveAndDestroyItselfFromItsOwnCallbacks) {
  for (std::string how : {"timer", "tween", "touch"}) {
    SCOPED_TRACE(how);
    std::vector<std::string> log;
    // Registered again in each round because the factory holds a reference to that round's log.
    app_->scenes().registerScene("self", [&log] { return std::make_unique<SelfRemoving>(log); });
    app_->scenes().registerScene("other", [] { return std::make_unique<stage::Scene>(); });
    // The value must be a std::string: create() reads it with any_cast, which throws for a const
    // char*.
    app_->scenes().gotoScene("self", {{"how", std::string(how)}});
    // The began phase already destroys the scene, so the ended phase of the same tap arrives when
    // "other" is current.
    if (how == "touch") app_->tap(100, 100);
    // Goes past both the leaving at 100 ms and the leftover timer at 150 ms, so a timer that was
    // not cancelled would show up in the log.
    app_->advance(200);
    // "freed" before "left" shows that removeScene destroys the scene at once, inside the
    // callback, and that the callback then runs to its end.
    EXPECT_EQ(log, (std::vector<std::string>{"freed", "left"}));
    EXPECT_EQ(app_->scenes().current(), "other");
    EXPECT_EQ(app_->scenes().scene("self"), nullptr);
    EXPECT_EQ(app_->timers().activeCount(), 0u);
    EXPECT_EQ(app_->transitions().activeCount(), 0u);
    // "none" matches neither named case, so this scene gets the touch handler and the 150 ms
    // timer. It shows that the registration outlives a removed scene.
    app_->scenes().gotoScene("self", {{"how", std::string("none")}});  // built afresh
    app_->scenes().gotoScene("other");
    app_->scenes().removeScene("self");  // before the log it writes to goes
    app_->timers().cancelAll();
  }
}

// Each App dies at the end of its loop round, before the next is built. The clock must start from
// 0 every time, audio must open again, and no app may stay registered after the last.
TEST(AppLifetime, OneAfterAnother) {
  for (int i = 0; i < 3; ++i) {
    AppConfig c;
    c.headless = true;
    c.documentDir = "/tmp/stage-app-lifetime";
    c.openAudio = true;
    App a(c);
    a.advance(100);
    EXPECT_DOUBLE_EQ(a.now(), 100);
  }
  EXPECT_FALSE(stage::hasApp());
}

}  // namespace
