#include "sprites/slide.h"

#include <algorithm>
#include <cmath>

namespace updraft {

namespace {
// Legs further behind than this many are skipped by whole pairs (a block built again long after).
constexpr double kLegsWalkedOneByOne = 8;
}  // namespace

void Slide::start(double x, bool towardRight, double now) {
  moving = true;
  held = false;
  towardR = towardRight;
  from = x;
  begin = now;
  end = begin + std::max(0.0, time * std::fabs(from - target()) / 800.0);
}

void Slide::nextLeg() {
  from = target();
  towardR = !towardR;
  begin = end;
  end = begin + std::max(0.0, time * std::fabs(from - target()) / 800.0);
}

void Slide::advanceTo(double now) {
  if (!moving || held || now < end) return;
  nextLeg();
  double full = legMs();
  if (!(full > 0)) {  // no travel between the turning points: the block stands at one
    moving = false;
    from = target();
    return;
  }
  if (now - end > kLegsWalkedOneByOne * full) {
    // Two legs bring the block back to where the record's leg begins: skip whole pairs.
    double pairs = std::floor((now - end) / (2 * full)) - 1;
    begin += pairs * 2 * full;
    end = begin + full;
  }
  while (now >= end) nextLeg();
}

double Slide::xOnLeg(double now) const {
  if (!moving) return from;
  double t = held ? heldAt : now;
  double progress = end <= begin ? (t >= begin ? 1 : 0) : std::clamp((t - begin) / (end - begin), 0.0, 1.0);
  if (progress >= 1) return target();
  return from + (target() - from) * stage::ease(easing, progress);
}

double Slide::xAt(double now) const {
  Slide leg = *this;
  leg.advanceTo(now);
  return leg.xOnLeg(now);
}

double Slide::place(double now) {
  advanceTo(now);
  return xOnLeg(now);
}

void Slide::hold(double now) {
  if (!moving || held) return;
  advanceTo(now);
  held = true;
  heldAt = now;
}

void Slide::release(double now) {
  if (!held) return;
  held = false;
  double span = std::max(0.0, now - heldAt);
  begin += span;
  end += span;
}

Travel travelOf(double laneX, double centreX, double width) {
  double mirrorX = 2 * centreX - laneX;
  double leftEnd = std::min(laneX, mirrorX), rightEnd = std::max(laneX, mirrorX);
  return {leftEnd + width / 2 + 19, rightEnd - width / 2 - 19};
}

}  // namespace updraft
