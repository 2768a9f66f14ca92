// Tweens of a display object's x, y, xScale, yScale, rotation, alpha and mask offset, with delay,
// easing and completion. A tween's progress comes from elapsed time alone (step), kept apart from
// writing the properties for a progress (update), so each can be tested alone. A tween refers to its
// object weakly: when the object is removed the tween ends quietly without calling onComplete.
// Like timers, a tween ends at its exact due time, and what onComplete starts counts from then.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stage/easing.h"

namespace stage {

class Clock;
class DisplayObject;
struct TweenState;  // defined in the implementation
struct TweenQueue;  // the running tweens in the order they end (implementation)

// What a tween moves to (or, with `delta`, by how much), and how.
struct TweenParams {
  std::optional<double> x, y, xScale, yScale, rotation, alpha, maskX, maskY;
  double time = 500;  // milliseconds; 0 jumps to the end at the next step
  double delay = 0;   // milliseconds before the tween starts
  double skip = 0;    // milliseconds of the tween taken as already run (it continues mid-curve)
  Ease easing = Ease::Linear;
  bool delta = false;  // true: values are changes added to the start values
  std::string tag;     // for pause/resume/cancel by tag
  std::function<void()> onStart;
  std::function<void()> onComplete;  // not called on cancel
  std::function<void()> onCancel;
  std::function<void()> onUpdate;  // after each frame's values are written
};

class TransitionHandle {
 public:
  TransitionHandle() = default;
  explicit TransitionHandle(std::weak_ptr<TweenState> s) : state_(std::move(s)) {}
  void cancel();  // stops where it stands; onComplete is never called
  void pause();   // freezes progress where it stands
  void resume();
  bool active() const;  // started or waiting for its delay, and not yet ended or cancelled
  bool paused() const;
  // Milliseconds of the tween run so far (paused spans left out), 0 before it begins.
  double elapsed() const;

 private:
  std::weak_ptr<TweenState> state_;
};

class Transitions {
 public:
  explicit Transitions(Clock& clock);
  ~Transitions();
  Transitions(const Transitions&) = delete;
  Transitions& operator=(const Transitions&) = delete;

  // Tweens obj from its current values (read when the delay ends) to the given ones.
  TransitionHandle to(const std::shared_ptr<DisplayObject>& obj, TweenParams params);
  // Sets obj to the given values at once and tweens back to the values it had.
  TransitionHandle from(const std::shared_ptr<DisplayObject>& obj, TweenParams params);

  void cancel(const DisplayObject* obj);  // every tween of obj
  void pause(const DisplayObject* obj);
  void resume(const DisplayObject* obj);
  void cancelTag(const std::string& tag);
  void pauseTag(const std::string& tag);
  void resumeTag(const std::string& tag);
  void pauseAll();
  void resumeAll();  // lets every paused tween run again
  void cancelAll();
  size_t activeCount() const;

  // Used by the main loop: earliest end time of a running tween (infinity when none); ending every
  // tween due by `now` (writes end values, calls onComplete) in due order; and writing the current
  // values of every running tween for the frame time `now`.
  double nextEnd() const;
  void finishDue(double now);
  void update(double now);

 private:
  void dropEnded();  // forgets ended tweens, unless a pass over them is under way

  Clock& clock_;
  std::vector<std::shared_ptr<TweenState>> tweens_;  // in the order they were made
  std::unique_ptr<TweenQueue> queue_;
  int passes_ = 0;  // passes over tweens_ under way (their callbacks may start or end tweens)
};

}  // namespace stage
