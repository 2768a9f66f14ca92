// A block's slide as data: the block goes to and fro between two turning points, each leg eased,
// legs of the full travel taking `time` ms for 800 units. The record holds the leg the block was on
// (its start x, direction, duration and the slide time it began), so where the block stands at any
// later slide time is worked out at once, whole legs skipped together. A block that nobody looks at
// is simply not evaluated: it costs its few dozen bytes and nothing per frame.
#pragma once
#include "stage/easing.h"

namespace updraft {

struct Slide {
  float left = 0, right = 0;  // turning points of the block's centre x
  float time = 3000;          // ms for 800 units of travel
  stage::Ease easing = stage::Ease::Linear;
  bool moving = false;    // false: the block stands at `from`
  bool towardR = false;   // the leg goes to `right`
  bool held = false;      // the leg was paused on its own at `heldAt` (slide time)
  double from = 0;        // x where the leg began
  double ms = 0;          // the leg's duration
  double begin = 0;       // slide time at which the leg began
  double heldAt = 0;

  // The leg running at slide time `now` (this one or a later full leg), with `into` set to the
  // milliseconds of it already run.
  Slide legAt(double now, double* into) const;
  // The block's x at slide time `now`.
  double xAt(double now) const;
  // Milliseconds of a full leg.
  double fullLegMs() const { return time * (right - left) / 800.0; }
};

// The turning points of a block `width` wide on the platform from end point x `laneX` to its mirror
// about `centreX`: the block's centre keeps clear of the end circles by 19 units.
struct Travel {
  double left = 0, right = 0;
};
Travel travelOf(double laneX, double centreX, double width);

}  // namespace updraft
