#include "fuzz_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "shell/context.h"

namespace fuzzapp {
namespace {
std::unique_ptr<stage::App> gApp;
std::string gDocDir;

void removeDocDir() {
  std::error_code ec;
  if (!gDocDir.empty()) std::filesystem::remove_all(gDocDir, ec);
}
}  // namespace

stage::App& app() {
  if (gApp) return *gApp;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // In memory where the system has it: every save ends with an fsync, which on a disk made the
  // saved-file target wait on the disk for most of each run.
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "updraft-fuzz-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  gDocDir = buf.data();
  std::atexit(removeDocDir);
  stage::AppConfig c;
  c.headless = true;
  c.assetRoot = FUZZ_ASSET_DIR;
  c.documentDir = gDocDir;
  c.seed = 1;
  c.windowWidth = 320;  // a small offscreen surface: drawing is part of the run, its size is not
  c.windowHeight = 180;
  gApp = std::make_unique<stage::App>(c);
  freshContext();
  return *gApp;
}

void freshContext() { gApp->setClientState(std::make_shared<updraft::GameContext>(*gApp)); }

const std::string& docDir() {
  app();
  return gDocDir;
}

void writeDoc(const std::string& name, const std::string& bytes) {
  std::ofstream(docDir() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace fuzzapp
