// The game against its frame and memory budget, in a real window (software OpenGL under Xvfb, so
// the driver's own cost is included; skipped without a display) and headless (a 64 x 36 output, so
// the software fill drops out): the loading scene's synchronous step (wall time, and the main
// thread's CPU in it: images decode on worker threads meanwhile), then, after ten levels
// climbed, the fall effect's frames (the busiest ones): draw calls and main-thread CPU per frame
// (a 60 Hz step and its drawing, present included), and peak memory in play. Apart from that, the
// memory after 10, 1,000 and 10,000 levels climbed. Printed, not asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "game_bench.h"

namespace {

void frameBudget(benchmark::State& state, bool window) {
  if (window && !std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run under xvfb-run");
    return;
  }
  for (auto _ : state) {
    bench::GameBench b(window, window ? 1280 : 64, window ? 720 : 36, window ? "window" : "headless");
    b.enterPlay();
    b.climb(10);
    b.startFall();
    // The fall effect shakes for 420 ms after the bits burst: 24 frames.
    double cpuSum = 0, cpuMax = 0;
    int callsMax = 0;
    const int frames = 24;
    for (int k = 0; k < frames; ++k) {
      bench::FrameCost f = b.frame();
      cpuSum += f.cpuUs;
      cpuMax = std::max(cpuMax, f.cpuUs);
      callsMax = std::max(callsMax, f.drawCalls);
    }
    bench::Memory m = bench::memoryNow();
    state.SetIterationTime(cpuSum / frames / 1e6);
    state.counters["loadMs"] = b.loadMs;
    state.counters["loadCpuMs"] = b.loadCpuMs;
    state.counters["drawCallsMax"] = callsMax;
    state.counters["cpuUsMean"] = cpuSum / frames;
    state.counters["cpuUsMax"] = cpuMax;
    state.counters["peakMiB"] = m.peak;
    state.counters["driverMiB"] = m.driver;
    state.counters["peakLessDriverMiB"] = m.peak - m.driver;
  }
}

void BM_BudgetWindow(benchmark::State& s) { frameBudget(s, true); }
void BM_BudgetHeadless(benchmark::State& s) { frameBudget(s, false); }
BENCHMARK(BM_BudgetWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

// Memory after climbing: the heap in use and the resident size, and a frame's update there.
void BM_LevelsMemory(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  for (auto _ : state) {
    bench::GameBench b(false, 64, 36, "levels-" + std::to_string(levels));
    b.enterPlay();
    b.climb(levels);
    bench::Memory m = bench::memoryNow();
    double update = 0;
    for (int k = 0; k < 30; ++k) update += b.frame().updateUs;
    state.SetIterationTime(update / 30 / 1e6);
    state.counters["heapMiB"] = m.heap;
    state.counters["rssMiB"] = m.rss;
    state.counters["platforms"] = static_cast<double>(b.scene->platforms().size());
    state.counters["built"] = static_cast<double>(b.scene->anchors().size());
    state.counters["objectsInWorld"] = static_cast<double>(b.scene->parts().world->numChildren());
    state.counters["climbSeconds"] = b.climbSeconds;
  }
}
BENCHMARK(BM_LevelsMemory)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace
