// The game's context: everything the scenes, panels and modules of one run share, in one object that
// lives exactly as long as its app. Start-up makes it, hands it to the app (stage::App keeps it as
// its client state) and to every scene the app makes; the app's end destroys it, once the scenes and
// screens are gone. Nothing in the game looks it up: scenes and panels get it when they are made, the
// modules' functions when they are called. The game keeps no mutable state of its own outside it, so
// a test can make as many apps, each with its own context, as it likes.
//
// It holds the visible area, the loaded sounds, the current mode, the background image and the
// loading icon, the modules loaded so far and the server addresses given on the command line. Every
// module keeps its own state as a part of the context (`part<T>()`, a type private to the module):
// the saved data, the key mapping, the back-key lock, the fonts, the panels, the keyboard, so that
// shell/ need not know the types of the layers above it.
//
// Screens: every scene and panel is a screen of the app's screen stack (stage/screen.h). It gets
// keys and sets its back handler on itself; the back key runs the top screen's handler
// (`backHandler()`). Scene convention: create builds the view; show "will" arranges and sets the
// back handler; show "did" starts music and timers; hide "will" clears shared hooks
// (`bg->touchHook`). A scene that was left is destroyed by the scene manager once the change
// is over (start-up turns that on), so every visit builds it afresh.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "stage/app.h"

namespace updraft {

// Raw key name of the back key (the desktop build's: escape).
inline constexpr char kBackKey[] = "escape";
// The game's number at the score server, sent as "appid".
constexpr int GameId = 50003;
// The game's version, shown on the credits page.
inline constexpr char GameVersion[] = "1.1";

// Options of the message banner (msg::show).
struct MsgOptions {
  std::string text;                    // shown upper-cased; empty when absent
  bool autoHide = false;               // true: fade the text to 70 % over 1000 ms, then hide
  std::function<void()> completeAuto;  // called when the auto-hide fade ends, before hiding
};

// The background image behind all scenes. Every touch on it is handed to `touchHook` when set.
class BackgroundImage : public stage::Image {
 public:
  using stage::Image::Image;
  std::function<void(const stage::TouchEvent&)> touchHook;  // set by play scenes, cleared on hide
};

// Made shared (start-up's make_shared): a listener the app keeps after its context went holds a
// weak_from_this() and does nothing once the context is gone.
class GameContext : public std::enable_shared_from_this<GameContext> {
 public:
  explicit GameContext(stage::App& app);
  // Destroys the parts in the reverse order of their making.
  ~GameContext();
  GameContext(const GameContext&) = delete;
  GameContext& operator=(const GameContext&) = delete;

  stage::App& app() const { return app_; }

  double deviceWidth = 1920, deviceHeight = 1080;  // visible area size, content units
  double screenOriginX = 0, screenOriginY = 0;     // visible area's top-left (content coordinates)
  double centerX = 960;                            // horizontal centre of the content area
  double centerY = 540;                            // vertical centre of the content area
  std::map<std::string, stage::Sound> audio;       // loaded sounds by key ("jump", "bg1", ...)
  int mode = 1;                                    // 1 classic, 2 speed, 3 time
  std::string estAudio = "mp3";                    // extension of most sound files
  std::function<void(const MsgOptions&)> showMsg;  // shows the message banner (set once it exists)
  std::function<void()> hideMsg;                   // hides the message banner
  std::shared_ptr<BackgroundImage> bg;             // background image (load scene)
  std::shared_ptr<stage::Sprite> iconLoad;         // loading icon, transparent until used
  // Makes the player sprite in look 1 or 2: set by the `character` module when it loads, so that
  // the loading scene shows the same sprite without knowing the layer that draws it.
  std::function<std::shared_ptr<stage::Sprite>(int look)> newPlayerSprite;
  std::vector<std::string> loadedModules;  // modules loaded so far, in load order
  double lastLoadMicros = 0;               // wall time of the last loading step
  std::string scoreServerUrl;              // score server given on the command line ("": the build's)
  std::string probeHost;                   // connectivity probe's target ("": the build's)
  int probePort = 0;

  // The back handler in force: the top screen's; empty = the back key is left to the platform.
  std::function<void()> backHandler() const;
  // Calls showMsg / hideMsg when the banner is loaded (safe before that).
  void message(const MsgOptions& o) const;
  void unmessage() const;
  // Background music: stops channel 1 and plays the sound `key` of `audio` there, looping for ever,
  // marked as music so the sound gate decides whether it is heard. An unknown key only stops.
  void playMusic(const std::string& key) const;

  // The part of type T, made on first use (from this context when T takes one, so that a panel
  // holds the context it was made with): the state a module keeps for this run. T's destructor
  // undoes whatever the part put into the app (listeners, hooks, display objects).
  template <class T>
  T& part() {
    const std::type_index type(typeid(T));
    for (auto& p : parts_)
      if (p.type == type) return *static_cast<T*>(p.object.get());
    std::shared_ptr<T> made;
    if constexpr (std::is_constructible_v<T, GameContext&>) made = std::make_shared<T>(*this);
    else made = std::make_shared<T>();
    parts_.push_back({type, std::shared_ptr<void>(std::move(made))});
    return *static_cast<T*>(parts_.back().object.get());
  }

 private:
  struct Part {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  stage::App& app_;
  std::vector<Part> parts_;
};

}  // namespace updraft
