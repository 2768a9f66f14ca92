// The command line of `updraft`: what a player or packager may change without rebuilding (the score
// server, the folder of the saved files, fullscreen or windowed), plus --help and --version, which
// answer at once without opening a window.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace updraft {

struct CommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  std::string error;               // Fail: one line saying what was wrong
  std::optional<bool> fullscreen;  // --fullscreen / --windowed (the last one given wins)
  std::string serverUrl;           // --server; "" = the build's score server
  std::string dataDir;             // --data-dir; "" = the build's document directory
};

// Reads the arguments after the program name. Options take their value as the next argument or
// after "=" (--server=URL). A bad option or value gives Action::Fail with the reason.
CommandLine parseCommandLine(const std::vector<std::string>& args);
// The --help text.
std::string usageText();
// The --version line ("updraft 1.1").
std::string versionText();

}  // namespace updraft
