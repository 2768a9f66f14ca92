// Start-up of a run, in order: the physics world (zero gravity, paused), `global`, `exitkey`,
// system bars, screen sleep off, the back-key listener, identity values, the ads module, every
// registered scene, then the `load` scene. shutDown undoes what modules hold before the app goes.
#pragma once

namespace updraft {

// Runs the start-up on the app now running (stage::app()) and goes to the `load` scene.
void startUp();
// Unloads every module, removes the back-key listener and resets `global` (before ~App).
void shutDown();

}  // namespace updraft
