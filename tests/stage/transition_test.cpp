// Tweens on a hand-moved clock: values along the way, delay, delta and from, cancel, pause and
// resume (by handle, object, tag and all), weak object references, and exact end times.
#include "stage/transition.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "stage/clock.h"
#include "stage/display.h"

namespace {

using stage::Clock;
using stage::Ease;
using stage::Transitions;
using stage::TweenParams;

// What the loop does at frame time t: end what is due, then write the values for t.
void frame(Clock& c, Transitions& tw, double t) {
  tw.finishDue(t);
  c.set(t);
  tw.update(t);
}

TweenParams moveX(double x, double time) {
  TweenParams p;
  p.x = x;
  p.time = time;
  return p;
}

TEST(Transition, LinearValuesAndCompletion) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  int done = 0;
  TweenParams p = moveX(100, 1000);
  p.onComplete = [&] { ++done; };
  auto h = tw.to(r, p);
  EXPECT_TRUE(h.active());
  frame(c, tw, 250);
  EXPECT_NEAR(r->x, 25, 1e-9);
  frame(c, tw, 500);
  EXPECT_NEAR(r->x, 50, 1e-9);
  frame(c, tw, 1000);
  EXPECT_DOUBLE_EQ(r->x, 100);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(h.active());
}

TEST(Transition, EasingDelayAndDelta) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  r->alpha = 1;
  r->y = 10;
  TweenParams p;
  p.y = 100;
  p.delta = true;
  p.alpha = -1;  // a change, like every value of a delta tween
  p.delay = 100;
  p.time = 200;
  p.easing = Ease::InQuad;
  bool started = false;
  p.onStart = [&] { started = true; };
  tw.to(r, p);
  frame(c, tw, 50);
  EXPECT_FALSE(started);
  EXPECT_DOUBLE_EQ(r->y, 10);
  frame(c, tw, 200);  // halfway: inQuad gives a quarter of the change
  EXPECT_TRUE(started);
  EXPECT_NEAR(r->y, 10 + 25, 1e-9);
  EXPECT_NEAR(r->alpha, 0.75, 1e-9);
  frame(c, tw, 300);
  EXPECT_DOUBLE_EQ(r->y, 110);
  EXPECT_DOUBLE_EQ(r->alpha, 0);
}

TEST(Transition, FromSetsAtOnceAndTweensBack) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  r->xScale = 1;
  TweenParams p;
  p.xScale = 3;
  p.time = 100;
  tw.from(r, p);
  EXPECT_DOUBLE_EQ(r->xScale, 3);
  frame(c, tw, 50);
  EXPECT_NEAR(r->xScale, 2, 1e-9);
  frame(c, tw, 100);
  EXPECT_DOUBLE_EQ(r->xScale, 1);
}

TEST(Transition, CancelStopsWhereItStandsWithoutCompletion) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  int done = 0, cancelled = 0;
  TweenParams p = moveX(100, 1000);
  p.onComplete = [&] { ++done; };
  p.onCancel = [&] { ++cancelled; };
  auto h = tw.to(r, p);
  frame(c, tw, 300);
  h.cancel();
  EXPECT_FALSE(h.active());
  frame(c, tw, 2000);
  EXPECT_NEAR(r->x, 30, 1e-9);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(cancelled, 1);
  h.cancel();  // stale: nothing
  h.pause();
  h.resume();
  EXPECT_EQ(cancelled, 1);
}

TEST(Transition, PauseAndResumeKeepProgress) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  double doneAt = -1;
  TweenParams p = moveX(100, 1000);
  p.onComplete = [&] { doneAt = c.now(); };
  auto h = tw.to(r, p);
  frame(c, tw, 400);
  h.pause();
  EXPECT_TRUE(h.paused());
  EXPECT_TRUE(h.active());
  frame(c, tw, 5000);
  EXPECT_NEAR(r->x, 40, 1e-9);
  h.resume();
  frame(c, tw, 5300);
  EXPECT_NEAR(r->x, 70, 1e-9);
  frame(c, tw, 6000);
  EXPECT_DOUBLE_EQ(doneAt, 5600);
}

