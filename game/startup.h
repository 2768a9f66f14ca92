// Start-up of a run, in order: the game's context (handed to the app), the physics world (zero
// gravity, paused), the visible area, system bars, screen sleep off, the back-key listener, identity
// values, the ads module, every registered scene, then the `load` scene. The context, and with it
// everything the modules hold, goes with the app.
#pragma once

namespace updraft {

// Runs the start-up on the app now running (stage::app()) and goes to the `load` scene.
void startUp();

}  // namespace updraft
