// The click: the short sound every button, menu entry and panel choice plays when taken.
#pragma once

namespace updraft {

// Plays the `button` sound once; nothing before the sounds are loaded or without an app.
void playClick();

}  // namespace updraft
