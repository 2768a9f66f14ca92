// The key-configuration screen: the player gives a raw key of a remote, gamepad or keyboard to each
// of the six logical buttons in the order up, down, left, right, OK, option, and confirms with the new
// OK key (saved to "keycontroler.json") or starts over with the new OPTION key. Two forms: the
// first-start form, whose bottom button "PLAY NOW" takes the default mapping, and the ordinary form,
// whose "SKIP" leaves without saving. Not a scene: it is built when opened, drawn above everything
// that exists then, and destroyed when it closes. It plugs into keyControler (setUp / showControl /
// remove) from its module's load function.
#pragma once
#include <memory>
#include <string>

#include "input/keyControler.h"
#include "stage/display.h"
#include "text/libBmf.h"

namespace updraft::keyConfig {

// Opens the screen (closing silently any one still open). isBegin true gives the first-start form.
// Every function works on the screen of the context it is given.
void open(GameContext& context, const keyControler::SetUpOptions& options);
// Closes the screen without a callback; skip and the current mapping stay as they are.
void remove(GameContext& context);
// Whether the screen is open now.
bool isOpen(GameContext& context);

// The step: 0 before the first key, 1..6 the button asked for, 7 when all six are given.
int step(GameContext& context);
// Whether the configuration / confirmation listener is installed now.
bool configListening(GameContext& context);
bool confirmListening(GameContext& context);
// The screen's parts (null while closed), for tests and screenshots.
stage::GroupPtr group(GameContext& context);
TextPtr helpText(GameContext& context);
TextPtr keyText(GameContext& context);
TextPtr bottomButton(GameContext& context);  // "PLAY NOW" or "SKIP"

// Module load: registers the screen with keyControler.
void load(GameContext& context);

}  // namespace updraft::keyConfig
