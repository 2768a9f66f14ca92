#include "fuzz_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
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

updraft::GameContext& freshContext() {
  auto made = std::make_shared<updraft::GameContext>(*gApp);
  updraft::GameContext& ctx = *made;
  gApp->setClientState(std::move(made));
  return ctx;
}

updraft::GameContext& game() { return *app().clientState<updraft::GameContext>(); }

const std::string& docDir() {
  app();
  return gDocDir;
}

void writeDoc(const std::string& name, const std::string& bytes) {
  // Plain system calls: a stream would be set up and torn down three times every run.
  const std::string path = docDir() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) std::abort();
    if (n > 0) done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace fuzzapp
