// A whole game for benchmarks: started up to the menu (headless, or in a real window when a display
// is there), the classic play scene entered, climbed by the good test player and brought into the
// fall effect; one frame (a 60 Hz step and its drawing) measured in wall time and in the main
// thread's CPU time; the process's memory read from /proc.
#pragma once
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../tests/game/autoplayer.h"
#include "play/play.h"
#include "shell/context.h"
#include "shell/load.h"
#include "startup.h"
#include "stage/app.h"
#include "stage/render.h"

namespace bench {

namespace fs = std::filesystem;

// Memory of this process in MiB: resident now and at its peak, the part of it that the graphics
// driver's own files map (Mesa's libraries and LLVM for software OpenGL, and the libraries only
// they load: driverDeps of it), and the heap in use.
struct Memory {
  double rss = 0, peak = 0, driver = 0, driverDeps = 0, heap = 0;
  double heapFree = 0;  // freed heap memory malloc keeps (resident if it was touched)
};

inline double kibLine(const std::string& line) { return std::strtod(line.c_str() + line.find(':') + 1, nullptr); }

inline Memory memoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss = kibLine(line) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) m.peak = kibLine(line) / 1024;
  }
  std::ifstream smaps("/proc/self/smaps");
  // Libraries that only the software GL driver and LLVM load (on Debian 12; the game links none of
  // them): they are mapped because of the driver, as its own files are.
  static const char* const kDriverDeps[] = {"libz3",  "libxml2",    "libicuuc",     "libicudata", "libedit",
                                            "libelf", "libsensors", "libpciaccess", "libdrm_",    "libxcb-dri"};
  bool driverMap = false, depMap = false;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      driverMap = line.find("/dri/") != std::string::npos || line.find("libLLVM") != std::string::npos ||
                  line.find("libgallium") != std::string::npos || line.find("libGL") != std::string::npos ||
                  line.find("libEGL") != std::string::npos || line.find("libglapi") != std::string::npos ||
                  line.find("/dev/dri") != std::string::npos;
      depMap = false;
      for (const char* dep : kDriverDeps) depMap = depMap || line.find(dep) != std::string::npos;
    } else if ((driverMap || depMap) && line.rfind("Rss:", 0) == 0) {
      m.driver += kibLine(line) / 1024;
      if (depMap) m.driverDeps += kibLine(line) / 1024;
    }
  }
  struct mallinfo2 mi = mallinfo2();
  m.heap = static_cast<double>(mi.uordblks) / (1024.0 * 1024.0);
  m.heapFree = static_cast<double>(mi.fordblks) / (1024.0 * 1024.0);
  return m;
}

// For a look at what is resident: /proc/self/smaps copied to a file.
inline void copyFile(const char* from, const char* to) {
  std::ifstream in(from);
  std::ofstream(to) << in.rdbuf();
}

inline double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// CPU of every thread of the process (the GL driver's rasteriser threads too).
inline double processCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct FrameCost {
  double updateUs = 0, renderUs = 0;  // wall time of the step and of the drawing
  double cpuUs = 0, updateCpuUs = 0;  // the main thread's CPU in both, and in the step alone
  double processCpuUs = 0;            // every thread's CPU in both (the driver's threads too)
  int drawCalls = 0;
};

struct GameBench {
  fs::path doc;
  std::unique_ptr<stage::App> app;
  updraft::GameContext* game = nullptr;  // owned by app, made by the start-up
  updraft::PlayScene* scene = nullptr;
  double loadMs = 0;     // the loading scene's synchronous step (wall time)
  double loadCpuMs = 0;  // the main thread's CPU in the step that ran it
  double climbSeconds = 0;

