// A block's slide as data: the block goes to and fro between two turning points, each leg eased,
// legs of the full travel taking `time` ms for 800 units. The record holds the leg the block is on
// (where it began, which way it goes, the slide times it began and ends), so where the block stands
// is a pure function of the slide time: each frame the owner asks where a block it shows stands now,
// and a block nobody shows is simply not evaluated (it costs its few dozen bytes and nothing per
// frame). Legs follow each other without a gap: the next one begins when the last one ends.
#pragma once
#include "stage/easing.h"

namespace updraft {

struct Slide {
  float left = 0, right = 0;  // turning points of the block's centre x
  float time = 3000;          // ms for 800 units of travel
  stage::Ease easing = stage::Ease::Linear;
  bool moving = false;   // false: the block stands at `from`
  bool towardR = false;  // the leg goes to `right`
  bool held = false;     // the leg is held where it stood at `heldAt` (slide time)
  double from = 0;       // x where the leg began
  double begin = 0;      // slide time at which the leg began ...
  double end = 0;        // ... and at which it ends
  double heldAt = 0;

  // Starts the endless to and fro at slide time `now` from x, the first leg to the right turning
  // point or to the left one.
  void start(double x, bool towardRight, double now);
  // Makes the leg running at slide time `now` the record's leg (legs long past skipped by whole
  // pairs). A held leg stays.
  void advanceTo(double now);
  // The block's x at slide time `now` (on a copy; the record is unchanged).
  double xAt(double now) const;
  // The same, moving the record on to the leg running at `now` first (cheap frame after frame).
  double place(double now);
  // Holds the leg where it stands, and lets it run on from there: the leg ends as much later as it
  // was held.
  void hold(double now);
  void release(double now);
  double target() const { return towardR ? right : left; }
  // Milliseconds of the running leg.
  double legMs() const { return end - begin; }

 private:
  void nextLeg();
  double xOnLeg(double now) const;  // x on the record's leg, which runs at `now`
};

// The turning points of a block `width` wide on the platform from end point x `laneX` to its mirror
// about `centreX`: the block's centre keeps clear of the end circles by 19 units.
struct Travel {
  double left = 0, right = 0;
};
Travel travelOf(double laneX, double centreX, double width);

}  // namespace updraft
