// Tweens on the virtual clock. A tween's progress is a pure function of the time (progressAt), kept
// apart from writing an object's properties for a progress (apply). Times are absolute: begin is
// when the delay ends and end when the tween is done; pausing remembers the time and resuming moves
// both on by the paused span. The object is held weakly; a removed object ends its tween quietly.
#include "stage/transition.h"

#include <algorithm>
#include <limits>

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

struct TweenState {
  Clock* clock = nullptr;
  std::weak_ptr<DisplayObject> obj;
  const DisplayObject* key = nullptr;  // identity for cancel(obj) and friends
  TweenParams params;
  double begin = 0, end = 0;
  double pausedAt = 0;
  bool paused = false;
  bool started = false;  // start values read, onStart called
  bool ended = false;    // finished, cancelled or dropped
  unsigned long long order = 0;
  bool has[kPropCount] = {};
  double from[kPropCount] = {};
  double to[kPropCount] = {};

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

// Reads the start values and computes the targets (when the delay ends).
void startTween(TweenState& s, DisplayObject& o) {
  if (s.started) return;
  s.started = true;
  for (int p = 0; p < kPropCount; ++p) {
    const std::optional<double>& v = *paramRef(s.params, p);
    double* ref = propRef(o, p);
    if (!v || !ref) continue;
    s.has[p] = true;
    s.from[p] = *ref;
    s.to[p] = s.params.delta ? *ref + *v : *v;
  }
  if (s.params.onStart) {
    auto f = s.params.onStart;
    f();
  }
}

// Writes the values for an eased progress.
void applyProgress(TweenState& s, DisplayObject& o, double progress) {
  double k = progress >= 1 ? 1 : ease(s.params.easing, progress);
  for (int p = 0; p < kPropCount; ++p) {
    if (!s.has[p]) continue;
    double* ref = propRef(o, p);
    if (ref) *ref = progress >= 1 ? s.to[p] : s.from[p] + (s.to[p] - s.from[p]) * k;
  }
}

void endQuietly(TweenState& s) {
  s.ended = true;
  s.params.onStart = nullptr;
  s.params.onComplete = nullptr;
  s.params.onCancel = nullptr;
  s.params.onUpdate = nullptr;
}

void cancelTween(TweenState& s) {
  if (s.ended) return;
  auto f = s.params.onCancel;
  endQuietly(s);
  if (f) f();
}

void pauseTween(TweenState& s, double now) {
  if (s.ended || s.paused) return;
  s.paused = true;
  s.pausedAt = now;
}

void resumeTween(TweenState& s, double now) {
  if (s.ended || !s.paused) return;
  double span = std::max(0.0, now - s.pausedAt);
  s.begin += span;
  s.end += span;
  s.paused = false;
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

Transitions::Transitions(Clock& clock) : clock_(clock) {}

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
  s->order = ++nextOrder;
  double now = clock_.now();
  double skip = std::clamp(s->params.skip, 0.0, std::max(0.0, s->params.time));
  s->begin = now + std::max(0.0, s->params.delay) - skip;
  s->end = s->begin + std::max(0.0, s->params.time);
  if (!obj || obj->removed()) {
    endQuietly(*s);
    return TransitionHandle(s);
  }
  tweens_.push_back(s);
  if (s->params.delay <= 0) {
    startTween(*s, *obj);
    // Continued mid-curve: the object stands where the skipped part took it at once.
    if (skip > 0 && !s->ended && s->end > now) applyProgress(*s, *obj, s->progressAt(now));
  }
  return TransitionHandle(s);
}

TransitionHandle Transitions::from(const std::shared_ptr<DisplayObject>& obj, TweenParams params) {
  if (!obj || obj->removed()) return to(obj, std::move(params));
  TweenParams back = params;
  for (int p = 0; p < kPropCount; ++p) {
    std::optional<double>& v = *paramRef(params, p);
    std::optional<double>& b = *paramRef(back, p);
    double* ref = propRef(*obj, p);
    if (!v || !ref) {
      b.reset();
      continue;
    }
    b = *ref;                              // tween back to the value it had ...
    *ref = params.delta ? *ref + *v : *v;  // ... from the given one, set at once
  }
  back.delta = false;
  return to(obj, std::move(back));
}

void Transitions::cancel(const DisplayObject* obj) {
  auto list = tweens_;
  for (auto& t : list)
    if (t->key == obj) cancelTween(*t);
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
  auto list = tweens_;
  for (auto& t : list)
    if (t->params.tag == tag) cancelTween(*t);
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
  auto list = tweens_;
  for (auto& t : list) cancelTween(*t);
}

size_t Transitions::activeCount() const {
  size_t n = 0;
  for (const auto& t : tweens_)
    if (!t->ended && liveObject(*t)) ++n;
  return n;
}

double Transitions::nextEnd() const {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& t : tweens_)
    if (!t->ended && !t->paused && t->end < best) best = t->end;
  return best;
}

void Transitions::finishDue(double now) {
  for (;;) {
    const std::shared_ptr<TweenState>* first = nullptr;  // the one due first (no count taken in the scan)
    for (const auto& t : tweens_) {
      if (t->ended || t->paused || t->end > now) continue;
      if (!first || t->end < (*first)->end || (t->end == (*first)->end && t->order < (*first)->order)) first = &t;
    }
    if (!first) break;
    std::shared_ptr<TweenState> next = *first;
    auto obj = liveObject(*next);
    if (!obj) {
      endQuietly(*next);
      continue;
    }
    if (next->end > clock_.now()) clock_.set(next->end);
    startTween(*next, *obj);
    if (next->ended) continue;  // onStart cancelled it
    applyProgress(*next, *obj, 1);
    auto done = next->params.onComplete;
    endQuietly(*next);
    if (done) done();
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t->ended; }), tweens_.end());
}

void Transitions::update(double now) {
  auto list = tweens_;  // onStart may start or cancel tweens
  for (auto& t : list) {
    if (t->ended) continue;
    auto obj = liveObject(*t);
    if (!obj) {
      endQuietly(*t);
      continue;
    }
    if (!t->started) {
      if (t->paused || now < t->begin) continue;
      startTween(*t, *obj);
      if (t->ended) continue;
    }
    applyProgress(*t, *obj, t->progressAt(now));
    if (t->params.onUpdate) {
      auto f = t->params.onUpdate;
      f();
    }
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t->ended; }), tweens_.end());
}

}  // namespace stage
