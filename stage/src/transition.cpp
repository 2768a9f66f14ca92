// Tweens on the virtual clock. A tween's progress is a pure function of the time (progressAt), kept
// apart from writing an object's properties for a progress (apply). Times are absolute: begin is
// when the delay ends and end when the tween is done; pausing remembers the time and resuming moves
// both on by the paused span. The object is held weakly; a removed object ends its tween quietly.
#include "stage/transition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "stage/clock.h"
#include "stage/display.h"

namespace stage {

namespace {

// The properties a tween can move, in one fixed order.
enum Prop { PX, PY, PXScale, PYScale, PRotation, PAlpha, PMaskX, PMaskY, kPropCount };

double* propRef(DisplayObject& o, int p) {
  switch (p) {
    case PX: return &o.x;
    case PY: return &o.y;
    case PXScale: return &o.xScale;
    case PYScale: return &o.yScale;
    case PRotation: return &o.rotation;
    case PAlpha: return &o.alpha;
    case PMaskX:
    case PMaskY:
      if (auto* g = dynamic_cast<Group*>(&o)) return p == PMaskX ? &g->maskX : &g->maskY;
      return nullptr;
    default: return nullptr;
  }
}

std::optional<double>* paramRef(TweenParams& t, int p) {
  switch (p) {
    case PX: return &t.x;
    case PY: return &t.y;
    case PXScale: return &t.xScale;
    case PYScale: return &t.yScale;
    case PRotation: return &t.rotation;
    case PAlpha: return &t.alpha;
    case PMaskX: return &t.maskX;
    default: return &t.maskY;
  }
}

}  // namespace

// Where a running tween stands in the queue: when it ends, then when it was made.
struct QueuePlace {
  double end;
  unsigned long long order;
  TweenState* state;
  bool operator<(const QueuePlace& o) const { return end < o.end || (end == o.end && order < o.order); }
};

// The running tweens (neither ended nor paused) in the order they end, ties in the order they were
// made: the next one due is the first, found without a look at every other tween.
struct TweenQueue {
  std::set<QueuePlace> running;
  // Tweens ended since the ended ones were last forgotten: forgetting them then looks only at the
  // list of tweens, not into every tween.
  std::vector<const TweenState*> endedSinceDrop;
};

// A tween. What every frame's update reads comes first, side by side (a tween of x and y in about
// a hundred bytes); the parameters with their callbacks and tag, the queue's bookkeeping and the
// clock, read when the tween starts, ends or is paused, come after. (Not aligned to a cache line:
// the aligned allocation of every new tween cost more than the line it saved.)
struct TweenState {
  bool ended = false;    // finished, cancelled or dropped
  bool started = false;  // start values read, onStart called
  bool paused = false;
  bool watched = false;          // has an onUpdate
  unsigned char moved = 0;       // entries of `moves` in use
  Ease easing = Ease::Linear;    // params.easing
  DisplayObject* key = nullptr;  // identity for cancel(obj) and friends; the object while obj lives
  std::weak_ptr<DisplayObject> obj;
  double begin = 0, end = 0;
  // The properties it moves, found when it starts: where each lives in the object (alive while the
  // tween writes: every write checks it first), its start value and its target.
  struct Move {
    double* ref;
    double from, to;
  };
  Move moves[kPropCount] = {};

  double pausedAt = 0;
  bool queued = false;
  std::set<QueuePlace>::iterator place;  // in queue->running, while queued
  TweenQueue* queue = nullptr;
  Clock* clock = nullptr;
  unsigned long long order = 0;
  TweenParams params;

