// Easing curves as a table of pure functions: one "in" curve per family, and the out, in-out and
// out-in forms derived from it (out(t) = 1 - in(1 - t), in-out runs in then out over halves, out-in
// runs out then in).
#include "stage/easing.h"

#include <algorithm>
#include <cmath>

namespace stage {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBack = 1.70158;

double inLinear(double t) { return t; }
double inQuad(double t) { return t * t; }
double inCubic(double t) { return t * t * t; }
double inQuart(double t) { return t * t * t * t; }
double inQuint(double t) { return t * t * t * t * t; }
double inSine(double t) { return 1 - std::cos(t * kPi / 2); }
double inExpo(double t) { return t <= 0 ? 0 : std::pow(2.0, 10 * t - 10); }
double inCirc(double t) { return 1 - std::sqrt(std::max(0.0, 1 - t * t)); }
double inBack(double t) { return t * t * ((kBack + 1) * t - kBack); }
double inElastic(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return -std::pow(2.0, 10 * t - 10) * std::sin((10 * t - 10.75) * (2 * kPi / 3));
}
double outBounceCurve(double t) {
  const double n1 = 7.5625, d1 = 2.75;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5 / d1;
    return n1 * t * t + 0.75;
  }
  if (t < 2.5 / d1) {
    t -= 2.25 / d1;
    return n1 * t * t + 0.9375;
  }
  t -= 2.625 / d1;
  return n1 * t * t + 0.984375;
}
double inBounce(double t) { return 1 - outBounceCurve(1 - t); }

using Curve = double (*)(double);
// One "in" curve per family, in the order of the enum (after Linear).
constexpr Curve kFamilies[] = {inQuad, inCubic, inQuart, inQuint, inSine, inExpo, inCirc, inBack, inElastic, inBounce};
const char* const kFamilyNames[] = {"Quad", "Cubic", "Quart", "Quint",   "Sine",
                                    "Expo", "Circ",  "Back",  "Elastic", "Bounce"};
constexpr int kFamilyCount = sizeof(kFamilies) / sizeof(kFamilies[0]);

double outOf(Curve in, double t) { return 1 - in(1 - t); }
double inOutOf(Curve in, double t) { return t < 0.5 ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; }
double outInOf(Curve in, double t) { return t < 0.5 ? outOf(in, 2 * t) / 2 : 0.5 + in(2 * t - 1) / 2; }

}  // namespace

double ease(Ease curve, double t) {
  if (!(t > 0)) return 0;  // also NaN
  if (t >= 1) return 1;
  int index = static_cast<int>(curve);
  if (index <= 0) return inLinear(t);
  int family = (index - 1) / 4, form = (index - 1) % 4;
  if (family >= kFamilyCount) return t;
  Curve in = kFamilies[family];
  switch (form) {
    case 0: return in(t);
    case 1: return outOf(in, t);
    case 2: return inOutOf(in, t);
    default: return outInOf(in, t);
  }
}

std::string easeName(Ease curve) {
  int index = static_cast<int>(curve);
  if (index <= 0) return "linear";
  int family = (index - 1) / 4, form = (index - 1) % 4;
  if (family >= kFamilyCount) return "linear";
  static const char* const forms[] = {"in", "out", "inOut", "outIn"};
  return std::string(forms[form]) + kFamilyNames[family];
}

}  // namespace stage
