#include "fuzz_app.h"

#include <cstdlib>
#include <memory>

#include "shell/context.h"

namespace fuzzapp {
namespace {
std::unique_ptr<stage::App> gApp;
}  // namespace

stage::App& app() {
  if (gApp) return *gApp;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  stage::AppConfig c;
  c.headless = true;
  c.assetRoot = FUZZ_ASSET_DIR;
  // The game reads and saves its files several times a run; on the file system (even in /dev/shm)
  // the opens, renames and fsyncs of those saves took more than a third of each run. The storage's
  // own disk code does not depend on what is written and is covered by the tests.
  c.documentsInMemory = std::make_shared<stage::MemoryFiles>();
  c.seed = 1;
  c.windowWidth = 320;  // a small offscreen surface: drawing is part of the run, its size is not
  c.windowHeight = 180;
  gApp = std::make_unique<stage::App>(c);
  freshContext();
  return *gApp;
}

updraft::GameContext& freshContext() {
  auto made = std::make_shared<updraft::GameContext>(*gApp);
  updraft::GameContext& ctx = *made;
  gApp->setClientState(std::move(made));
  return ctx;
}

updraft::GameContext& game() { return *app().clientState<updraft::GameContext>(); }

void writeDoc(const std::string& name, const std::string& bytes) {
  if (!app().storage().write(name, bytes)) std::abort();
}

}  // namespace fuzzapp