  // Share of the tween done at time `now`, 0..1 (before easing).
  double progressAt(double now) const {
    double t = paused ? pausedAt : now;
    if (end <= begin) return t >= begin ? 1 : 0;
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
  }
};

namespace {

std::shared_ptr<DisplayObject> liveObject(const TweenState& s) {
  auto o = s.obj.lock();
  if (!o || o->removed()) return nullptr;
  return o;
}

void enqueue(TweenState& s) {
  if (s.queued || !s.queue) return;
  // An end that is no number (an endless tween skipped endlessly) is due at once.
  double end = std::isnan(s.end) ? -std::numeric_limits<double>::infinity() : s.end;
  s.place = s.queue->running.insert({end, s.order, &s}).first;
  s.queued = true;
}

void dequeue(TweenState& s) {
  if (!s.queued) return;
  s.queue->running.erase(s.place);
  s.queued = false;
}

// Reads the start values and computes the targets (when the delay ends).
void startTween(TweenState& s, DisplayObject& o) {
  if (s.started) return;
  s.started = true;
  for (int p = 0; p < kPropCount; ++p) {
    const std::optional<double>& v = *paramRef(s.params, p);
    double* ref = v ? propRef(o, p) : nullptr;  // (a mask offset asks the object's kind)
    if (!ref) continue;
    s.moves[s.moved++] = {ref, *ref, s.params.delta ? *ref + *v : *v};
  }
  if (s.params.onStart) {
    auto f = s.params.onStart;
    f();
  }
}

// Writes the values for an eased progress (the object is alive).
void applyProgress(TweenState& s, double progress) {
  int n = s.moved;
  if (progress >= 1) {
    for (int i = 0; i < n; ++i) *s.moves[i].ref = s.moves[i].to;
    return;
  }
  double k = ease(s.easing, progress);
  for (int i = 0; i < n; ++i) {
    const TweenState::Move& m = s.moves[i];
    *m.ref = m.from + (m.to - m.from) * k;
  }
}

void endQuietly(TweenState& s) {
  if (!s.ended && s.queue) s.queue->endedSinceDrop.push_back(&s);
  dequeue(s);
  s.ended = true;
  s.params.onStart = nullptr;
  s.params.onComplete = nullptr;
  s.params.onCancel = nullptr;
  s.params.onUpdate = nullptr;
}

void cancelTween(TweenState& s) {
  if (s.ended) return;
  auto f = std::move(s.params.onCancel);
  endQuietly(s);
  if (f) f();
}

void pauseTween(TweenState& s, double now) {
  if (s.ended || s.paused) return;
  s.paused = true;
  s.pausedAt = now;
  dequeue(s);
}

void resumeTween(TweenState& s, double now) {
  if (s.ended || !s.paused) return;
  double span = std::max(0.0, now - s.pausedAt);
  s.begin += span;
  s.end += span;
  s.paused = false;
  enqueue(s);
}

}  // namespace

void TransitionHandle::cancel() {
  if (auto s = state_.lock()) cancelTween(*s);
}

void TransitionHandle::pause() {
  if (auto s = state_.lock()) pauseTween(*s, s->clock->now());
}

void TransitionHandle::resume() {
  if (auto s = state_.lock()) resumeTween(*s, s->clock->now());
}

bool TransitionHandle::active() const {
  auto s = state_.lock();
  return s && !s->ended && liveObject(*s);
}

bool TransitionHandle::paused() const {
  auto s = state_.lock();
  return s && !s->ended && s->paused;
}

double TransitionHandle::elapsed() const {
  auto s = state_.lock();
  if (!s) return 0;
  double t = s->paused ? s->pausedAt : s->clock->now();
  return std::clamp(t - s->begin, 0.0, std::max(0.0, s->end - s->begin));
}

Transitions::Transitions(Clock& clock) : clock_(clock), queue_(std::make_unique<TweenQueue>()) {}

Transitions::~Transitions() {
  for (auto& t : tweens_) endQuietly(*t);
}

TransitionHandle Transitions::to(const std::shared_ptr<DisplayObject>& obj, TweenParams params) {
  static unsigned long long nextOrder = 0;
  auto s = std::make_shared<TweenState>();
  s->clock = &clock_;
  s->obj = obj;
  s->key = obj.get();
  s->params = std::move(params);
  s->easing = s->params.easing;
  s->watched = static_cast<bool>(s->params.onUpdate);
  s->order = ++nextOrder;
  double now = clock_.now();
  double time = std::max(0.0, s->params.time);
  double skip = s->params.skip > 0 ? std::min(s->params.skip, time) : 0.0;
  s->begin = now + std::max(0.0, s->params.delay) - skip;
  s->end = s->begin + time;
  if (!obj || obj->removed()) {
    endQuietly(*s);
    return TransitionHandle(s);
  }
  s->queue = queue_.get();
  tweens_.push_back(s);
  enqueue(*s);
  if (s->params.delay <= 0) {
    startTween(*s, *obj);
    // Continued mid-curve: the object stands where the skipped part took it at once.
    if (skip > 0 && !s->ended && s->end > now) applyProgress(*s, s->progressAt(now));
  }
  return TransitionHandle(s);
}

TransitionHandle Transitions::from(const std::shared_ptr<DisplayObject>& obj, TweenParams params) {
  if (!obj || obj->removed()) return to(obj, std::move(params));
  TweenParams back = params;
  for (int p = 0; p < kPropCount; ++p) {
    std::optional<double>& v = *paramRef(params, p);
    std::optional<double>& b = *paramRef(back, p);
    double* ref = v ? propRef(*obj, p) : nullptr;
    if (!ref) {
      b.reset();
      continue;
    }
    b = *ref;                              // tween back to the value it had ...
    *ref = params.delta ? *ref + *v : *v;  // ... from the given one, set at once
  }
  back.delta = false;
  return to(obj, std::move(back));
}

// The passes below look at the tweens there were when they began (their callbacks may start more,
// which are appended); ended ones are forgotten only once no pass is under way.

void Transitions::cancel(const DisplayObject* obj) {
  ++passes_;
  for (size_t i = 0, n = tweens_.size(); i < n; ++i)
    if (tweens_[i]->key == obj) cancelTween(*tweens_[i]);
  --passes_;
}

void Transitions::pause(const DisplayObject* obj) {
  for (auto& t : tweens_)
    if (t->key == obj) pauseTween(*t, clock_.now());
}

void Transitions::resume(const DisplayObject* obj) {
  for (auto& t : tweens_)
    if (t->key == obj) resumeTween(*t, clock_.now());
}

void Transitions::cancelTag(const std::string& tag) {
  ++passes_;
  for (size_t i = 0, n = tweens_.size(); i < n; ++i)
    if (tweens_[i]->params.tag == tag) cancelTween(*tweens_[i]);
  --passes_;
}

void Transitions::pauseTag(const std::string& tag) {
  for (auto& t : tweens_)
    if (t->params.tag == tag) pauseTween(*t, clock_.now());
}

void Transitions::resumeTag(const std::string& tag) {
  for (auto& t : tweens_)
    if (t->params.tag == tag) resumeTween(*t, clock_.now());
}

void Transitions::pauseAll() {
  for (auto& t : tweens_) pauseTween(*t, clock_.now());
}

void Transitions::resumeAll() {
  for (auto& t : tweens_) resumeTween(*t, clock_.now());
}

void Transitions::cancelAll() {
  ++passes_;
  for (size_t i = 0, n = tweens_.size(); i < n; ++i) cancelTween(*tweens_[i]);
  --passes_;
}

size_t Transitions::activeCount() const {
  size_t n = 0;
  for (const auto& t : tweens_)
    if (!t->ended && liveObject(*t)) ++n;
  return n;
}

double Transitions::nextEnd() const {
  const auto& running = queue_->running;
  return running.empty() ? std::numeric_limits<double>::infinity() : running.begin()->end;
}

void Transitions::finishDue(double now) {
  ++passes_;
  const auto& running = queue_->running;
  while (!running.empty() && running.begin()->end <= now) {
    TweenState& next = *running.begin()->state;  // kept by tweens_ while a pass is under way
    auto obj = liveObject(next);
    if (!obj) {
      endQuietly(next);
      continue;
    }
    if (next.end > clock_.now()) clock_.set(next.end);
    startTween(next, *obj);
    if (next.ended) continue;  // onStart cancelled it
    applyProgress(next, 1);
    auto done = std::move(next.params.onComplete);
    endQuietly(next);
    if (done) done();
  }
  --passes_;
  dropEnded();
}

void Transitions::update(double now) {
  ++passes_;
  // A frame meets its tweens and their objects with cold caches (other work ran while it waited
  // for the display), and each tween is a few loads that depend on each other: so the pass asks
  // for the tweens a little ahead, and for the objects of those half as far ahead (whose state has
  // come by then). A prefetch is only a hint: it never faults, also for the address of an object
  // that has gone, and changes nothing the pass does. (Written in the loop: the compiler drops a
  // call to a function that does nothing but prefetch.)
  constexpr size_t kAhead = 16;
  for (size_t i = 0, n = tweens_.size(); i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(tweens_[i + kAhead].get());
    if (i + kAhead / 2 < n) {
      const TweenState& soon = *tweens_[i + kAhead / 2];
      __builtin_prefetch(soon.key);
      if (soon.moved > 0) __builtin_prefetch(soon.moves[0].ref, 1);
    }
    TweenState& t = *tweens_[i];
    if (t.ended) continue;
    // The object is reached through the tween's own pointer while it lives; onStart, which runs
    // before the values are written, could drop it, so it is held across that.
    if (t.obj.expired() || t.key->removed()) {
      endQuietly(t);
      continue;
    }
    std::shared_ptr<DisplayObject> held;
    if (!t.started) {
      if (t.paused || now < t.begin) continue;
      if (t.params.onStart) held = t.obj.lock();
      startTween(t, *t.key);
      if (t.ended) continue;
    }
    applyProgress(t, t.progressAt(now));
    if (t.watched && t.params.onUpdate) {
      // Moved out for the call (it may end its own tween, which clears the callbacks) and put back
      // unless the tween ended: no copy of the callback each frame.
      auto f = std::move(t.params.onUpdate);
      t.params.onUpdate = nullptr;
      f();
      if (!t.ended) t.params.onUpdate = std::move(f);
    }
  }
  --passes_;
  dropEnded();
}

void Transitions::dropEnded() {
  auto& ended = queue_->endedSinceDrop;
  if (passes_ > 0 || ended.empty()) return;
  if (ended.size() <= 8) {
    // endQuietly lists every tween that ends: those few are found by address, without a look into
    // every tween.
    for (const TweenState* e : ended) {
      auto it = std::find_if(tweens_.begin(), tweens_.end(), [e](const auto& t) { return t.get() == e; });
      if (it != tweens_.end()) it->reset();
    }
    tweens_.erase(std::remove(tweens_.begin(), tweens_.end(), nullptr), tweens_.end());
  } else {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t->ended; }),
                  tweens_.end());
  }
  ended.clear();
}

}  // namespace stage
