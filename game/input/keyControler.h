// The key mapping: which raw key (as the platform names it) is each of the six logical buttons
// "kup", "kdown", "kleft", "kright", "kok", "koption". Kept in "keycontroler.json". check() answers
// the logical key name of a raw key. The key-configuration screen plugs in through setScreen();
// showControl/setUp/remove forward to it.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/buttons.h"

namespace updraft {
class GameContext;
}

// The functions that take a context work on that context's mapping and screen.
namespace updraft::keyControler {

// A logical button: key name ("kup") and its display name ("UP"), in set-up order.
struct LogicalKey {
  std::string key;
  std::string displayName;
};
const std::vector<LogicalKey>& logicalKeys();

// A mapping: logical key name -> raw key name; isPhone only in the default mapping.
struct Mapping {
  std::map<std::string, std::string> keys;
  std::optional<bool> isPhone;
};
// The default mapping: isPhone true, up/down/left/right, kok "center", koption "menu".
Mapping defaultMapping();

// Module load: reads "keycontroler.json" (missing/corrupt/incomplete = no mapping); the set-up is
// not done yet.
void load(GameContext& context);
// True once the first-start key set-up has ended (false before the module loads); never false
// again in the run. The back key works only from then on.
bool setUpDone(GameContext& context);
// Marks the first-start set-up as ended (the play scenes do, as does the set-up itself).
void finishSetUp(GameContext& context);
// Logical key name for a raw key name; "" (false) when none matches or no mapping exists. While the
// default mapping is current, a gamepad's A is also OK and its Start OPTION, and on the desktop
// Enter and Space are also OK, so keyboards and gamepads work before any set-up.
std::string check(GameContext& context, const std::string& rawKeyName);
// Whether a raw key is the back key: `kBackKey`, and a gamepad's B while the default mapping is
// current and the key-configuration screen is closed (there B may be given to a button).
bool isBackKey(GameContext& context, const std::string& rawKeyName);
// The logical button of a raw key name; None when none matches or no mapping exists.
Button button(GameContext& context, const std::string& rawKeyName);
// The "isPhone" value of the current mapping (nullopt = absent).
std::optional<bool> isPhone(GameContext& context);
// Whether a current mapping exists.
bool hasMapping(GameContext& context);
// The current mapping (nullopt when none).
const std::optional<Mapping>& mapping(GameContext& context);
// Makes the mapping current; with `save` also writes "keycontroler.json".
void setMapping(GameContext& context, const Mapping& m, bool save);
// Writes the current mapping to "keycontroler.json" (nothing when none).
void saveMapping(GameContext& context);

struct SetUpOptions {
  std::function<void()> onComplete;
  bool isBegin = false;          // true: the first-start form
  std::function<void()> onBack;  // the back key while the screen is open (empty: swallowed)
};
// First-start set-up: without a mapping opens the screen (first-start form), which calls
// onComplete when it closes; with one marks the set-up done and calls onComplete before returning.
void showControl(GameContext& context, std::function<void()> onComplete = {});
// Opens the key-configuration screen.
void setUp(GameContext& context, const SetUpOptions& options = {});
// Closes the screen if open (no callback, set-up state and mapping unchanged); nothing otherwise.
void remove(GameContext& context);

// The key-configuration screen registers itself here (e.g. from its module's load function).
struct Screen {
  std::function<void(const SetUpOptions&)> open;  // builds and shows the screen
  std::function<void()> remove;                   // closes it silently
  std::function<bool()> isOpen;
};
void setScreen(GameContext& context, Screen screen);
// Whether the screen is open now.
bool screenOpen(GameContext& context);

}  // namespace updraft::keyControler
