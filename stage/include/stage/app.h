// The app: the fixed-step main loop (60 steps a second) and the services every game module uses.
// Two backends: windowed (an SDL window with an accelerated renderer; the 1920 x 1080 content area
// is letterboxed uniformly into any window size and the strips belong to the visible area;
// resizable; F11 or Alt+Enter toggles fullscreen; closing the window ends the game) and headless (a
// software renderer on an offscreen surface, SDL's dummy audio driver, a virtual clock that only the
// caller advances, injected keys and touches, PNG screenshots). One app exists at a time; app()
// reaches it from anywhere.
//
// Keys go to the screen stack's top screen (screen.h, the first key listener), then to every other
// key listener; the stack's pushes and pops wait until the event, timer or step being delivered has
// ended.
//
// One step of the loop at frame time T: input events are delivered; timers and tween ends due up to
// T fire in time order, each at its exact time; tweens write their values for T; sprites advance;
// welded objects are placed; the physics world steps and delivers collisions; HTTP answers, probe
// answers, audio completions, the outcomes of files written in the background and ads events are
// delivered; the frame is drawn (windowed; headless only on demand).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "stage/ads.h"
#include "stage/audio.h"
#include "stage/clock.h"
#include "stage/device.h"
#include "stage/display.h"
#include "stage/http.h"
#include "stage/input.h"
#include "stage/physics.h"
#include "stage/random.h"
#include "stage/scene.h"
#include "stage/screen.h"
#include "stage/storage.h"
#include "stage/timer.h"
#include "stage/transition.h"

