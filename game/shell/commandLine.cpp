/*
 * Turns the argument list into one CommandLine record and builds the texts for help and version;
 * nothing here prints or exits, so acting on the result is left to the caller. Parsing is one pass
 * from left to right that stops at the first error or at a request for help or version. Each
 * argument is split at its "=" before its name is matched.
 */
#include "shell/commandLine.h"

#include "build_settings.h"
#include "shell/context.h"
#include "stage/http.h"

namespace updraft {

namespace {

// Splits "--name=value" into name and value; other arguments come back whole with no value.
std::pair<std::string, std::optional<std::string>> splitOption(const std::string& arg) {
  auto eq = arg.find('=');
  // Only the first "=" splits, so a value may hold more of them. "--data-dir=" gives an empty
  // value, not a missing one, and "-h=1" stays whole.
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Starts from a fresh record, so options read before the error are dropped.
CommandLine failed(std::string why) {
  CommandLine c;
  c.action = CommandLine::Action::Fail;
  c.error = std::move(why);
  return c;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    auto [name, inlineValue] = splitOption(args[i]);
    // The value of an option that takes one: after "=", or the next argument.
    auto value = [&, name = name, inlineValue = inlineValue]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      // Moves the loop's own index, so the value isn't read again as an option. Whatever follows
      // is taken: "--data-dir --help" names a folder "--help".
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    bool takesValue = name == "--server" || name == "--data-dir";
    // Comes before the names are matched, so "--help=1" fails instead of showing the help.
    if (!takesValue && inlineValue) return failed("option '" + name + "' takes no value");
    if (name == "--help" || name == "-h") {
      c.action = CommandLine::Action::Help;
      return c;
    }
    if (name == "--version") {
      c.action = CommandLine::Action::Version;
      return c;
    }
    if (name == "--fullscreen") {
      c.fullscreen = true;
    } else if (name == "--windowed") {
      c.fullscreen = false;
    } else if (name == "--server") {
      auto url = value();
      if (!url) return failed("option '--server' needs an address (http://HOST[:PORT][/PATH])");
      if (!stage::httpEndpoint(*url)) return failed("'" + *url + "' is not an http:// or https:// address with a host");
      c.serverUrl = *url;
    } else if (name == "--data-dir") {
      auto dir = value();
      // An empty folder is refused because an empty dataDir stands for the default.
      if (!dir || dir->empty()) return failed("option '--data-dir' needs a folder");
      c.dataDir = *dir;
    } else if (!name.empty() && name[0] == '-') {
      return failed("unknown option '" + name + "'");
    } else {
      return failed("unexpected argument '" + name + "'");
    }
  }
  return c;
}

std::string usageText() {
  // The std::string makes each + an append; two plain literals can't be added.
  return std::string(
             "Usage: updraft [OPTION]...\n"
             "A one-button arcade game: jump from platform to platform with the wind.\n"
             "\n"
             "  --fullscreen      start fullscreen (remembered for the next start)\n"
             "  --windowed        start in a window (remembered for the next start)\n"
             "  --server URL      the score server's base address (default ") +
         settings::scoreServerUrl +
         ");\n"
         "                    the connection check before the leaderboards goes to its host and port\n"
         "  --data-dir DIR    folder of the saved files (default: the user's data folder,\n"
         "                    usually ~/.local/share/updraft)\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "In the game: F11 or Alt+Enter toggles fullscreen, Escape goes back.\n";
}

std::string versionText() { return std::string("updraft ") + GameVersion + "\n"; }

}  // namespace updraft
