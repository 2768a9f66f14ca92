#include "sprites/slide.h"

#include <algorithm>
#include <cmath>

namespace updraft {

Slide Slide::legAt(double now, double* into) const {
  Slide leg = *this;
  double t = std::max((held ? heldAt : now) - begin, 0.0);
  if (moving && t >= ms) {
    // Past the leg: the full legs after it, whole ones skipped at once.
    t -= ms;
    leg.begin += ms;
    leg.from = towardR ? right : left;
    leg.towardR = !towardR;
    leg.ms = fullLegMs();
    if (leg.ms > 0 && t >= leg.ms) {
      double whole = std::floor(t / leg.ms);
      t -= whole * leg.ms;
      if (t >= leg.ms) {  // rounding at a leg's very end
        t -= leg.ms;
        whole += 1;
      }
      leg.begin += whole * leg.ms;
      if (std::fmod(whole, 2.0) != 0) {
        leg.from = leg.towardR ? right : left;
        leg.towardR = !leg.towardR;
      }
    }
  }
  if (into) *into = t;
  return leg;
}

Travel travelOf(double laneX, double centreX, double width) {
  double mirrorX = 2 * centreX - laneX;
  double leftEnd = std::min(laneX, mirrorX), rightEnd = std::max(laneX, mirrorX);
  return {leftEnd + width / 2 + 19, rightEnd - width / 2 - 19};
}

double Slide::xAt(double now) const {
  if (!moving) return from;
  double t = 0;
  Slide leg = legAt(now, &t);
  double target = leg.towardR ? right : left;
  if (leg.ms <= 0) return target;
  return leg.from + (target - leg.from) * stage::ease(easing, std::min(t / leg.ms, 1.0));
}

}  // namespace updraft
