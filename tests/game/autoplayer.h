// A good player for tests and benchmarks (not part of the game): it jumps when the block of the next
// level will be under the player as it comes down. It simulates the jump's path frame by frame
// (rise, dead time, fall, wind drift) against the predicted path of every next-level block and
// presses only when a touch that begins while falling lies within the landing tolerance.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>

#include "play/play.h"
#include "stage/app.h"
#include "stage/easing.h"

namespace updraft::test {

class AutoPlayer {
 public:
  static constexpr double kFrameMs = 1000.0 / 60;

  explicit AutoPlayer(PlayScene& scene) : s_(scene) {}

  // Whether a press now would land on the next level.
  bool wouldLand() const {
    const Player& p = *s_.parts().player;
    if (!s_.run().canJump()) return false;
    double px0 = p.x, py0 = p.y;
    for (const auto& a : s_.anchorsOf(s_.run().level() + 1)) {
      const Block& b = *a->block;
      double by = a->y + b.y, hw = b.width() / 2, hh = b.height() / 2;
      bool touching = false;
      for (int k = 1; k <= 60; ++k) {
        double t = k * kFrameMs;
        double px = px0 + 0.4 * s_.run().wind() * stage::ease(stage::Ease::InOutCubic, std::min(t / 740, 1.0));
        double py = py0 + yOffset(t);
        double bx = a->predictX(t);
        double dx = std::max(std::fabs(px - bx) - hw, 0.0), dy = std::max(std::fabs(py - by) - hh, 0.0);
        bool now = dx * dx + dy * dy < 28 * 28;                    // a little inside the 30-unit circle, for safety
        if (now && !touching && t > 400) return py < by + 38 - 8;  // a touch while falling decides
        touching = now;
      }
    }
    return false;
  }

  // Plays frame by frame (pressing `key` when a press would land) until `done` holds or maxMs of
  // virtual time passed. Answers whether `done` held.
  bool playUntil(const std::function<bool()>& done, double maxMs, const std::function<void()>& press) {
    auto& app = stage::app();
    double end = app.now() + maxMs;
    while (app.now() < end) {
      if (done()) return true;
      if (s_.run().inPlay() && wouldLand()) press();
      app.advance(kFrameMs);
    }
    return done();
  }

  // Climbs until the score reaches `score`.
  bool climbTo(int score, double maxMs, const std::function<void()>& press) {
    return playUntil([&] { return s_.run().score() >= score; }, maxMs, press);
  }

 private:
  // The player's height change t ms after a press: rise 370 in 370 ms, 20 ms at the top, then down.
  static double yOffset(double t) {
    if (t <= 370) return -370 * stage::ease(stage::Ease::OutQuad, t / 370);
    if (t <= 390) return -370;
    return -370 + 720 * stage::ease(stage::Ease::InQuad, std::min((t - 390) / 612, 1.0));
  }

  PlayScene& s_;
};

}  // namespace updraft::test
