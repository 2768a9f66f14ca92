// Finding the asset root wherever the game is started from: a folder next to the executable, the
// build tree's source folder, or the installed share folder, whichever holds image/bg.jpg first.
#pragma once
#include <string>
#include <vector>

namespace stage {

// Candidate folders, in the order they are tried (compiled-in build and install paths last).
std::vector<std::string> assetRootCandidates(const std::string& executablePath);
// The first candidate that holds `probeFile`; "" when none.
std::string findAssetRoot(const std::string& executablePath, const std::string& probeFile = "image/bg.jpg");

}  // namespace stage
