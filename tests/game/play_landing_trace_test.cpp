// The same seed gives the same climb on every CPU: a good player climbs in each mode from random
// seed 1, and every landing (score, the player's place, the virtual time) is written with every bit
// of its floating-point value. With UPDRAFT_LANDING_TRACE set to a file path the trace is written
// there; scripts/cross compares the trace of the build machine with the one of the target CPU.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "play_fixture.h"

namespace updraft::test {
namespace {

class LandingTrace : public PlayTest {};

TEST_F(LandingTrace, AFixedSeedGivesOneClimbPerMode) {
  std::ostringstream trace;
  trace << std::hexfloat;
  for (int mode : {1, 2, 3}) {
    PlayScene& scene = enter(mode);
    AutoPlayer bot(scene);
    int lastScore = scene.run().score();
    int landings = 0;
    // Classic: a fixed climb; speed and time: until their clock ends the run.
    auto done = [&] {
      int now = scene.run().score();
      if (now != lastScore) {
        trace << "mode " << mode << " score " << now << " x " << player().x << " y " << player().y << " t "
              << app().now() << "\n";
        lastScore = now;
        ++landings;
      }
      return mode == 1 ? now >= 60 : scene.run().state() == RunState::GameOver;
    };
    ASSERT_TRUE(bot.playUntil(done, 600000, okPress())) << "mode " << mode << " score " << lastScore;
    EXPECT_GT(landings, 5) << "mode " << mode;
    trace << "mode " << mode << " ends at score " << scene.run().score() << "\n";
    app().scenes().gotoScene("menu");
    advance(1000);
  }
  if (const char* path = std::getenv("UPDRAFT_LANDING_TRACE")) {
    std::ofstream out(path);
    out << trace.str();
    ASSERT_TRUE(out.good()) << path;
  }
}

}  // namespace
}  // namespace updraft::test
