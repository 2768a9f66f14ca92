// Timers on the virtual clock. Each timer keeps its next due time (or, while paused, the time that
// was left); fireDue fires the earliest due timer first, with the clock set to its due time, so a
// timer started from a callback counts from the exact time of that callback.
#include "stage/timer.h"

#include <algorithm>
#include <limits>

#include "stage/clock.h"

namespace stage {

struct TimerState {
  Clock* clock = nullptr;
  double delay = 1;
  double due = 0;      // next firing (while running)
  double left = 0;     // time left (while paused)
  int iterations = 1;  // <= 0: for ever
  int count = 0;
  bool paused = false;
  bool finished = false;         // fired its last time or cancelled
  unsigned long long order = 0;  // creation order breaks ties of equal due times
  std::function<void(int)> fn;
};

void TimerHandle::cancel() {
  if (auto s = state_.lock()) {
    s->finished = true;
    s->fn = nullptr;
  }
}

void TimerHandle::pause() {
  auto s = state_.lock();
  if (!s || s->finished || s->paused) return;
  s->left = std::max(0.0, s->due - s->clock->now());
  s->paused = true;
}

void TimerHandle::resume() {
  auto s = state_.lock();
  if (!s || s->finished || !s->paused) return;
  s->paused = false;
  s->due = s->clock->now() + s->left;
}

bool TimerHandle::active() const {
  auto s = state_.lock();
  return s && !s->finished;
}

bool TimerHandle::paused() const {
  auto s = state_.lock();
  return s && !s->finished && s->paused;
}

double TimerHandle::remaining() const {
  auto s = state_.lock();
  if (!s || s->finished) return 0;
  if (s->paused) return s->left;
  return std::max(0.0, s->due - s->clock->now());
}

int TimerHandle::count() const {
  auto s = state_.lock();
  return s ? s->count : 0;
}

Timers::Timers(Clock& clock) : clock_(clock) {}

Timers::~Timers() {
  for (auto& t : timers_) {
    t->finished = true;
    t->fn = nullptr;
  }
}

TimerHandle Timers::performWithDelay(double delayMs, std::function<void(int)> fn, int iterations) {
  static unsigned long long nextOrder = 0;
  auto s = std::make_shared<TimerState>();
  s->clock = &clock_;
  s->delay = (delayMs >= 1) ? delayMs : 1;
  s->due = clock_.now() + s->delay;
  s->iterations = iterations;
  s->order = ++nextOrder;
  s->fn = std::move(fn);
  if (!s->fn) s->finished = true;
  timers_.push_back(s);
  return TimerHandle(s);
}

TimerHandle Timers::after(double delayMs, std::function<void()> fn) {
  if (!fn) return performWithDelay(delayMs, nullptr, 1);
  return performWithDelay(
      delayMs, [f = std::move(fn)](int) { f(); }, 1);
}

void Timers::cancelAll() {
  for (auto& t : timers_) {
    t->finished = true;
    t->fn = nullptr;
  }
}

size_t Timers::activeCount() const {
  return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->finished; }));
}

double Timers::nextDue() const {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& t : timers_)
    if (!t->finished && !t->paused && t->due < best) best = t->due;
  return best;
}

void Timers::fireDue(double now) {
  for (;;) {
    std::shared_ptr<TimerState> next;
    for (const auto& t : timers_) {
      if (t->finished || t->paused || t->due > now) continue;
      if (!next || t->due < next->due || (t->due == next->due && t->order < next->order)) next = t;
    }
    if (!next) break;
    if (next->due > clock_.now()) clock_.set(next->due);
    next->count++;
    bool last = next->iterations > 0 && next->count >= next->iterations;
    auto fn = next->fn;  // the callback may cancel its own timer
    if (last) {
      next->finished = true;
      next->fn = nullptr;
    } else {
      next->due += next->delay;
    }
    if (fn) fn(next->count);
  }
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->finished; }),
                timers_.end());
}

}  // namespace stage