namespace stage {

// The wall clock that paces the windowed loop: the time now and a sleep. Empty: the system's steady
// clock and SDL's delay. A test gives its own, so the pacing can be checked whatever the machine's load.
struct LoopClock {
  std::function<double()> nowMs;        // milliseconds since any fixed moment
  std::function<void(double)> sleepMs;  // waits about that long
};

struct AppConfig {
  bool headless = false;
  std::string title;  // the window's title: the game's name
  double contentWidth = 1920, contentHeight = 1080;
  int windowWidth = 1280, windowHeight = 720;  // headless: the offscreen surface's size
  std::string assetRoot;                       // folder that holds image/, audio/, script/; "" = find it (assets.h)
  std::string documentDir;                     // "" = the pref path of docOrg/docApp
  // Set: the documents are kept there, in memory, and no document folder is made or read.
  std::shared_ptr<MemoryFiles> documentsInMemory;
  // Organisation and app name of the document directory; docApp is also the name of the folder
  // under share/ that holds the installed assets.
  std::string docOrg, docApp;
  uint64_t seed = 0;  // 0 = seeded from the wall clock at start (windowed); headless: 1
  bool openAudio = true;
  bool fullscreen = false;  // start fullscreen (windowed: setFullscreen once the window exists)
  std::string windowIcon;   // PNG under the asset root that the desktop shows for the window; "" = none
  LoopClock loopClock;
};

// The visible area in content coordinates: the content area plus the letterbox strips.
struct VisibleArea {
  double originX = 0, originY = 0;  // top-left corner (negative when strips lie left/above)
  double width = 1920, height = 1080;
};

struct SystemEvent {
  std::string type;  // "applicationSuspend", "applicationResume", "focusLost", "focusGained",
                     // "applicationExit", "resize" (the window's size changed: visibleArea() is new),
                     // "fullscreen" (the window went fullscreen or back: fullscreen() says which).
                     // After "applicationSuspend" and "applicationExit" have been delivered, the
                     // files written in the background meanwhile are on disk.
};
using SystemListener = std::function<void(const SystemEvent&)>;

class Renderer;

class App {
 public:
  explicit App(const AppConfig& config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Windowed: runs until quit (pumpOnce until it answers false, then "applicationExit"); answers the
  // exit code. Headless apps are driven by advance().
  int run();
  // One pass of the loop. Windowed: delivers SDL's pending events, runs the fixed steps that the wall
  // clock has made due (at most 4), draws the frame when a step ran or the window needs one, and
  // sleeps until the next step is due (at most one step's time), so the loop never spins. Headless:
  // advance() by one step. Answers false once the app is quitting. For tests and embedders that
  // drive the window themselves.
  bool pumpOnce();
  // Advances the virtual clock by ms, running as many fixed steps as fit (plus a last partial one
  // so that timers due by now + ms have fired). Headless and tests.
  void advance(double ms);
  // Runs fixed steps until pred() holds or realTimeoutMs of wall time passed (for HTTP in tests);
  // answers pred(). The wall-time limit only ends a test that hangs: it is long, because a loaded
  // machine or an emulated CPU can take seconds for what takes milliseconds here.
  bool runUntil(const std::function<bool()>& pred, double realTimeoutMs = 120000, double stepMs = 1000.0 / 60);
  // The same, but the virtual clock stands still while an HTTP request or a probe is running: each
  // answer is delivered at the first step after it was asked for, however fast the machine, so
  // what the app shows when pred() first holds is the same on every run. Only for peers that
  // answer: one that never does holds the clock until realTimeoutMs.
  bool runUntilAnswered(const std::function<bool()>& pred, double realTimeoutMs = 120000, double stepMs = 1000.0 / 60);
  void quit();
  bool quitting() const;
  // Whether the window is fullscreen (headless: the last state asked for).
  bool fullscreen() const;
  // Puts the window into fullscreen, with or without a window manager, or back to its former place
  // and size (F11 and Alt+Enter toggle it). A change sends the system event "fullscreen".
  void setFullscreen(bool on);

  double now() const { return clock_.now(); }
  Clock& clock() { return clock_; }
  const AppConfig& config() const { return config_; }
  double contentWidth() const { return config_.contentWidth; }
  double contentHeight() const { return config_.contentHeight; }
  VisibleArea visibleArea() const;
  bool headless() const { return config_.headless; }

  Group& stage() { return *root_; }  // the root group; scenes' layer is its first child
  const GroupPtr& stagePtr() const { return root_; }
  Timers& timers() { return *timers_; }
  Transitions& transitions() { return *transitions_; }
  SceneManager& scenes() { return *scenes_; }
  ScreenStack& screens() { return *screens_; }
  Input& input() { return input_; }
  Audio& audio() { return *audio_; }
  Physics& physics() { return *physics_; }
  Storage& storage() { return *storage_; }
  Http& http() { return *http_; }
  Probes& probes() { return *probes_; }
  Device& device() { return device_; }
  Ads& ads() { return ads_; }
  Random& rng() { return rng_; }
  Renderer& renderer() { return *renderer_; }
  const std::string& assetRoot() const { return assetRoot_; }
  std::string assetPath(const std::string& relative) const;  // assetRoot + "/" + relative

  // What the program built on this app keeps for as long as the app runs (a game its shared
  // state), so that it needs no global of its own. Replacing it destroys the former one; ~App
  // destroys it once the scenes and screens are gone, while every service still works.
  void setClientState(std::shared_ptr<void> state);
  template <class T>
  T* clientState() const {
    return static_cast<T*>(clientState_.get());
  }

  // Events. Injected events are delivered at once (tests and the SDL backend use the same path).
  bool injectKey(const std::string& phase, const std::string& keyName, const std::string& device = "keyboard");
  // A gamepad axis moved (value -1..1); the left stick also gives direction keys (input.h).
  void injectAxis(int pad, const std::string& axis, double value);
  void injectTouch(TouchPhase phase, double x, double y, int id = 0);  // content coordinates
  void tap(double x, double y);  // a began and an ended touch at one point, plus the tap event
  void addSystemListener(SystemListener l);
  // Gives the window (headless: the offscreen surface) a new size in pixels; the "resize" event
  // follows (windowed: once the window system has applied it).
  void resizeWindow(int width, int height);
  void dispatchSystem(const SystemEvent& e);
  // Touch focus: every later phase of touch `id` goes to obj (null: normal hit testing again).
  void setFocus(DisplayObject* obj, int id = 0);
  DisplayObject* focus(int id = 0) const;

  // Draws the current frame and writes it as a PNG (both backends). Answers success.
  bool screenshot(const std::string& path);
  // Frames drawn so far and the last frame's update and render costs (wall microseconds).
  uint64_t frameCount() const { return frames_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  AppConfig config_;
  Clock clock_;
  GroupPtr root_;
  std::unique_ptr<Timers> timers_;
  std::unique_ptr<Transitions> transitions_;
  std::unique_ptr<ScreenStack> screens_;
  std::unique_ptr<SceneManager> scenes_;
  Input input_;
  std::unique_ptr<Audio> audio_;
  std::unique_ptr<Physics> physics_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Http> http_;
  std::unique_ptr<Probes> probes_;
  Device device_;
  Ads ads_;
  Random rng_;
  std::unique_ptr<Renderer> renderer_;
  std::string assetRoot_;
  uint64_t frames_ = 0;
  std::shared_ptr<void> clientState_;
};

// The app now running (there is exactly one while any game code runs).
App& app();
bool hasApp();

}  // namespace stage