TEST(Transition, ByObjectTagAndAll) {
  Clock c;
  Transitions tw(c);
  auto a = std::make_shared<stage::Rect>(10, 10);
  auto b = std::make_shared<stage::Rect>(10, 10);
  TweenParams pa = moveX(100, 100);
  pa.tag = "hud";
  tw.to(a, pa);
  tw.to(b, moveX(100, 100));
  tw.pauseTag("hud");
  frame(c, tw, 50);
  EXPECT_DOUBLE_EQ(a->x, 0);
  EXPECT_NEAR(b->x, 50, 1e-9);
  tw.pauseAll();
  frame(c, tw, 80);
  EXPECT_NEAR(b->x, 50, 1e-9);
  tw.resumeAll();
  frame(c, tw, 90);
  EXPECT_NEAR(a->x, 10, 1e-9);
  EXPECT_NEAR(b->x, 60, 1e-9);
  tw.cancel(b.get());
  tw.cancelTag("hud");
  EXPECT_EQ(tw.activeCount(), 0u);
  tw.to(a, moveX(0, 10));
  tw.cancelAll();
  EXPECT_EQ(tw.activeCount(), 0u);
}

TEST(Transition, RemovedObjectEndsQuietly) {
  Clock c;
  Transitions tw(c);
  auto g = std::make_shared<stage::Group>();
  auto r = std::make_shared<stage::Rect>(10, 10);
  g->insert(r);
  int done = 0;
  TweenParams p = moveX(100, 100);
  p.onComplete = [&] { ++done; };
  auto h = tw.to(r, p);
  frame(c, tw, 50);
  r->removeSelf();
  frame(c, tw, 200);
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(h.active());
  auto gone = std::make_shared<stage::Rect>(1, 1);
  auto h2 = tw.to(gone, p);
  gone.reset();  // the tween holds its object weakly
  frame(c, tw, 400);
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(h2.active());
}

TEST(Transition, ZeroTimeJumpsToTheEnd) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  tw.to(r, moveX(42, 0));
  frame(c, tw, 16);
  EXPECT_DOUBLE_EQ(r->x, 42);
}

TEST(Transition, MaskOffsetOfAGroup) {
  Clock c;
  Transitions tw(c);
  auto g = std::make_shared<stage::Group>();
  TweenParams p;
  p.maskX = 100;
  p.time = 100;
  tw.to(g, p);
  frame(c, tw, 50);
  EXPECT_NEAR(g->maskX, 50, 1e-9);
}

TEST(Transition, NextEndAndOnCompleteCountsFromTheExactEnd) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(10, 10);
  double second = -1;
  TweenParams p = moveX(10, 370);
  p.onComplete = [&] {
    TweenParams q = moveX(20, 100);
    q.onComplete = [&] { second = c.now(); };
    tw.to(r, q);
  };
  tw.to(r, p);
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 370);
  frame(c, tw, 1000);  // one big step
  EXPECT_DOUBLE_EQ(second, 470);
}

}  // namespace

// The completions of one long step, as "name@time", in the order they were called.
struct CompletionLog {
  Clock& clock;
  std::vector<std::string> calls;
  std::function<void()> note(const std::string& name) {
    return [this, name] { calls.push_back(name + "@" + std::to_string(static_cast<int>(clock.now()))); };
  }
};

