// Cost of one frame of the play scene in its busiest moment, the fall effect (sixty bits, the shake,
// the specks), right at the start of a run and after the good test player has climbed 10, 100,
// 1,000 and 10,000 levels (far levels are kept as data only). Update (one 60 Hz step of timers,
// tweens, sprites, welds and physics) and headless render (software renderer) are measured apart.
// Printed, not asserted.
#include <benchmark/benchmark.h>

#include <string>

#include "game_bench.h"

namespace {

// One headless game in the classic play scene, climbed to `levels` and then in a fall effect.
// outW x outH: the headless output in pixels. A tiny output leaves out the software fill, so the
// render figure is what the CPU spends walking the tree and building geometry, which is what a
// window with an accelerated renderer costs the CPU (the GPU fills the pixels).
struct PlayBench : bench::GameBench {
  PlayBench(int levels, int outW, int outH) : GameBench(false, outW, outH, "play-" + std::to_string(levels)) {
    enterPlay();
    climb(levels);
    startFall();
  }
};

void runFrames(benchmark::State& state, int levels, int outW = 1280, int outH = 720) {
  PlayBench b(levels, outW, outH);
  size_t anchors = b.scene->platforms().size();
  for (auto _ : state) {
    bench::FrameCost f = b.frame();
    state.SetIterationTime((f.updateUs + f.renderUs) / 1e6);
    state.counters["updateUs"] += f.updateUs;
    state.counters["renderUs"] += f.renderUs;
  }
  state.counters["updateUs"] = benchmark::Counter(state.counters["updateUs"], benchmark::Counter::kAvgIterations);
  state.counters["renderUs"] = benchmark::Counter(state.counters["renderUs"], benchmark::Counter::kAvgIterations);
  state.counters["anchors"] = static_cast<double>(anchors);
  state.counters["objectsInWorld"] = static_cast<double>(b.scene->parts().world->numChildren());
  state.counters["climbSeconds"] = b.climbSeconds;
  state.counters["tweens"] = static_cast<double>(b.app->transitions().activeCount());
  state.counters["timers"] = static_cast<double>(b.app->timers().activeCount());
  state.counters["bodies"] = static_cast<double>(b.app->physics().bodyCount());
}

// 24 frames lie within the fall effect (it shakes for 420 ms after the bits burst).
void BM_PlayFallEffectFrame_Start(benchmark::State& s) { runFrames(s, 0); }
void BM_PlayFallEffectFrame_After10Levels(benchmark::State& s) { runFrames(s, 10); }
void BM_PlayFallEffectFrame_After100Levels(benchmark::State& s) { runFrames(s, 100); }
void BM_PlayFallEffectFrame_After1000Levels(benchmark::State& s) { runFrames(s, 1000); }
// Far levels are data only: the frame after 10,000 levels costs what it costs after 10.
void BM_PlayFallEffectFrame_After10000Levels(benchmark::State& s) { runFrames(s, 10000); }
// The same frames drawn into a 64 x 36 output: the CPU side of drawing alone.
void BM_PlayFallEffectFrame_Start_CpuDrawOnly(benchmark::State& s) { runFrames(s, 0, 64, 36); }
void BM_PlayFallEffectFrame_After1000Levels_CpuDrawOnly(benchmark::State& s) { runFrames(s, 1000, 64, 36); }
BENCHMARK(BM_PlayFallEffectFrame_Start)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After10Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After100Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After1000Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After10000Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_Start_CpuDrawOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After1000Levels_CpuDrawOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

}  // namespace