  // window: a real window on $DISPLAY (the caller checks there is one); else headless with an
  // offscreen output of outW x outH pixels. A tiny headless output leaves out the software fill.
  // fullscreen: the window is put over the whole display once it is made.
  GameBench(bool window, int outW, int outH, const std::string& tag, bool fullscreen = false) {
    if (!window) setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    doc = fs::temp_directory_path() / ("updraft-bench-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(doc);
    fs::create_directories(doc);
    std::ofstream(doc / "keycontroler.json")
        << R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})";
    stage::AppConfig c;
    c.headless = !window;
    c.assetRoot = UPDRAFT_ASSET_DIR;
    c.documentDir = doc.string();
    c.seed = 1;
    c.windowWidth = outW;
    c.windowHeight = outH;
    app = std::make_unique<stage::App>(c);
    if (fullscreen) app->setFullscreen(true);
    game = &updraft::startUp(*app);
    // The load step runs inside one of these steps, by far the costliest: its main-thread CPU.
    for (int k = 0; k < 500 && app->scenes().current() != "menu"; ++k) {
      double c0 = threadCpuUs();
      app->advance(10);
      loadCpuMs = std::max(loadCpuMs, (threadCpuUs() - c0) / 1000);
    }
    loadMs = game->lastLoadMicros / 1000;
  }
  ~GameBench() {
    app.reset();
    fs::remove_all(doc);
  }

  void press(const char* key) {
    app->injectKey("down", key);
    app->injectKey("up", key);
  }

  // Steps of 60 Hz for ms milliseconds of game time, each drawn as the game draws them.
  void runDrawn(double ms) {
    const double step = 1000.0 / 60;
    for (; ms >= step; ms -= step) {
      app->advance(step);
      app->renderer().draw(app->stage());
    }
    if (ms > 1e-9) app->advance(ms);
  }

  // fromMenu: as a player comes to it, the menu shown (drawn) for half a second first, and the
  // play scene's first second drawn; else play entered straight from the loading, undrawn.
  void enterPlay(bool fromMenu = false) {
    game->mode = 1;
    if (fromMenu) runDrawn(500);
    app->scenes().gotoScene("play1");
    if (fromMenu) runDrawn(1000);
    else app->advance(1000);
    scene = dynamic_cast<updraft::PlayScene*>(app->scenes().scene("play1"));
  }

  // The good player climbs until `levels` levels lie below the highest one made; a lost run is
  // replayed and the climb goes on.
  void climb(int levels) {
    updraft::test::AutoPlayer bot(*scene);
    auto start = std::chrono::steady_clock::now();
    auto press = [this] { this->press("center"); };
    while (scene->run().highestLevel() < levels + 6) {
      bot.playUntil([&] { return scene->run().highestLevel() >= levels + 6 || scene->parts().failPanel.shown(); },
                    60000, press);
      if (scene->parts().failPanel.shown()) {
        this->press("right");
        app->advance(600);
      }
    }
    climbSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    app->advance(100);
  }

  // A miss: the next level's blocks kept away and a jump; stops 60 ms into the fall effect.
  void startFall() {
    for (auto& a : scene->anchorsOf(scene->run().level() + 1)) {
      a->stopSliding();
      a->block->x = scene->parts().player->x > 960 ? a->block->leftStop.x - 300 : a->block->rightStop.x + 300;
    }
    press("center");
    // Every step drawn, as the game draws them: what the jump shows is uploaded as it appears,
    // and the fall's first measured frame is not drawn with caches a second of undrawn steps cold.
    runDrawn(1102 + 60);
  }

  // One 60 Hz step and its frame drawn (presented, in a window). Not inlined, so that a profiler
  // can count it alone (valgrind --toggle-collect='bench::GameBench::frame*').
  [[gnu::noinline]] FrameCost frame() {
    FrameCost f;
    double c0 = threadCpuUs(), p0 = bench::processCpuUs();
    auto t0 = std::chrono::steady_clock::now();
    app->advance(1000.0 / 60);
    auto t1 = std::chrono::steady_clock::now();
    f.updateCpuUs = threadCpuUs() - c0;
    app->renderer().draw(app->stage());
    auto t2 = std::chrono::steady_clock::now();
    f.cpuUs = threadCpuUs() - c0;
    f.processCpuUs = bench::processCpuUs() - p0;
    f.updateUs = std::chrono::duration<double, std::micro>(t1 - t0).count();
    f.renderUs = std::chrono::duration<double, std::micro>(t2 - t1).count();
    f.drawCalls = app->renderer().lastDrawCalls();
    return f;
  }
};

}  // namespace bench
