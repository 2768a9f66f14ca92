// The one headless app of a game fuzz target: software renderer, dummy audio, the repository's
// assets, and a temporary document directory (in /dev/shm when there is one) removed at exit.
#pragma once
#include <string>

#include "stage/app.h"

namespace fuzzapp {
// Makes the app on first use.
stage::App& app();
// The document directory of the app.
const std::string& docDir();
// Writes a file of the document directory whole.
void writeDoc(const std::string& name, const std::string& bytes);
}  // namespace fuzzapp
