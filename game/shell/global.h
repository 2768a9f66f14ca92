// The shared state of the whole run: the visible area, the loaded sounds, the
// current mode, the back handler, the banner entries, the background image and the loading icon,
// plus the identity constants. One record, `global`, read and written by every module; start-up
// (startup.h) fills it afresh for each app.
//
// Screens: every scene and panel is a screen of the app's screen stack (stage/screen.h). It gets
// keys and sets its back handler on itself; the back key runs the top screen's handler
// (`backHandler()`). Scene convention: create builds the view; show "will" arranges and sets the
// back handler; show "did" starts music and timers; hide "will" clears shared hooks
// (`global.bg->touchHook`); hide "did" calls `global.removeLeftScene()`.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stage/app.h"

namespace updraft {

// Raw key name of the back key: "back", or "escape" in the desktop build (set by start-up).
extern std::string exitkey;
// The game's number at the score server, sent as "appid".
constexpr int GameId = 50003;
// The game's version, shown on the credits page.
extern const std::string GameVersion;  // "1.1"

// Options of the message banner (showMsg of global).
struct MsgOptions {
  std::string text;                   // shown upper-cased; empty when absent
  bool autoHide = false;              // true: fade the text to 70 % over 1000 ms, then hide
  std::function<void()> completeAuto;  // called when the auto-hide fade ends, before hiding
};

// The background image behind all scenes. Every touch on it is handed to `touchHook` when set.
class BackgroundImage : public stage::Image {
 public:
  using stage::Image::Image;
  std::function<void(const stage::TouchEvent&)> touchHook;  // set by play scenes, cleared on hide
};

struct Global {
  double deviceWidth = 1920, deviceHeight = 1080;  // visible area size, content units
  double screenOriginX = 0, screenOriginY = 0;     // visible area's top-left (content coordinates)
  double centerX = 960;                            // horizontal centre of the content area
  double centerY = 540;                            // vertical centre of the content area
  std::map<std::string, stage::Sound> audio;       // loaded sounds by key ("jump", "bg1", ...)
  int mode = 1;                                    // 1 classic, 2 speed, 3 time
  std::string estAudio = "mp3";                    // extension of most sound files
  std::function<void(const MsgOptions&)> showMsg;  // shows the message banner
  std::function<void()> hideMsg;                   // hides the message banner
  std::shared_ptr<BackgroundImage> bg;             // background image (load scene)
  std::shared_ptr<stage::Sprite> iconLoad;         // loading icon, transparent until used

  // Scene hide "did": a 10 ms timer that removes the scene that was just left.
  void removeLeftScene();
  // The back handler in force: the top screen's; empty = the back key is left to the platform.
  std::function<void()> backHandler() const;
  // Calls showMsg / hideMsg when the banner is loaded (safe before that).
  void message(const MsgOptions& o) const;
  void unmessage() const;
  // Background music: stops channel 1 and plays the sound `key` of `audio` there, looping for ever,
  // marked as music so the sound gate decides whether it is heard. An unknown key only stops.
  void playMusic(const std::string& key) const;
};

extern Global global;

// Resets `global` to the values of a fresh run (start-up calls it).
void resetGlobal();

}  // namespace updraft
