// Screens and panels on one stack. A screen owns the work it starts: its timers and tweens (made
// through after/every/tween), its covers and its display group. When it leaves the stack all of it
// is cancelled and its group hidden or removed, so no callback can reach a screen that is gone.
//
// Keys (raw key events) and the back key go to the top screen only, and only once its start delay
// has passed since it came on top (pushed, or uncovered by a pop). A screen that passes keys lets
// the one below have whatever it does not use, and its back handler is the one below's when it has
// none of its own. Each screen hears when the visible area changes; its covers (touch shields that
// fill the visible area) follow by themselves.
//
// Pushes and pops asked for while an event, a timer or a step is being delivered are applied when
// that delivery ends, never in the middle of a handler; asked for outside, they apply at once.
// Scenes (scene.h) are screens too and form the bottom layer: the current scene, then its overlay,
// with panels pushed above them.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "stage/display.h"
#include "stage/timer.h"
#include "stage/transition.h"
#include "stage/types.h"

namespace stage {

struct KeyEvent;
struct VisibleArea;
class ScreenStack;

class Screen {
 public:
  Screen() = default;
  virtual ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Called when the screen comes onto the stack (after its covers were laid out) and just before it
  // leaves (its work is cancelled right after).
  virtual void entered() {}
  virtual void leaving() {}
  // The visible area changed (also called once as the screen enters).
  virtual void layout(const VisibleArea&) {}
  // A raw key while the screen is on top and past its start delay; answers whether it used it.
  virtual bool key(const KeyEvent&) { return false; }

  // Work owned by the screen (delays in milliseconds); cancelled when it leaves.
  TimerHandle after(double delayMs, std::function<void()> fn);
  TimerHandle every(double delayMs, std::function<void(int count)> fn, int iterations = 0);
  TransitionHandle tween(const std::shared_ptr<DisplayObject>& obj, TweenParams params);
  // Like after, but pauseWork leaves it running (a fade that goes on while the screen stands).
  TimerHandle afterAlways(double delayMs, std::function<void()> fn);
  void pauseWork();  // freezes every owned timer and tween (not the afterAlways ones)
  void resumeWork();
  void cancelWork();  // cancels every owned timer and tween
  // A rectangle inserted into parent that fills the visible area and swallows every touch and tap.
  std::shared_ptr<Rect> addCover(Group* parent, const Color& fill, double alpha);
  // Lays every cover over the visible area now (the stack does it on enter and on every change).
  void layoutCovers();

  // The display group the screen shows; made invisible when it leaves, or removed when removeOnLeave.
  void setGroup(GroupPtr group, bool removeOnLeave);
  const GroupPtr& groupPtr() const { return group_; }

  // Milliseconds after coming on top before keys reach the screen (0 at first).
  void setStartDelay(double ms) { startDelayMs_ = ms; }
  double startDelay() const { return startDelayMs_; }
  // Keys held back (true) until the screen says it is ready, e.g. at the end of an opening animation.
  void holdKeys(bool held) { keysHeld_ = held; }
  // Whether keys and the back key it does not use go on to the screen below.
  void setPassesKeys(bool passes) { passesKeys_ = passes; }
  bool passesKeys() const { return passesKeys_; }
  // Whether only the back key goes on to the screen below when this one has no handler, while
  // keys stop here (a wait that takes the keys but leaves the page's way back in force).
  void setPassesBack(bool passes) { passesBack_ = passes; }
  bool passesBack() const { return passesKeys_ || passesBack_; }
  // The back handler in force while the screen is on top (empty: none).
  void setBackHandler(std::function<void()> handler) { back_ = std::move(handler); }
  const std::function<void()>& backHandler() const { return back_; }

  bool onStack() const { return stack_ != nullptr; }
  // On top: no screen above it, except ones that pass keys.
  bool onTop() const;
  // On top, not held, and past its start delay.
  bool takingKeys() const;
  // Takes the screen off the stack (applied as a pop is), or drops its push still waiting.
  void close();

 private:
  friend class ScreenStack;
  void prune();
  ScreenStack* stack_ = nullptr;
  std::vector<TimerHandle> timers_, steady_;
  std::vector<TransitionHandle> tweens_;
  std::vector<std::weak_ptr<Rect>> covers_;
  GroupPtr group_;
  bool removeOnLeave_ = false;
  double startDelayMs_ = 0;
  double topSince_ = 0;
  bool wasTop_ = false;
  bool keysHeld_ = false;
  bool passesKeys_ = false;
  bool passesBack_ = false;
  std::function<void()> back_;
};

class ScreenStack {
 public:
  ScreenStack() = default;
  ~ScreenStack();
  ScreenStack(const ScreenStack&) = delete;
  ScreenStack& operator=(const ScreenStack&) = delete;

  // Puts a screen on top (again: moves it to the top). The stack keeps it alive while it is on it.
  void push(std::shared_ptr<Screen> screen);
  // Takes a screen off, wherever it is.
  void pop(Screen* screen);
  // The bottom layer: the current scene and its overlay (either may be null), set by the scenes.
  // An overlay lies above the scene and above the screens that were on the stack when it came;
  // screens pushed later lie above it.
  void setScenes(Screen* scene, Screen* overlay);

  // Screens from the bottom (scenes first) to the top.
  std::vector<Screen*> screens() const;
  Screen* top() const;  // the topmost screen, or null
  bool contains(const Screen* screen) const;
  // The back handler in force: the top screen's, or, through screens that pass keys (or the back
  // key) and have none, the first one below that has one. Empty when none.
  std::function<void()> backHandler() const;

  // Hands a raw key to the top screen (and below, through screens that pass keys); answers whether
  // a screen used it.
  bool deliverKey(const KeyEvent& e);
  // Lays every screen out again for a new visible area.
  void layoutAll();
  // Deliveries of events, timers and steps: changes asked for meanwhile wait until the outermost
  // one ends.
  void beginDelivery() { ++depth_; }
  void endDelivery();
  // Runs fn once the outermost delivery has ended and its changes are applied (at once outside
  // one): work that must not pull a screen away under its own handler, such as destroying it.
  void afterDelivery(std::function<void()> fn);
  // One delivery for the lifetime of the object.
  struct Delivery {
    explicit Delivery(ScreenStack& s) : stack(s) { stack.beginDelivery(); }
    ~Delivery() { stack.endDelivery(); }
    ScreenStack& stack;
  };

 private:
  struct Change {
    std::shared_ptr<Screen> push;
    Screen* pop = nullptr;
  };
  friend class Screen;
  void forget(Screen* screen);             // a screen going away: no pointer to it stays
  bool dropPending(const Screen* screen);  // drops a waiting change of that screen
  void apply(const Change& c);
  void refreshTop();
  void enter(Screen& s);
  void leave(Screen& s);
  std::vector<Screen*> order() const;

  std::vector<std::shared_ptr<Screen>> panels_;  // pushed screens, bottom to top
  Screen* scene_ = nullptr;
  Screen* overlay_ = nullptr;
  size_t overlayAt_ = 0;  // the overlay lies above panels_[0 .. overlayAt_)
  std::vector<Change> pending_;
  std::vector<std::function<void()>> afterwards_;
  int depth_ = 0;
};

}  // namespace stage
