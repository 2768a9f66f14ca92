// The module object `upload`: submits the score of a finished run under the saved player name for
// the current mode. It shows "Please wait..." in the message banner while the request runs; when an
// answer arrives (any status) it hides the banner and calls onComplete; when none arrives it shows
// "Not connected" (auto-hiding) and calls onFail at once. Exactly one callback runs, exactly once.
// It keeps no state between calls.
#pragma once
#include <functional>

namespace updraft {
class GameContext;
}

namespace updraft::upload {

// Callbacks of UPLOAD; an empty one counts as absent.
struct Options {
  std::function<void()> onComplete;  // after the server answered
  std::function<void()> onFail;      // after the request failed (no answer)
};

// Module load (nothing to build; registered so the load order is visible).
void load(GameContext& context);
// Sends `score` for the context's mode under its saved player name; reports through one callback.
void UPLOAD(GameContext& context, int score, const Options& options = {});

}  // namespace updraft::upload
