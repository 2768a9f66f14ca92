// The click: the short sound every button, menu entry and panel choice plays when taken.
#pragma once

namespace updraft {

class GameContext;

// Plays the context's `button` sound once; nothing before the sounds are loaded.
void playClick(const GameContext& context);

}  // namespace updraft
