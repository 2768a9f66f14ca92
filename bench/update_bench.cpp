// One frame's update (timers, tweens, sprites, welds, physics, services; no drawing) of a headless
// app whose scene holds 1,000 display objects, each with a running tween that restarts when done;
// and the same frame begun on cold caches (a buffer larger than any cache written first, untimed), as
// a frame meets its data after the wait for the display's refresh.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "stage/app.h"

namespace {

void restart(const std::shared_ptr<stage::Rect>& r, int i) {
  stage::TweenParams p;
  p.x = (r->x < 960) ? 1800.0 : 100.0;
  p.rotation = r->rotation + 90;
  p.alpha = (i % 2) ? 0.5 : 1.0;
  p.time = 400 + (i % 7) * 100;
  p.easing = static_cast<stage::Ease>(i % 41);
  std::weak_ptr<stage::Rect> w = r;
  p.onComplete = [w, i] {
    if (auto s = w.lock()) restart(s, i);
  };
  stage::app().transitions().to(r, p);
}

void evictCaches() {
  static std::vector<unsigned char> sweep(size_t(64) << 20);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
}

void frameUpdate(benchmark::State& state, bool coldCaches) {
  stage::AppConfig c;
  c.headless = true;
  c.openAudio = false;
  c.documentDir = "/tmp/stage-bench";
  stage::App app(c);
  auto group = stage::newGroup(&app.stage());
  for (int i = 0; i < 1000; ++i) {
    auto r = stage::newRect(group.get(), 100 + (i % 40) * 40, 100 + (i / 40) * 35, 30, 30);
    restart(r, i);
  }
  for (auto _ : state) {
    if (coldCaches) {
      state.PauseTiming();
      evictCaches();
      state.ResumeTiming();
    }
    app.advance(1000.0 / 60);
  }
  state.counters["objects"] = 1000;
  state.counters["tweens"] = static_cast<double>(app.transitions().activeCount());
}

void BM_FrameUpdate1000TweenedObjects(benchmark::State& state) { frameUpdate(state, false); }
void BM_FrameUpdate1000TweenedObjectsCold(benchmark::State& state) { frameUpdate(state, true); }
BENCHMARK(BM_FrameUpdate1000TweenedObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameUpdate1000TweenedObjectsCold)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
