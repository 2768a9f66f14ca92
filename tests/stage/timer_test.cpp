// Timers on a hand-moved clock: due order, repeat counts, cancel (also of a fired timer), pause and
// resume keeping the time left, and callbacks that start timers counting from their exact time.
#include "stage/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "stage/clock.h"

namespace {

using stage::Clock;
using stage::TimerHandle;
using stage::Timers;

// Moves the clock to t, firing whatever is due on the way (what the main loop does).
void runTo(Clock& c, Timers& timers, double t) {
  // Fires before the clock is set to t, because callbacks read their own due time from the clock:
  // one run to 1000 shows them 10, 20 and 30. The set() afterwards covers the stretch left after
  // the last firing.
  timers.fireDue(t);
  c.set(t);
}

TEST(Timer, FiresOnceAfterItsDelay) {
  Clock c;
  Timers timers(c);
  int fired = 0;
  auto h = timers.after(100, [&] { ++fired; });
  runTo(c, timers, 99);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(h.active());
  EXPECT_DOUBLE_EQ(h.remaining(), 1);
  // A timer is due at its exact time, not only after it.
  runTo(c, timers, 100);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(h.active());
  runTo(c, timers, 1000);
  EXPECT_EQ(fired, 1);
}

TEST(Timer, RepeatCountAndFiringNumbers) {
  Clock c;
  Timers timers(c);
  std::vector<int> counts;
  std::vector<double> times;
  auto h = timers.performWithDelay(
      10,
      [&](int n) {
        counts.push_back(n);
        times.push_back(c.now());
      },
      3);
  // The firings at 10 and 20 have happened and the one at 30 has not, so the count is 2 and the
  // timer is still active.
  runTo(c, timers, 25);
  EXPECT_EQ(h.count(), 2);
  EXPECT_TRUE(h.active());
  runTo(c, timers, 1000);  // one big step: the last firing still at its exact time
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(times, (std::vector<double>{10, 20, 30}));
  EXPECT_FALSE(h.active());
}

TEST(Timer, ZeroIterationsRepeatsForEver) {
  Clock c;
  Timers timers(c);
  int fired = 0;
  auto h = timers.performWithDelay(
      10, [&](int) { ++fired; }, 0);
  // Firings fall at 10, 20 and so on up to 1000 itself, which makes 100.
  runTo(c, timers, 1000);
  EXPECT_EQ(fired, 100);
  EXPECT_TRUE(h.active());
  h.cancel();
  runTo(c, timers, 2000);
  EXPECT_EQ(fired, 100);
}

TEST(Timer, DelayBelowOneMillisecondCountsAsOne) {
  Clock c;
  Timers timers(c);
  int fired = 0;
  timers.performWithDelay(
      0, [&](int) { ++fired; }, 0);
  // Fires at 1, 2, 3, 4 and 5. With a true delay of 0, an endless repeat would stay due at the
  // same time and the run could not get past it.
  runTo(c, timers, 5);
  EXPECT_EQ(fired, 5);
}

TEST(Timer, CancelOfAFiredTimerDoesNothing) {
  Clock c;
  Timers timers(c);
  int fired = 0;
  auto h = timers.after(10, [&] { ++fired; });
  runTo(c, timers, 20);
  EXPECT_EQ(fired, 1);
  h.cancel();
  h.pause();
  // Resuming must not arm the spent timer again.
  h.resume();
  EXPECT_FALSE(h.active());
  EXPECT_EQ(h.remaining(), 0);
  TimerHandle none;  // an empty handle is safe too
  none.cancel();
  EXPECT_FALSE(none.active());
}

TEST(Timer, CancelBeforeItFires) {
  Clock c;
  Timers timers(c);
  int fired = 0;
  auto h = timers.after(10, [&] { ++fired; });
  h.cancel();
  EXPECT_FALSE(h.active());
  runTo(c, timers, 20);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(timers.activeCount(), 0u);
}

TEST(Timer, PauseAndResumeKeepTheTimeLeft) {
  Clock c;
  Timers timers(c);
  std::vector<double> at;
  auto h = timers.after(100, [&] { at.push_back(c.now()); });
  runTo(c, timers, 30);
  h.pause();
  EXPECT_TRUE(h.paused());
  EXPECT_TRUE(h.active());
  EXPECT_DOUBLE_EQ(h.remaining(), 70);
  runTo(c, timers, 500);  // paused: nothing fires and the time left stays
  EXPECT_TRUE(at.empty());
  EXPECT_DOUBLE_EQ(h.remaining(), 70);
  // The clock stands at 500 with 70 left, so the new due time is 570: nothing at 569, and the run
  // to 600 records 570.
  h.resume();
  EXPECT_FALSE(h.paused());
  runTo(c, timers, 569);
  EXPECT_TRUE(at.empty());
  runTo(c, timers, 600);
  EXPECT_EQ(at, (std::vector<double>{570}));
}

TEST(Timer, FiresInDueOrderAndChainsFromExactTimes) {
  Clock c;
  Timers timers(c);
  std::vector<std::string> log;
  // Started first but due last, so the log shows that due time decides and not the order of
  // starting.
  timers.after(30, [&] { log.push_back("b@" + std::to_string(int(c.now()))); });
  timers.after(10, [&] {
    log.push_back("a@" + std::to_string(int(c.now())));
    // Started while the clock reads 10, so it is due at 15 and must fire within the same run,
    // ahead of the one at 30. Counted from the run's end at 100, it would not fire at all.
    timers.after(5, [&] { log.push_back("a2@" + std::to_string(int(c.now()))); });
  });
  runTo(c, timers, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "a2@15", "b@30"}));
}

