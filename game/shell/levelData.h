// Saved data: the sound and music settings and the best result of each mode ("setting.json") and
// the player's name ("user.json"), held in memory and written whole after every change. Also the
// sound gate around the platform's play operation: effects play only with sound on, background
// music (PlayOptions::isBg) only with sound and music on (the music rule once the load scene has
// installed it).
#pragma once
#include <string>

namespace updraft {
class GameContext;
}

// Every function works on the saved data of the context it is given.
namespace updraft::levelData {

// Module load: reads both files (missing/corrupt -> defaults written; missing or wrong-typed keys
// -> repaired to their default and the file rewritten) and installs the sound rule of the gate.
void load(GameContext& context);
// Whether load() ran in this app.
bool loaded(GameContext& context);
// Best result of a mode (1..3; other values count as 1).
int getBest(GameContext& context, int mode = 1);
// Stores value as the mode's best if greater; writes "setting.json" in every case.
void setBest(GameContext& context, int value, int mode = 1);
bool getSound(GameContext& context);
// Stores the sound setting and writes "setting.json" (does not start or stop any sound).
void setSound(GameContext& context, bool on);
bool getMusic(GameContext& context);
// Stores the music setting and writes "setting.json" (does not start or stop any sound).
void setMusic(GameContext& context, bool on);
std::string getName(GameContext& context);
// Stores the trimmed name and writes "user.json".
void setName(GameContext& context, const std::string& name);
// Second step of the sound gate: from now on isBg sounds need music on too (load scene).
void installMusicRule(GameContext& context);
bool musicRuleInstalled(GameContext& context);

}  // namespace updraft::levelData
