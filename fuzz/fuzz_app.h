// The one headless app of a game fuzz target: software renderer, dummy audio, the repository's
// assets, its documents kept in memory, and a game context as start-up would give it.
#pragma once
#include <string>

#include "shell/context.h"
#include "stage/app.h"

namespace fuzzapp {
// Makes the app (and its game context) on first use.
stage::App& app();
// Gives the app a new game context: the former one goes, and with it everything the game's modules
// kept (loaded saved files, key mapping, fonts), so a run starts as a new start of the game does.
updraft::GameContext& freshContext();
// The app's game context now.
updraft::GameContext& game();
// Puts a document in the app's storage whole, as a file the game finds at start.
void writeDoc(const std::string& name, const std::string& bytes);
}  // namespace fuzzapp
