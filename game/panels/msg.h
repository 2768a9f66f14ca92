// The message banner: a full-screen dark overlay (80 %) with one centred line of text in the small
// title font, above all scenes and panels. It swallows every touch while shown. Published as
// the context's showMsg / hideMsg; callers use those.
#pragma once
#include <memory>

#include "shell/context.h"
#include "stage/display.h"

namespace updraft {
class BitmapText;
}

namespace updraft::msg {

// Every function works on the banner of the context it is given.
// Module load: builds the banner (hidden) in the app's root and publishes showMsg/hideMsg.
void load(GameContext& context);
// Stops a running fade, shows the text upper-cased at full opacity; with autoHide fades it to 70 %
// over 1000 ms, then calls completeAuto and the context's hideMsg.
void show(GameContext& context, const MsgOptions& options = {});
// Text to full opacity, empties it and hides the banner (a running fade still ends later).
void hide(GameContext& context);
// Whether the banner is shown now.
bool isShown(GameContext& context);
// The banner's group and its text (tests and screens that look at it).
std::shared_ptr<stage::Group> group(GameContext& context);
std::shared_ptr<BitmapText> text(GameContext& context);

}  // namespace updraft::msg
