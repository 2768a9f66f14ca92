// Start-up of a run, in order: the game's context (handed to the app), the physics world (zero
// gravity, paused), the visible area, system bars, screen sleep off, the back-key listener, identity
// values, the ads module, every registered scene, then the `load` scene. The context, and with it
// everything the modules hold, goes with the app.
#pragma once

namespace stage {
class App;
}

namespace updraft {

class GameContext;

// Runs the start-up on `app`: makes the game's context, hands it to the app and to every scene,
// and goes to the `load` scene. Answers the context (the app owns it).
GameContext& startUp(stage::App& app);

}  // namespace updraft
