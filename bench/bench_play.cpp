// Cost of one frame of the play scene in its busiest moment, the fall effect (sixty bits, the shake,
// the specks), right at the start of a run and after the good test player has climbed 10 and 1,000
// levels (every level stays: anchors are never removed, the far ones sleep). Update (one 60 Hz step of timers, tweens,
// sprites, welds and physics) and headless render (software renderer) are measured apart.
// Printed, not asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "../tests/game/autoplayer.h"
#include "play/play.h"
#include "shell/global.h"
#include "shell/startup.h"
#include "stage/app.h"
#include "stage/render.h"

namespace {

namespace fs = std::filesystem;

// One headless game in the classic play scene, climbed to `levels` and then in a fall effect.
struct PlayBench {
  fs::path doc;
  std::unique_ptr<stage::App> app;
  updraft::PlayScene* scene = nullptr;
  double climbSeconds = 0;

  // outW x outH: the headless output in pixels. A tiny output leaves out the software fill, so the
  // render figure is what the CPU spends walking the tree and building geometry, which is what a
  // window with an accelerated renderer costs the CPU (the GPU fills the pixels).
  explicit PlayBench(int levels, int outW = 1280, int outH = 720) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    doc = fs::temp_directory_path() / ("updraft-bench-play-" + std::to_string(::getpid()) + "-" + std::to_string(levels));
    fs::remove_all(doc);
    fs::create_directories(doc);
    std::ofstream(doc / "keycontroler.json")
        << R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})";
    stage::AppConfig c;
    c.headless = true;
    c.assetRoot = UPDRAFT_ASSET_DIR;
    c.documentDir = doc.string();
    c.seed = 1;
    c.windowWidth = outW;
    c.windowHeight = outH;
    app = std::make_unique<stage::App>(c);
    updraft::startUp();
    for (int k = 0; k < 500 && app->scenes().current() != "menu"; ++k) app->advance(10);
    updraft::global.mode = 1;
    app->scenes().gotoScene("play1");
    app->advance(1000);
    scene = dynamic_cast<updraft::PlayScene*>(app->scenes().scene("play1"));

    // Climb: the good player jumps; a lost run is replayed and the climb goes on.
    auto press = [this] {
      app->injectKey("down", "center");
      app->injectKey("up", "center");
    };
    updraft::test::AutoPlayer bot(*scene);
    auto start = std::chrono::steady_clock::now();
    while (scene->madDong < levels + 6) {
      bot.playUntil([&] { return scene->madDong >= levels + 6 || scene->gFail.shown(); }, 60000, press);
      if (scene->gFail.shown()) {
        app->injectKey("down", "right");
        app->injectKey("up", "right");
        app->advance(600);
      }
    }
    climbSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    app->advance(100);

    // A miss: keep the next level's blocks away and jump; stop 60 ms into the fall effect.
    for (auto& a : scene->anchorsOf(scene->mainObj->dong + 1)) {
      app->transitions().cancel(a->heart.get());
      a->heart->x = scene->mainObj->x > 960 ? a->heart->Lpoint.x - 300 : a->heart->Rpoint.x + 300;
    }
    press();
    app->advance(1102 + 60);
  }
  ~PlayBench() {
    updraft::shutDown();
    app.reset();
    fs::remove_all(doc);
  }
};

void runFrames(benchmark::State& state, int levels, int outW = 1280, int outH = 720) {
  PlayBench b(levels, outW, outH);
  size_t anchors = b.scene->platforms().size();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    b.app->advance(1000.0 / 60);
    auto t1 = std::chrono::steady_clock::now();
    b.app->renderer().draw(b.app->stage());
    auto t2 = std::chrono::steady_clock::now();
    double update = std::chrono::duration<double, std::micro>(t1 - t0).count();
    double render = std::chrono::duration<double, std::micro>(t2 - t1).count();
    state.SetIterationTime((update + render) / 1e6);
    state.counters["updateUs"] += update;
    state.counters["renderUs"] += render;
  }
  state.counters["updateUs"] = benchmark::Counter(state.counters["updateUs"], benchmark::Counter::kAvgIterations);
  state.counters["renderUs"] = benchmark::Counter(state.counters["renderUs"], benchmark::Counter::kAvgIterations);
  state.counters["anchors"] = static_cast<double>(anchors);
  state.counters["objectsInWorld"] = static_cast<double>(b.scene->gObj->numChildren());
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
// The same frames drawn into a 64 x 36 output: the CPU side of drawing alone.
void BM_PlayFallEffectFrame_Start_CpuDrawOnly(benchmark::State& s) { runFrames(s, 0, 64, 36); }
void BM_PlayFallEffectFrame_After1000Levels_CpuDrawOnly(benchmark::State& s) { runFrames(s, 1000, 64, 36); }
BENCHMARK(BM_PlayFallEffectFrame_Start)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After10Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After100Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After1000Levels)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_Start_CpuDrawOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayFallEffectFrame_After1000Levels_CpuDrawOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
