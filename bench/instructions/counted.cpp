// Work whose instructions are counted, not timed, so that the cost on a TV box's CPU can be judged
// from this machine: the count is the same from run to run, loaded machine or not, and the arm64
// build gives its own count under qemu. bench/instructions/run.sh runs it under valgrind (this
// machine's CPU) and under qemu (arm64) and prints both.
//
//   updraft_counted load       the start-up up to the menu (the loading scene's step included)
//   updraft_counted frame N    one frame, then N frames (update and draw into a 64x36 output, so
//                              the software fill drops out) of the busiest scene: the fall effect
//                              after a miss; each is a counted region of its own
//   updraft_counted update N L the fall effect's update step alone (timers, tweens, sprites, welds,
//                              physics; no drawing) after the good test player has climbed L
//                              levels: one step, then N steps. The climb runs before valgrind
//                              starts instrumenting (run it with --instr-atstart=no), so even
//                              10,000 levels take a few minutes.
//
// Only the main thread's instructions inside updraftCountedRegion() count. It also prints the bytes the
// program holds from malloc before and after the counted work (the same measure on every CPU).
#include <malloc.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../../tests/game/autoplayer.h"
#include "play/play.h"
#include "shell/context.h"
#include "startup.h"
#include "stage/app.h"
#include "stage/render.h"

namespace fs = std::filesystem;

// The counted work runs inside this function; counters look for its name. The end marker tells
// the qemu counter where the region stops (valgrind counts the function inclusively).
extern "C" __attribute__((noinline)) void updraftCountEnd() { asm volatile(""); }
extern "C" __attribute__((noinline)) void updraftCountedRegion(const std::function<void()>& work) {
  work();
  updraftCountEnd();
}

namespace {

size_t heapInUse() { return mallinfo2().uordblks; }

long peakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct Game {
  fs::path doc;
  std::unique_ptr<stage::App> app;
  updraft::GameContext* game = nullptr;  // owned by app, made by the start-up

  Game() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    doc = fs::temp_directory_path() / ("updraft-counted-" + std::to_string(::getpid()));
    fs::remove_all(doc);
    fs::create_directories(doc);
    std::ofstream(doc / "keycontroler.json")
        << R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})";
    stage::AppConfig c;
    c.headless = true;
    c.assetRoot = UPDRAFT_ASSET_DIR;
    c.documentDir = doc.string();
    c.seed = 1;
    c.windowWidth = 64;
    c.windowHeight = 36;
    app = std::make_unique<stage::App>(c);
  }
  ~Game() {
    app.reset();
    fs::remove_all(doc);
  }
  void toMenu() {
    game = &updraft::startUp(*app);
    for (int k = 0; k < 500 && app->scenes().current() != "menu"; ++k) app->advance(10);
  }
  void press() {
    app->injectKey("down", "center");
    app->injectKey("up", "center");
  }
  updraft::PlayScene* enterClassic() {
    game->mode = 1;
    app->scenes().gotoScene("play1");
    app->advance(1000);
    return dynamic_cast<updraft::PlayScene*>(app->scenes().scene("play1"));
  }
  // The good player climbs until `levels` levels lie below the highest one made (a lost run is
  // replayed and the climb goes on); then a miss, and 60 ms into its fall effect.
  void climbToFallEffect(int levels) {
    updraft::PlayScene* scene = enterClassic();
    updraft::test::AutoPlayer bot(*scene);
    auto over = [&] { return scene->parts().failPanel.shown(); };
    while (scene->run().highestLevel() < levels + 6) {
      bot.playUntil([&] { return scene->run().highestLevel() >= levels + 6 || over(); }, 60000, [this] { press(); });
      if (over()) {
        app->injectKey("down", "right");
        app->injectKey("up", "right");
        app->advance(600);
      }
    }
    app->advance(100);
    for (auto& a : scene->anchorsOf(scene->run().level() + 1)) {
      a->stopSliding();
      a->block->x = scene->parts().player->x > 960 ? a->block->leftStop.x - 300 : a->block->rightStop.x + 300;
    }
    press();
    app->advance(1102 + 60);
  }
  // Classic mode, a press while no landing is possible: the fall effect starts 1,102 ms later
  // (the jump's way up and down); 60 ms into it, its bits, shake and specks are all on screen.
  void toFallEffect() {
    game->mode = 1;
    app->scenes().gotoScene("play1");
    app->advance(1000);
    auto* scene = dynamic_cast<updraft::PlayScene*>(app->scenes().scene("play1"));
    updraft::test::AutoPlayer bot(*scene);
    for (int k = 0; k < 600 && bot.wouldLand(); ++k) app->advance(1000.0 / 60);
    press();
    app->advance(1102 + 60);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  int frames = argc > 2 ? std::atoi(argv[2]) : 0;
  int levels = argc > 3 ? std::atoi(argv[3]) : -1;
  if (what != "load" && !(what == "frame" && frames > 0) && !(what == "update" && frames > 0 && levels >= 0)) {
    std::fprintf(stderr, "usage: %s load | frame N | update N LEVELS\n", argv[0]);
    return 2;
  }
  Game game;
  if (what == "frame") {
    game.toMenu();
    game.toFallEffect();
  } else if (what == "update") {
    game.toMenu();
    game.climbToFallEffect(levels);
    CALLGRIND_START_INSTRUMENTATION;
  }
  size_t before = heapInUse();
  auto frame = [&] {
    game.app->advance(1000.0 / 60);
    game.app->renderer().draw(game.app->stage());
  };
  auto step = [&] { game.app->advance(1000.0 / 60); };
  if (what == "load") {
    updraftCountedRegion([&] { game.toMenu(); });
  } else if (what == "update") {
    updraftCountedRegion(step);
    updraftCountedRegion([&] {
      for (int k = 0; k < frames; ++k) step();
    });
  } else {
    // Two regions: the first frame (with its one-off work), then N frames in a steady state.
    updraftCountedRegion(frame);
    updraftCountedRegion([&] {
      for (int k = 0; k < frames; ++k) frame();
    });
  }
  std::printf("heapBeforeKiB %zu heapAfterKiB %zu peakRssKiB %ld\n", before / 1024, heapInUse() / 1024, peakRssKiB());
  return 0;
}
