// The executable: a windowed app whose assets are found wherever it is started from and whose
// saved files live in the pref path of the build's document names; then the game's start-up.
#include <cstdio>

#include "build_settings.h"
#include "shell/startup.h"
#include "stage/app.h"
#include "stage/assets.h"
#include "stage/storage.h"

int main(int argc, char** argv) {
  (void)argc;
  stage::AppConfig config;
  config.headless = false;
  config.title = "Updraft";
  config.assetRoot = stage::findAssetRoot(argv[0]);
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
