// The executable: a windowed app whose assets are found wherever it is started from and whose
// saved files live in the pref path of the build's document names; then the game's start-up.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "build_settings.h"
#include "shell/startup.h"
#include "stage/app.h"
#include "stage/assets.h"
#include "stage/storage.h"

int main(int argc, char** argv) {
  stage::AppConfig config;
  config.headless = false;
  config.title = "Updraft";
  // The executable's real path (argv[0] has no folder when started through PATH).
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || exe.empty()) exe = argc > 0 && argv[0] ? argv[0] : "";
  config.assetRoot = stage::findAssetRoot(exe);
  if (config.assetRoot.empty()) {
    std::fprintf(stderr, "updraft: the game's assets (image/bg.jpg) were not found\n");
    return 1;
  }
  config.docOrg = updraft::settings::docOrg;
  config.docApp = updraft::settings::docApp;
  config.documentDir = stage::Storage::prefPath(config.docOrg, config.docApp);
  if (config.documentDir.empty()) {
    std::fprintf(stderr, "updraft: no document directory could be had for saved files\n");
    return 1;
  }
  stage::App app(config);
  updraft::startUp();
  int rc = app.run();
  updraft::shutDown();
  return rc;
}
