// The command line: every option, both value forms, the last of --fullscreen/--windowed winning,
// and the bad options and values that must stop the game with a reason.
#include <gtest/gtest.h>

#include "shell/commandLine.h"

namespace updraft::test {
namespace {

using Action = CommandLine::Action;

// Each row gives the arguments and the complete expected result. All four fields are checked for
// every row, so an option that also changed a field it has no business with would fail here.
TEST(CommandLine, GoodArgumentsAreRead) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    // Three states: nullopt means neither window option was given, which must stay distinct from
    // false, the result of --windowed.
    std::optional<bool> fullscreen;
    std::string server, dataDir;
  };
  const Case cases[] = {
      {{}, Action::Run, std::nullopt, "", ""},
      {{"--fullscreen"}, Action::Run, true, "", ""},
      {{"--windowed"}, Action::Run, false, "", ""},
      {{"--fullscreen", "--windowed"}, Action::Run, false, "", ""},
      {{"--windowed", "--fullscreen"}, Action::Run, true, "", ""},
      {{"--server", "http://127.0.0.1:9000"}, Action::Run, std::nullopt, "http://127.0.0.1:9000", ""},
      {{"--server=https://scores.example.org/u"}, Action::Run, std::nullopt, "https://scores.example.org/u", ""},
      {{"--data-dir", "/tmp/x y"}, Action::Run, std::nullopt, "", "/tmp/x y"},
      {{"--data-dir=rel/dir", "--fullscreen"}, Action::Run, true, "", "rel/dir"},
      {{"--help"}, Action::Help, std::nullopt, "", ""},
      {{"-h"}, Action::Help, std::nullopt, "", ""},
      {{"--version"}, Action::Version, std::nullopt, "", ""},
      // Help and version answer whatever else stands after them.
      {{"--version", "--bogus"}, Action::Version, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joins the arguments into a label for failure messages; for the row without arguments it
    // stays empty.
    for (auto& a : c.args) shown += a + " ";
    CommandLine got = parseCommandLine(c.args);
    // The parser's error text is added to the message, so a good row that is wrongly refused also
    // shows the reason.
    EXPECT_EQ(got.action, c.action) << shown << got.error;
    EXPECT_EQ(got.fullscreen, c.fullscreen) << shown;
    EXPECT_EQ(got.serverUrl, c.server) << shown;
    EXPECT_EQ(got.dataDir, c.dataDir) << shown;
  }
}

TEST(CommandLine, BadArgumentsFailWithTheReason) {
  // Every row needs at least one argument, because the loop labels failures with args[0]. The last
  // row shows that a valid option before a bad one does not rescue the line, whereas --version
  // before --bogus still answers.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-f"}, "unknown option '-f'"},
      {{"play"}, "unexpected argument 'play'"},
      {{"--server"}, "option '--server' needs an address"},
      {{"--server", "127.0.0.1:8080"}, "'127.0.0.1:8080' is not an http:// or https:// address"},
      {{"--server=ftp://example.org"}, "is not an http:// or https:// address"},
      {{"--data-dir"}, "option '--data-dir' needs a folder"},
      {{"--data-dir="}, "option '--data-dir' needs a folder"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
      {{"--windowed", "--bogus"}, "unknown option '--bogus'"},
  };
  for (auto& [args, reason] : cases) {
    CommandLine got = parseCommandLine(args);
    EXPECT_EQ(got.action, Action::Fail) << args[0];
    // The reason only has to occur somewhere in the error. The ftp row relies on this: it lists
    // just the tail of the message, without the quoted address.
    EXPECT_NE(got.error.find(reason), std::string::npos) << args[0] << ": " << got.error;
  }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheGameVersion) {
  std::string help = usageText();
  // The two options that take a value are searched with their placeholder, so the help must show
  // that a value follows.
  for (const char* option : {"--fullscreen", "--windowed", "--server URL", "--data-dir DIR", "--help", "--version"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // Compared whole, including the line break at the end.
  EXPECT_EQ(versionText(), "updraft 1.1\n");
}

}  // namespace
}  // namespace updraft::test