TEST(Transition, TweensDueInOneStepEndInTimeOrderThenTheOrderTheyWereMade) {
  Clock c;
  Transitions tw(c);
  CompletionLog log{c, {}};
  auto obj = [] { return std::make_shared<stage::Rect>(1, 1); };
  auto a = obj(), b = obj(), cc = obj(), d = obj(), e = obj(), f = obj(), g = obj(), h = obj(), i = obj();
  auto group = std::make_shared<stage::Group>();
  group->insert(h);
  auto tween = [&](const std::shared_ptr<stage::Rect>& o, const std::string& name, double time, double delay = 0,
                   double skip = 0) {
    TweenParams p = moveX(1, time);
    p.delay = delay;
    p.skip = skip;
    p.onComplete = log.note(name);
    return tw.to(o, p);
  };
  auto fh = tween(f, "F", 150);  // made first and paused for 50 ms: due at 200 with D and E, before them
  fh.pause();
  tween(b, "B", 100);
  tween(cc, "C", 300);
  TweenParams pa = moveX(1, 300);
  pa.onComplete = [&] {
    log.note("A")();
    TweenParams now = moveX(1, 0);  // due at once (300): after A, made later than every other
    now.onComplete = log.note("I");
    tw.to(i, now);
  };
  tw.to(a, pa);
  tween(d, "D", 100, 100);       // a delay: due at 200
  tween(e, "E", 400, 0, 200);    // half of it skipped: due at 200
  auto gh = tween(g, "G", 250);  // cancelled
  tween(h, "H", 200);            // its object removed
  frame(c, tw, 50);
  fh.resume();
  gh.cancel();
  h->removeSelf();
  frame(c, tw, 1000);  // one long step
  EXPECT_EQ(log.calls, (std::vector<std::string>{"B@100", "F@200", "D@200", "E@200", "C@300", "A@300", "I@300"}));
  EXPECT_EQ(tw.activeCount(), 0u);
}

TEST(Transition, ADueTweensCompletionCanPauseCancelOrRemoveTheOthersDueWithIt) {
  Clock c;
  Transitions tw(c);
  CompletionLog log{c, {}};
  auto obj = [] { return std::make_shared<stage::Rect>(1, 1); };
  auto x = obj(), y = obj(), z = obj(), v = obj(), w = obj();
  auto group = std::make_shared<stage::Group>();
  group->insert(w);
  TweenParams p = moveX(10, 100);
  p.onComplete = log.note("Y");  // made before X: done before X's completion runs
  tw.to(y, p);
  stage::TransitionHandle zh;
  TweenParams px = moveX(10, 100);
  px.onComplete = [&] {
    log.note("X")();
    zh.pause();
    w->removeSelf();
    tw.cancel(y.get());  // already done: no onCancel
    tw.cancel(v.get());
  };
  tw.to(x, px);
  p.onComplete = log.note("Z");
  zh = tw.to(z, p);
  p.onComplete = log.note("V");
  p.onCancel = log.note("V cancelled");
  tw.to(v, p);
  p.onCancel = nullptr;
  p.onComplete = log.note("W");
  tw.to(w, p);
  frame(c, tw, 1000);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Y@100", "X@100", "V cancelled@100"}));
  EXPECT_TRUE(zh.paused());
  EXPECT_DOUBLE_EQ(tw.nextEnd(), std::numeric_limits<double>::infinity());
  zh.resume();  // nothing of it left to run: due now
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 1000);
  frame(c, tw, 1016);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Y@100", "X@100", "V cancelled@100", "Z@1000"}));
  EXPECT_DOUBLE_EQ(z->x, 10);
  EXPECT_EQ(tw.activeCount(), 0u);
}

TEST(Transition, NextEndFollowsPauseResumeAndCancel) {
  Clock c;
  Transitions tw(c);
  auto r = std::make_shared<stage::Rect>(1, 1), s = std::make_shared<stage::Rect>(1, 1);
  int done = 0;
  TweenParams p = moveX(1, 100);
  p.onComplete = [&] { ++done; };
  auto a = tw.to(r, p);
  p.time = 200;
  auto b = tw.to(s, p);
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 100);
  a.pause();
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 200);
  b.pause();
  b.resume();  // no time passed: the same end, and one completion only
  b.pause();
  b.resume();
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 200);
  b.cancel();
  EXPECT_DOUBLE_EQ(tw.nextEnd(), std::numeric_limits<double>::infinity());
  frame(c, tw, 50);
  a.resume();
  EXPECT_DOUBLE_EQ(tw.nextEnd(), 150);
  tw.pauseAll();
  tw.resumeAll();
  frame(c, tw, 1000);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(tw.activeCount(), 0u);
}

