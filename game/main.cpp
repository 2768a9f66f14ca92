// The executable: reads the command line (help and version answer without a window), then a
// windowed app whose assets are found wherever it is started from and whose saved files live in the
// pref path of the build's document names (or the folder given); then the game's start-up.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "build_settings.h"
#include "net/scoreRequests.h"
#include "shell/commandLine.h"
#include "shell/globalFunc.h"
#include "startup.h"
#include "shell/windowMode.h"
#include "stage/app.h"
#include "stage/assets.h"
#include "stage/http.h"
#include "stage/storage.h"

int main(int argc, char** argv) {
  using updraft::CommandLine;
  const CommandLine cl = updraft::parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (cl.action) {
    case CommandLine::Action::Help: std::fputs(updraft::usageText().c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::fputs(updraft::versionText().c_str(), stdout); return 0;
    case CommandLine::Action::Fail:
      std::fprintf(stderr, "updraft: %s\nTry 'updraft --help' for the options.\n", cl.error.c_str());
      return 2;
    case CommandLine::Action::Run: break;
  }

  stage::AppConfig config;
  config.headless = false;
  config.title = "Updraft";
  // The executable's real path (argv[0] has no folder when started through PATH).
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || exe.empty()) exe = argc > 0 && argv[0] ? argv[0] : "";
  config.assetRoot = stage::findAssetRoot(exe, "updraft", "image/bg.jpg");
  if (config.assetRoot.empty()) {
    std::fprintf(stderr, "updraft: the game's assets (image/bg.jpg) were not found\n");
    return 1;
  }
  config.docOrg = updraft::settings::docOrg;
  config.docApp = updraft::settings::docApp;
  if (!cl.dataDir.empty()) {
    config.documentDir = std::filesystem::absolute(cl.dataDir, ec).string();
    std::filesystem::create_directories(config.documentDir, ec);
    if (!std::filesystem::is_directory(config.documentDir)) {
      std::fprintf(stderr, "updraft: '%s' cannot be used as the folder of the saved files\n", cl.dataDir.c_str());
      return 1;
    }
  } else {
    config.documentDir = stage::Storage::prefPath(config.docOrg, config.docApp);
  }
  if (config.documentDir.empty()) {
    std::fprintf(stderr, "updraft: no document directory could be had for saved files\n");
    return 1;
  }
  config.windowIcon = "image/icon.png";
  config.fullscreen = updraft::windowMode::startFullscreen(cl.fullscreen, config.documentDir);
  stage::App app(config);
  updraft::windowMode::remember(cl.fullscreen);
  updraft::GameContext& game = updraft::startUp(app);
  if (!cl.serverUrl.empty()) {
    // The leaderboards' connection check goes where the requests go.
    auto endpoint = stage::httpEndpoint(cl.serverUrl);
    updraft::scoreRequests::setBaseUrl(game, cl.serverUrl);
    updraft::setProbeTarget(game, endpoint->host, endpoint->port);
  }
  int rc = app.run();
  return rc;
}
