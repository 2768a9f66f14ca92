// Start-up cost: the loading scene's synchronous step (every module, the three fonts, every sound
// decoded whole, the loading icon) in a headless app, and the process's peak resident memory once
// loaded. Printed, not asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "shell/context.h"
#include "startup.h"
#include "stage/app.h"

namespace {

// Peak resident set size of this process in KiB (VmHWM), 0 when unknown.
long peakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void BM_StartupLoadingStep(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  namespace fs = std::filesystem;
  const fs::path doc = fs::temp_directory_path() / ("updraft-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(doc);
    fs::create_directories(doc);
    stage::AppConfig c;
    c.headless = true;
    c.assetRoot = UPDRAFT_ASSET_DIR;
    c.documentDir = doc.string();
    c.seed = 1;
    stage::App app(c);
    updraft::GameContext& game = updraft::startUp(app);
    app.advance(800);  // the load scene's timer runs the synchronous step
    state.SetIterationTime(game.lastLoadMicros / 1e6);
    state.counters["peakRssMiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
  }
  fs::remove_all(doc);
}
BENCHMARK(BM_StartupLoadingStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