namespace {

// The last reference to a tween's object dropped by its onStart (a delayed start, reached in the
// frame's pass): the values of that frame go to the object, which lives until they are written,
// and the tween then ends quietly. (Under AddressSanitizer a write after the object was freed
// fails this test.)
TEST(Transition, AnObjectDroppedByItsOwnStartIsFreedOnlyAfterTheFrameWroteIt) {
  Clock c;
  Transitions tw(c);
  // Its own allocation (not make_shared's, which keeps the memory while weak references last).
  std::shared_ptr<stage::Rect> r(new stage::Rect(1, 1));
  std::weak_ptr<stage::Rect> watch = r;
  int updates = 0, done = 0;
  TweenParams p = moveX(100, 100);
  p.delay = 50;
  p.onStart = [&] { r.reset(); };
  p.onUpdate = [&] { ++updates; };
  p.onComplete = [&] { ++done; };
  auto h = tw.to(r, p);
  frame(c, tw, 100);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(h.active());
  frame(c, tw, 200);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(done, 0);
}

// Tweens that end in the same pass (a few, or more than a handful, finished or cancelled) are
// forgotten once it is over, and the tweens made before and after them go on as if alone.
TEST(Transition, TweensEndingTogetherAreForgottenAndTheOthersGoOn) {
  for (int ending : {1, 3, 8, 9, 30}) {
    for (bool cancelled : {false, true}) {
      SCOPED_TRACE(std::to_string(ending) + (cancelled ? " cancelled" : " finished"));
      Clock c;
      Transitions tw(c);
      std::vector<std::shared_ptr<stage::Rect>> objects;
      std::vector<stage::TransitionHandle> handles;
      // Every third tween ends at 50 (or is cancelled at 40); the others run to 100.
      for (int i = 0; i < 3 * ending; ++i) {
        objects.push_back(std::make_shared<stage::Rect>(1, 1));
        TweenParams p = moveX(100, i % 3 == 1 ? 50 : 100);
        if (i % 3 == 1) p.tag = "short";
        handles.push_back(tw.to(objects.back(), p));
      }
      frame(c, tw, 40);
      if (cancelled) tw.cancelTag("short");
      frame(c, tw, 60);
      EXPECT_EQ(tw.activeCount(), size_t(2 * ending));
      for (int i = 0; i < 3 * ending; ++i) {
        if (i % 3 == 1) {
          EXPECT_DOUBLE_EQ(objects[i]->x, cancelled ? 80 : 100) << i;
          EXPECT_FALSE(handles[i].active()) << i;
          EXPECT_EQ(handles[i].elapsed(), 0) << i;  // forgotten: nothing left of it to ask
        } else {
          EXPECT_NEAR(objects[i]->x, 60, 1e-9) << i;
          EXPECT_NEAR(handles[i].elapsed(), 60, 1e-9) << i;
        }
      }
      frame(c, tw, 100);
      for (int i = 0; i < 3 * ending; ++i) EXPECT_DOUBLE_EQ(objects[i]->x, i % 3 == 1 && cancelled ? 80 : 100) << i;
      EXPECT_EQ(tw.activeCount(), 0u);
    }
  }
}

// onUpdate is called after every frame's values, also when it keeps state of its own, until its
// tween ends; one that cancels its own tween is not called again.
TEST(Transition, OnUpdateRunsEachFrameUntilItsTweenEnds) {
  Clock c;
  Transitions tw(c);
  auto a = std::make_shared<stage::Rect>(1, 1);
  auto b = std::make_shared<stage::Rect>(1, 1);
  std::vector<double> seen;
  TweenParams pa = moveX(100, 100);
  pa.onUpdate = [&seen, a, history = std::vector<double>()]() mutable {
    history.push_back(a->x);
    seen = history;
  };
  tw.to(a, pa);
  int updatesB = 0, cancels = 0;
  stage::TransitionHandle hb;
  TweenParams pb = moveX(100, 100);
  pb.onUpdate = [&] {
    if (++updatesB == 2) hb.cancel();
  };
  pb.onCancel = [&] { ++cancels; };
  hb = tw.to(b, pb);
  for (double t : {25.0, 50.0, 75.0, 100.0, 125.0}) frame(c, tw, t);
  EXPECT_EQ(seen, (std::vector<double>{25, 50, 75}));  // the last frame's values came with the end
  EXPECT_EQ(updatesB, 2);
  EXPECT_EQ(cancels, 1);
  EXPECT_DOUBLE_EQ(b->x, 50);
}

}  // namespace