TEST(Timer, CallbackMayCancelItselfAndOthers) {
  Clock c;
  Timers timers(c);
  int a = 0, b = 0;
  // Declared ahead of the timers because the first callback captures both by reference. They are
  // assigned before the clock moves, so both are filled when it runs.
  TimerHandle ha, hb;
  ha = timers.performWithDelay(
      10,
      [&](int) {
        ++a;
        // Cancels a repeating timer from inside its own firing, so the repeat at 20 must not
        // follow. The other timer, due at 15, is cancelled at 10 before its first firing.
        ha.cancel();
        hb.cancel();
      },
      0);
  hb = timers.performWithDelay(
      15, [&](int) { ++b; }, 0);
  runTo(c, timers, 100);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(timers.activeCount(), 0u);
}

TEST(Timer, NextDueAndCancelAll) {
  Clock c;
  Timers timers(c);
  // With nothing waiting, the next due time is infinity, so a minimum taken with it leaves the
  // other value unchanged.
  EXPECT_EQ(timers.nextDue(), std::numeric_limits<double>::infinity());
  timers.after(50, [] {});
  auto h = timers.after(20, [] {});
  EXPECT_DOUBLE_EQ(timers.nextDue(), 20);
  h.pause();
  // A paused timer has no due time and is passed over here, yet it still counts as active below.
  EXPECT_DOUBLE_EQ(timers.nextDue(), 50);
  EXPECT_EQ(timers.activeCount(), 2u);
  timers.cancelAll();
  EXPECT_EQ(timers.activeCount(), 0u);
  EXPECT_FALSE(h.active());
}

TEST(Timer, HandlesOutliveTheirTimers) {
  Clock c;
  TimerHandle h;
  {
    Timers timers(c);
    // The handle is declared outside this block and the timers inside it, so the timers are
    // destroyed while the handle still refers to one of them.
    h = timers.after(10, [] {});
  }
  EXPECT_FALSE(h.active());
  // These calls have no result to check; the point is that they do not touch the destroyed timers.
  h.cancel();
  h.resume();
}

}  // namespace
