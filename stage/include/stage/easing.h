// Easing curves as pure functions of progress: each maps t in 0..1 to the eased share of the change
// (0 at t = 0, 1 at t = 1; back and elastic overshoot in between). Families: linear, quad, cubic,
// quart, quint, sine, expo, circ, back, elastic, bounce; each with in, out, in-out and out-in forms.
#pragma once
#include <string>

namespace stage {

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  OutInQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  OutInCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  OutInQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  OutInQuint,
  InSine,
  OutSine,
  InOutSine,
  OutInSine,
  InExpo,
  OutExpo,
  InOutExpo,
  OutInExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  OutInCirc,
  InBack,
  OutBack,
  InOutBack,
  OutInBack,
  InElastic,
  OutElastic,
  InOutElastic,
  OutInElastic,
  InBounce,
  OutBounce,
  InOutBounce,
  OutInBounce,
};

// Eased share of the change at progress t (clamped to 0..1).
double ease(Ease curve, double t);

// Lower camel case name of a curve ("linear", "inOutQuad", ...), for logs and tests.
std::string easeName(Ease curve);

}  // namespace stage
