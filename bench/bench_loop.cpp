// The windowed loop's pacing on the real wall clock: one second of passes over a window with one
// full-screen rectangle, counting passes, steps and the process's CPU time. A well-paced loop makes
// about 60 steps and about as many passes, and its CPU share stays small because it sleeps between
// steps. Runs in whatever display the environment gives (SDL_VIDEODRIVER=dummy has no display
// server at all and draws with the software renderer).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "stage/app.h"

namespace {

double cpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_LoopPacingOneSecond(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("stage_bench_loop_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  stage::AppConfig c;
  c.headless = false;
  c.title = "UpdraftLoopBench";
  c.windowWidth = 640;
  c.windowHeight = 360;
  c.openAudio = false;
  c.assetRoot = dir.string();
  c.documentDir = (dir / "doc").string();
  {
    stage::App app(c);
    auto r = stage::newRect(&app.stage(), 960, 540, 1920, 1080);
    r->setFillColor(0.5, 0.5, 0.5);
    for (int i = 0; i < 30; ++i) app.pumpOnce();  // the window is up and the first frames drawn
    double passes = 0, steps = 0, wallMs = 0, cpu = 0;
    for (auto _ : state) {
      uint64_t steps0 = app.frameCount();
      double cpu0 = cpuMs();
      auto start = std::chrono::steady_clock::now();
      int n = 0;
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        app.pumpOnce();
        ++n;
      }
      wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      cpu += cpuMs() - cpu0;
      passes += n;
      steps += static_cast<double>(app.frameCount() - steps0);
    }
    state.counters["passes_per_s"] = passes * 1000 / wallMs;
    state.counters["steps_per_s"] = steps * 1000 / wallMs;
    state.counters["cpu_percent"] = 100 * cpu / wallMs;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoopPacingOneSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
