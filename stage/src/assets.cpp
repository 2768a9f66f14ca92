// Finding the asset root: next to the executable first, then the build tree's source folder and the
// installed share folder that the build compiled in.
#include "stage/assets.h"

#include <sys/stat.h>

namespace stage {

#ifndef STAGE_ASSET_DIR_BUILD
#define STAGE_ASSET_DIR_BUILD ""
#endif
#ifndef STAGE_ASSET_DIR_INSTALL
#define STAGE_ASSET_DIR_INSTALL ""
#endif

namespace {
// A failed stat counts as no file, and a link to a regular file counts as one, since stat follows
// links.
bool isFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// Order is preference. For "/opt/bin/game" and appName "demo" the list starts with
// "/opt/bin/assets", "/opt/bin/../assets" and "/opt/bin/../share/demo/assets".
std::vector<std::string> assetRootCandidates(const std::string& executablePath, const std::string& appName) {
  std::vector<std::string> out;
  std::string dir;
  size_t slash = executablePath.find_last_of('/');
  if (slash != std::string::npos) dir = executablePath.substr(0, slash);
  else if (!executablePath.empty()) dir = ".";
  if (!dir.empty()) {
    out.push_back(dir + "/assets");
    out.push_back(dir + "/../assets");
    if (!appName.empty()) out.push_back(dir + "/../share/" + appName + "/assets");
  }
  // Reads the literal's first character, so an empty path is never offered as a candidate.
  if (*STAGE_ASSET_DIR_BUILD) out.push_back(STAGE_ASSET_DIR_BUILD);
  if (*STAGE_ASSET_DIR_INSTALL) out.push_back(STAGE_ASSET_DIR_INSTALL);
  return out;
}

// Returns the first candidate holding probeFile as a regular file; an empty probeFile accepts the
// first existing directory. An empty result means none matched.
std::string findAssetRoot(const std::string& executablePath, const std::string& appName, const std::string& probeFile) {
  for (const std::string& c : assetRootCandidates(executablePath, appName))
    if (probeFile.empty() ? isDir(c) : isFile(c + "/" + probeFile)) return c;
  return "";
}

}  // namespace stage
