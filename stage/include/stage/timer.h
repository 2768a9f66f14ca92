// Delayed and repeating calls on the app's virtual clock. A timer fires after its delay, as many
// times as its repeat count says (0 or less = for ever), each time with the number of the firing.
// Handles go stale safely: cancelling, pausing or resuming a finished timer does nothing.
// Time is exact to the millisecond: a timer fires at its due time even between two frames, and
// whatever its callback starts counts from that time (see Clock in clock.h).
#pragma once
#include <functional>
#include <memory>
#include <vector>

namespace stage {

class Clock;
struct TimerState;  // defined in the implementation

class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::weak_ptr<TimerState> s) : state_(std::move(s)) {}
  void cancel();        // stops it for good; nothing if it already finished
  void pause();         // freezes the time left until the next firing
  void resume();        // goes on with the time left at pause
  bool active() const;  // true while it may still fire (paused counts as active)
  bool paused() const;
  double remaining() const;  // milliseconds to the next firing; 0 when finished
  int count() const;         // how many times it has fired (0 once the timer is gone)
  bool operator==(const TimerHandle& o) const {
    return !state_.owner_before(o.state_) && !o.state_.owner_before(state_);
  }

 private:
  std::weak_ptr<TimerState> state_;
};

class Timers {
 public:
  explicit Timers(Clock& clock);
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Calls fn(count) after delayMs, then every delayMs until it has fired `iterations` times
  // (iterations <= 0: for ever). count starts at 1. A delay below 1 ms counts as 1 ms.
  TimerHandle performWithDelay(double delayMs, std::function<void(int count)> fn, int iterations = 1);
  // One call after delayMs.
  TimerHandle after(double delayMs, std::function<void()> fn);
  void cancelAll();
  size_t activeCount() const;

  // Used by the main loop: the due time of the earliest running timer (infinity when none), and
  // firing every timer due at or before `now` in due order.
  double nextDue() const;
  void fireDue(double now);

 private:
  Clock& clock_;
  std::vector<std::shared_ptr<TimerState>> timers_;
};

}  // namespace stage
