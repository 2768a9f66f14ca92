// Finding the asset root wherever the game is started from: a folder next to the executable, the
// build tree's source folder, or the installed share folder (share/<appName>/assets), whichever
// holds the game's probe file first.
#pragma once
#include <string>
#include <vector>

namespace stage {

// Candidate folders, in the order they are tried (compiled-in build and install paths last).
std::vector<std::string> assetRootCandidates(const std::string& executablePath, const std::string& appName);
// The first candidate that holds `probeFile` (with an empty one: the first that exists); "" when none.
std::string findAssetRoot(const std::string& executablePath, const std::string& appName,
                          const std::string& probeFile = "");

}  // namespace stage
