// The game against its frame and memory budget, in a real window (software OpenGL under Xvfb, so
// the driver's own cost is included; skipped without a display), fullscreen over the whole
// display, and headless (a 64 x 36 output, so the software fill drops out): the loading scene's
// synchronous step (wall time, and the main thread's CPU in it: images decode on worker threads
// meanwhile), then, after ten levels climbed and one frame drawn, the fall effect's frames (the
// busiest ones): draw calls, main-thread CPU per frame (a 60 Hz step and its drawing, present
// included) and its wall time (the frame rate it allows), and peak memory in play. Apart from
// that, the memory after 10, 1,000 and 10,000 levels climbed. Headless and in the window also with
// each frame begun on cold caches (see Pace). Printed, not asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game_bench.h"

namespace {

enum class Output { Headless, Window, Fullscreen };
enum class Way { Straight, FromMenu };
// Frames back to back, or each begun with the caches emptied of what the frames touch (a buffer
// larger than any cache written first). A game paced by the display's refresh waits most of every
// frame, and on a shared machine comes back to caches that other work has filled meanwhile: on
// this one a 16.7 ms pause before each frame costs the same as emptying the caches (both about
// three times the CPU of frames back to back). Emptied caches give that figure on any machine
// however busy, and under callgrind's cache simulation (--cache-sim=yes) count what a frame
// touches: its last-level misses.
enum class Pace { BackToBack, ColdCaches };

constexpr size_t kSweepBytes = size_t(64) << 20;

void evictCaches() {
  static std::vector<unsigned char> sweep(kSweepBytes);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
}

// With UPDRAFT_BENCH_PERF_CTL naming the control fifo of `perf record --control=fifo:PATH
// --delay=-1`, perf records the fall's frames alone (not the start, the loading and the climb).
void perfControl(const char* command) {
  const char* path = std::getenv("UPDRAFT_BENCH_PERF_CTL");
  if (!path) return;
  if (std::FILE* ctl = std::fopen(path, "w")) {
    std::fprintf(ctl, "%s\n", command);
    std::fclose(ctl);
  }
}

void frameBudget(benchmark::State& state, Output out, Way way = Way::Straight, Pace pace = Pace::BackToBack) {
  const bool window = out != Output::Headless, full = out == Output::Fullscreen;
  if (window && !std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run under xvfb-run");
    return;
  }
  for (auto _ : state) {
    const char* tag = full ? "fullscreen" : window ? "window" : "headless";
    bench::GameBench b(window, window ? 1280 : 64, window ? 720 : 36, tag, full);
    b.enterPlay(way == Way::FromMenu);
    b.climb(10);
    // One frame drawn first, as the game draws every frame: what the climb loaded (undrawn here)
    // is uploaded then, not counted in the fall's first frame.
    b.app->renderer().draw(b.app->stage());
    b.startFall();
    // The fall effect shakes for 420 ms after the bits burst: 24 frames.
    double cpuSum = 0, cpuMax = 0, updateCpuSum = 0, processCpuSum = 0, wallSum = 0, wallMax = 0;
    int callsMax = 0, onTime = 0;
    const int frames = 24;
    std::vector<double> cpus;
    const double peakBeforeSweep = bench::memoryNow().peak;
    perfControl("enable");
    for (int k = 0; k < frames; ++k) {
      if (pace == Pace::ColdCaches) evictCaches();
      bench::FrameCost f = b.frame();
      double wall = f.updateUs + f.renderUs;
      cpuSum += f.cpuUs;
      cpus.push_back(f.cpuUs);
      updateCpuSum += f.updateCpuUs;
      processCpuSum += f.processCpuUs;
      if (std::getenv("UPDRAFT_BENCH_FRAMES"))
        std::fprintf(stderr, "frame %2d: cpu %7.1f us (step %6.1f, draw %6.1f), wall %8.1f us, %d calls\n", k, f.cpuUs,
                     f.updateCpuUs, f.cpuUs - f.updateCpuUs, wall, f.drawCalls);
      cpuMax = std::max(cpuMax, f.cpuUs);
      wallSum += wall;
      wallMax = std::max(wallMax, wall);
      if (wall <= 1e6 / 60) ++onTime;
      callsMax = std::max(callsMax, f.drawCalls);
    }
    perfControl("disable");
    bench::Memory m = bench::memoryNow();
    if (pace == Pace::ColdCaches) {  // the sweep's buffer is resident whole: not the game's
      const double sweepMiB = double(kSweepBytes) / (1024 * 1024);
      m.peak = std::max(peakBeforeSweep, m.peak - sweepMiB);
      m.rss -= sweepMiB;
    }
    if (const char* to = std::getenv("UPDRAFT_BENCH_SMAPS")) bench::copyFile("/proc/self/smaps", to);
    state.SetIterationTime(cpuSum / frames / 1e6);
    state.counters["outputW"] = b.app->renderer().outputWidth();
    state.counters["outputH"] = b.app->renderer().outputHeight();
    state.counters["loadMs"] = b.loadMs;
    state.counters["loadCpuMs"] = b.loadCpuMs;
    state.counters["drawCallsMax"] = callsMax;
    state.counters["cpuUsMean"] = cpuSum / frames;
    state.counters["cpuUsMax"] = cpuMax;
    // The middle frame: the mean carries the frames that make or first show something (the bits'
    // burst, their second tweens, the game-over panel and its save), the median the frame as it
    // usually is.
    std::sort(cpus.begin(), cpus.end());
    state.counters["cpuUsMedian"] = (cpus[frames / 2 - 1] + cpus[frames / 2]) / 2;
    state.counters["stepCpuUsMean"] = updateCpuSum / frames;
    state.counters["drawCpuUsMean"] = (cpuSum - updateCpuSum) / frames;
    // Every thread's CPU: in a window under software OpenGL, the rasteriser threads' fill as well.
    state.counters["processCpuUsMean"] = processCpuSum / frames;
    // Wall time of a frame (step, drawing and present, the driver's threads waited for): the frame
    // rate it allows, and how many of the 24 frames fit in a 60 Hz frame.
    state.counters["wallUsMean"] = wallSum / frames;
    state.counters["wallUsMax"] = wallMax;
    state.counters["fps"] = std::min(60.0, 1e6 / (wallSum / frames));
    state.counters["framesWithin16_7ms"] = onTime;
    state.counters["peakMiB"] = m.peak;
    state.counters["rssMiB"] = m.rss;
    state.counters["driverMiB"] = m.driver;
    state.counters["driverDepsMiB"] = m.driverDeps;
    state.counters["peakLessDriverMiB"] = m.peak - m.driver;
    state.counters["heapMiB"] = m.heap;
    state.counters["heapFreeMiB"] = m.heapFree;
  }
}

void BM_BudgetWindow(benchmark::State& s) { frameBudget(s, Output::Window); }
void BM_BudgetFullscreen(benchmark::State& s) { frameBudget(s, Output::Fullscreen); }
void BM_BudgetHeadless(benchmark::State& s) { frameBudget(s, Output::Headless); }
// Each frame begun with cold caches, as the window's main thread meets it after each present.
void BM_BudgetHeadlessCold(benchmark::State& s) { frameBudget(s, Output::Headless, Way::Straight, Pace::ColdCaches); }
void BM_BudgetWindowCold(benchmark::State& s) { frameBudget(s, Output::Window, Way::Straight, Pace::ColdCaches); }
// The window and fullscreen as a player comes to the fall: the menu drawn first, then play drawn
// from its start.
void BM_BudgetWindowFromMenu(benchmark::State& s) { frameBudget(s, Output::Window, Way::FromMenu); }
void BM_BudgetFullscreenFromMenu(benchmark::State& s) { frameBudget(s, Output::Fullscreen, Way::FromMenu); }
BENCHMARK(BM_BudgetWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetFullscreen)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetHeadlessCold)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetWindowCold)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetWindowFromMenu)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_BudgetFullscreenFromMenu)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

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
BENCHMARK(BM_LevelsMemory)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);

}  // namespace
