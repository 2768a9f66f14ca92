// What differs between the three modes of the play scene, in one record chosen by `mode` of
// `global`: classic (a missed jump ends the run), speed (a 20-second clock from the first jump,
// faster platforms, a missed jump returns the player to its platform) and time (speed mode plus
// clock pickups worth 5 seconds, no tick limit, shorter low platforms).
#pragma once
#include <string>

namespace updraft {

struct ModeRules {
  int mode = 1;
  std::string title;     // game-over panel title: "CLASSIC MODE", "SPEED MODE", "TIME MODE"
  int travelMin = 4200;  // a platform's travel time (ms per 800 units), drawn from min..max
  int travelMax = 4500;
  int lane4Min = 500;  // end point x of single platforms below level 14
  int lane4Max = 620;
  bool timed = false;     // countdown from the first jump; a missed jump returns; time out ends
  int startTenths = 200;  // time of a run, tenths of a second
  int tickLimit = 200;    // ticks of one countdown (0: no limit)
  bool clocks = false;    // clock pickups hang over level 1 and every third level
};

// The rules of mode 1, 2 or 3 (anything else counts as 1).
inline const ModeRules& modeRules(int mode) {
  static const ModeRules classic{1, "CLASSIC MODE", 4200, 4500, 500, 620, false, 200, 200, false};
  static const ModeRules speed{2, "SPEED MODE", 3500, 3800, 500, 620, true, 200, 200, false};
  static const ModeRules time{3, "TIME MODE", 3500, 3800, 640, 720, true, 200, 0, true};
  switch (mode) {
    case 2: return speed;
    case 3: return time;
    default: return classic;
  }
}

}  // namespace updraft
