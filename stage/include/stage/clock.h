// The app's virtual clock in milliseconds. Nothing in the platform layer reads the wall clock: the
// main loop (or a test) moves this clock, and timers, transitions, sprites and physics all read it.
// While the loop fires a timer or ends a transition between two frames, now() is that event's exact
// time, so chains of delays add up exactly whatever the frame rate.
#pragma once

namespace stage {

class Clock {
 public:
  double now() const { return now_; }  // milliseconds since the app started
  void set(double t) { now_ = t; }     // main loop only; never moves backwards

 private:
  double now_ = 0;
};

}  // namespace stage
