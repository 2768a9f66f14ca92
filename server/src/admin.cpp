/*
 * Runs one administration command against the score database and turns the outcome into an exit
 * status. The command line is parsed into one structure first, then the store is opened from its
 * URL, and the command checks its own options and arguments before it changes or lists standings.
 * Bad usage and store failures travel as two different exceptions to the entry point, which prints
 * them and picks the status. Commands that depend on the current day or week install the stored
 * time zone before they compute any day or week key.
 */
#include "admin.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin_store.h"
#include "clock.h"
#include "conninfo.h"
#include "requests.h"
#include "store.h"

namespace scoreserver {
namespace {

// 24 * 60 * 60 * 1000 milliseconds, a fixed length that ignores days made shorter or longer by
// clock changes.
constexpr int64_t kDayMs = 86400000;

// One entry drives parsing and help alike: an option missing from options is rejected by parse,
// whatever the synopsis says. The code that carries a command out is chosen by name in runCommand,
// so a new command needs a branch there too.
struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  std::vector<const char*> options;  // each takes a value
};

// The list is static because parse keeps a pointer to one of its elements for as long as the
// parsed command line is used.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"delete-name",
       "delete-name [--appid A --type T] NAME",
       "Removes every submission and standing of the player name NAME (exactly as listed), from every\n"
       "list of one game and mode (--appid and --type), or of every game and mode.\n",
       {"--appid", "--type"}},
      {"clear",
       "clear --appid A --type T",
       "Removes every submission and standing of one game and mode: its all-time, daily and weekly\n"
       "lists start empty.\n",
       {"--appid", "--type"}},
      {"prune",
       "prune --older-than-days N",
       "Removes the submissions older than N days, except those that hold a standing: every name's\n"
       "all-time best stays, and so do the current day's and week's lists. The standings of days and\n"
       "weeks that ended before then are removed too. Removed submissions are gone for good.\n",
       {"--older-than-days"}},
      {"export",
       "export --appid A --type T --window all|daily|weekly --format csv|json",
       "Writes every standing of one list (all time, today or this week in the stored time zone) to\n"
       "standard output, in rank order, with the time of the submission that set it (UTC).\n",
       {"--appid", "--type", "--window", "--format"}},
      {"settings",
       "settings",
       "Shows the database's schema version and its stored settings (the time zone of the daily and\n"
       "weekly lists and the longest kept name), which every server on it must be started with.\n",
       {}},
      {"set",
       "set time-zone ZONE | set max-name-length N",
       "Changes a stored setting and rebuilds the standings to match, in one transaction:\n"
       "  time-zone ZONE       the daily and weekly standings are rebuilt from the submissions in ZONE\n"
       "  max-name-length N    a shorter length cuts the stored names, and names that become one are\n"
       "                       merged (the better standing stays); a longer one applies to new names\n"
       "Stop every server on the database first, then start them with the new value.\n",
       {}},
  };
  return list;
}

std::string usage() {
  std::string out =
      "Usage: scoreserver admin [--db URL] COMMAND [OPTIONS]\n"
      "Works on the score servers' database: --db as for the server (else SCORESERVER_DB, else\n"
      "sqlite:scores.db).\n\nCommands:\n";
  for (const Command& c : commands()) out += std::string("  ") + c.synopsis + "\n";
  out += "\nEach command takes --help.\n";
  return out;
}

std::string commandHelp(const Command& c) {
  std::string out = std::string("Usage: scoreserver admin [--db URL] ") + c.synopsis + "\n" + c.help;
  if (std::string(c.name) == "delete-name") out += "A NAME that starts with \"-\" goes after \"--\".\n";
  return out;
}

// Thrown for bad usage: the text goes to standard error with exit status 2.
struct UsageError {
  std::string text;
};

// The command line after parsing. The command stays null when no command word was given, and
// runAdmin returns before anything dereferences it. Option values are still raw text here; number
// and choice check them later.
struct Parsed {
  std::string db;
  const Command* command = nullptr;
  std::map<std::string, std::string> options;
  std::vector<std::string> args;
  bool help = false;
};

// Walks the arguments once from argv[1]. The first plain word must name a command and later ones
// become its arguments. A command's options are accepted only after its name, since until then
// only --db and the help flags are known. When an option is repeated, the last value wins.
Parsed parse(int argc, char** argv) {
  Parsed p;
  const char* env = std::getenv("SCORESERVER_DB");
  // An empty SCORESERVER_DB counts as unset. This is only the starting value, which a --db option
  // replaces.
  p.db = env && *env ? env : "sqlite:scores.db";
  bool onlyArgs = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!onlyArgs && arg == "--") {
      onlyArgs = true;
      continue;
    }
    // After "--" a word that starts with "-" is taken as plain too, which is how a player name
    // such as "-x" can be passed.
    if (onlyArgs || arg.empty() || arg[0] != '-') {
      if (p.command) {
        p.args.push_back(arg);
        continue;
      }
      for (const Command& c : commands())
        if (arg == c.name) p.command = &c;
      if (!p.command) throw UsageError{"unknown command " + arg + " (see scoreserver admin --help)"};
      continue;
    }
    // Parsing goes on after a help flag, so the command may still follow it, and a later unknown
    // option is still an error.
    if (arg == "--help" || arg == "-h") {
      p.help = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    bool known = arg == "--db";
    if (p.command)
      for (const char* o : p.command->options) known = known || arg == o;
    if (!known) throw UsageError{"unknown option " + arg + " (see --help)"};
    if (!hasValue) {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      // The next argument is taken whatever it looks like, even with a leading "-", and ++i keeps
      // the loop from reading it again as an option.
      value = argv[++i];
    }
    if (arg == "--db") p.db = value;
    else p.options[arg] = value;
  }
  return p;
}

// Fetches a required numeric option. A missing option and a value that wholeNumber does not accept
// for lo..hi both end as a UsageError, so callers receive only a usable number.
int64_t number(const Parsed& p, const char* option, int64_t lo, int64_t hi) {
  auto it = p.options.find(option);
  if (it == p.options.end()) throw UsageError{std::string(p.command->name) + " needs " + option};
  std::optional<int64_t> v = wholeNumber(it->second, lo, hi);
  if (!v)
    throw UsageError{"bad value for " + std::string(option) + ": a whole number " + std::to_string(lo) + ".." +
                     std::to_string(hi)};
  return *v;
}

// Both options are required here. Braces evaluate left to right, so with both missing the message
// names --appid.
GameMode gameMode(const Parsed& p) {
  return {static_cast<int>(number(p, "--appid", 1, kMaxAppId)), static_cast<int>(number(p, "--type", 1, kMaxType))};
}

// Fetches a required option that must equal one of the allowed words exactly. The words are joined
// first, as in "csv|json", because both error messages show them.
std::string choice(const Parsed& p, const char* option, const std::vector<std::string>& allowed) {
  auto it = p.options.find(option);
  std::string all;
  for (const auto& a : allowed) all += (all.empty() ? "" : "|") + a;
  if (it == p.options.end()) throw UsageError{std::string(p.command->name) + " needs " + option + " " + all};
  for (const auto& a : allowed)
    if (it->second == a) return a;
  throw UsageError{"bad value for " + std::string(option) + ": one of " + all};
}

// Refuses surplus words as well as missing ones, so a mistyped command line stops before the
// command acts on the store.
void expectArgs(const Parsed& p, size_t n) {
  if (p.args.size() != n)
    throw UsageError{std::string(p.command->name) + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") +
                     " (see scoreserver admin " + p.command->name + " --help)"};
}

// "2025-06-01T12:00:00.123Z".
std::string utcTime(int64_t atMs) {
  // Whole seconds go through the calendar conversion and the remainder is printed as milliseconds:
  // 1500 becomes "1970-01-01T00:00:01.500Z".
  time_t t = static_cast<time_t>(atMs / 1000);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(atMs % 1000));
  return buf;
}

// A CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string modeText(const std::optional<GameMode>& m) {
  return m ? "appid " + std::to_string(m->appid) + " type " + std::to_string(m->type) : "every game and mode";
}

// The stored zone governs which day and week are current; before any server stored one, UTC.
void useStoredZone(AdminStore& store) {
  std::string zone = store.state().timeZone.value_or("UTC");
  std::string error = installTimeZone(zone);
  if (!error.empty()) throw StoreError("the stored time zone cannot be used here: " + error);
}

// Prints one list as CSV or JSON. All options are checked before the store is queried, and the
// text is built completely before it is written, so a store error leaves no partial list on
// standard output.
void exportList(AdminStore& store, const Parsed& p) {
  GameMode mode = gameMode(p);
  std::string window = choice(p, "--window", {"all", "daily", "weekly"});
  std::string format = choice(p, "--format", {"csv", "json"});
  expectArgs(p, 0);
  // Must come before the keys are computed, because the zone decides which day and week now falls
  // in.
  useStoredZone(store);
  int64_t now = nowMs(0);
  Window w = window == "all" ? Window::AllTime : window == "daily" ? Window::Day : Window::Week;
  // The all-time list has no period, so its key is 0.
  int64_t key = w == Window::AllTime ? 0 : w == Window::Day ? dayKey(now) : weekKey(now);
  std::vector<ExportRow> rows = store.standings(mode, w, key);
  std::string out;
  if (format == "csv") {
    out = "rank,name,score,submitted\n";
    // A rank is just the position plus one, so it relies on the order in which the store returns
    // the rows; equal scores get different ranks.
    for (size_t i = 0; i < rows.size(); ++i)
      out += std::to_string(i + 1) + "," + csvField(rows[i].name) + "," + std::to_string(rows[i].score) + "," +
             utcTime(rows[i].atMs) + "\n";
  } else {
    // The ordered JSON type keeps keys in insertion order, where the default one would sort them
    // by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < rows.size(); ++i)
      list.push_back(
          {{"rank", i + 1}, {"name", rows[i].name}, {"score", rows[i].score}, {"submitted", utcTime(rows[i].atMs)}});
    nlohmann::ordered_json doc = {{"appid", mode.appid}, {"type", mode.type}, {"window", window}, {"standings", list}};
    if (w == Window::Day) doc["day"] = dayLabel(key);
    if (w == Window::Week) doc["week"] = weekLabel(key);
    if (w != Window::AllTime) doc["time_zone"] = store.state().timeZone.value_or("UTC");
    out = doc.dump(2) + "\n";
  }
  std::fputs(out.c_str(), stdout);
}

void showSettings(AdminStore& store) {
  StoredState s = store.state();
  const char* unset = "(not stored yet: the first server start stores its own)";
  // The text made by to_string lives until the whole printf call has ended, so its c_str() pointer
  // stays valid while it is printed.
  std::printf("schema version: %d\ntime zone: %s\nmax name length: %s\n", s.schemaVersion,
              s.timeZone ? s.timeZone->c_str() : unset,
              s.maxNameLength ? std::to_string(*s.maxNameLength).c_str() : unset);
}

void changeSetting(AdminStore& store, const Parsed& p) {
  expectArgs(p, 2);
  const std::string& which = p.args[0];
  const std::string& value = p.args[1];
  // Read before the change, so that the messages can still name the old value.
  StoredState s = store.state();
  if (which == "time-zone") {
    // Installing the zone doubles as its check: a name that cannot be used here ends as bad usage
    // before the store is touched.
    std::string error = installTimeZone(value);
    if (!error.empty()) throw UsageError{error};
    // A setting that was never stored compares unequal to any value, so the first one is always
    // written.
    if (s.timeZone == value) {
      std::printf("time zone is already %s\n", value.c_str());
      return;
    }
    store.changeTimeZone(value);
    std::printf(
        "time zone changed from %s to %s; daily and weekly standings rebuilt\n"
        "start every server with --time-zone %s\n",
        s.timeZone.value_or("(none)").c_str(), value.c_str(), value.c_str());
  } else if (which == "max-name-length") {
    std::optional<int64_t> n = wholeNumber(value, 1, 255);
    if (!n) throw UsageError{"bad value for max-name-length: a whole number 1..255"};
    if (s.maxNameLength == *n) {
      std::printf("max name length is already %lld\n", static_cast<long long>(*n));
      return;
    }
    store.changeMaxNameLength(static_cast<int>(*n));
    std::printf("max name length changed from %s to %lld\nstart every server with --max-name-length %lld\n",
                s.maxNameLength ? std::to_string(*s.maxNameLength).c_str() : "(none)", static_cast<long long>(*n),
                static_cast<long long>(*n));
  } else {
    throw UsageError{"unknown setting " + which + " (time-zone or max-name-length)"};
  }
}

void runCommand(AdminStore& store, const Parsed& p) {
  const std::string name = p.command->name;
  if (name == "delete-name") {
    std::optional<GameMode> only;
    // Giving either option makes both required. A lone --appid is therefore an error and does not
    // widen the deletion to every game and mode.
    if (p.options.count("--appid") || p.options.count("--type")) only = gameMode(p);
    expectArgs(p, 1);
    int64_t n = store.deleteName(p.args[0], only);
    std::printf("deleted %lld submissions of %s (%s)\n", static_cast<long long>(n), p.args[0].c_str(),
                modeText(only).c_str());
  } else if (name == "clear") {
    GameMode mode = gameMode(p);
    expectArgs(p, 0);
    int64_t n = store.clear(mode);
    std::printf("cleared %s: %lld submissions deleted\n", modeText(mode).c_str(), static_cast<long long>(n));
  } else if (name == "prune") {
    int64_t days = number(p, "--older-than-days", 0, 36500);
    expectArgs(p, 0);
    useStoredZone(store);
    // With --older-than-days 7 the cutoff lies 604,800,000 ms before now. At the limit of 36500
    // days the product is about 3.2 * 10^12, far inside 64 bits.
    int64_t cutoff = nowMs(0) - days * kDayMs;
    // The day and week that contain the cutoff are passed along with it, computed in the zone
    // installed above.
    int64_t n = store.prune(cutoff, dayKey(cutoff), weekKey(cutoff));
    std::printf("pruned %lld submissions from before %s\n", static_cast<long long>(n), utcTime(cutoff).c_str());
  } else if (name == "export") {
    exportList(store, p);
  } else if (name == "settings") {
    expectArgs(p, 0);
    showSettings(store);
  } else if (name == "set") {
    changeSetting(store, p);
  }
}

}  // namespace

std::unique_ptr<AdminStore> openAdminStore(const std::string& url) {
  // The 7 is the length of "sqlite:", so "sqlite:scores.db" opens "scores.db".
  if (url.rfind("sqlite:", 0) == 0) return openSqliteAdmin(url.substr(7));
  std::string conninfo = postgresConninfo(url);
  if (!conninfo.empty()) return openPostgresAdmin(conninfo);
  throw StoreError("unknown database " + redactUrl(url) + " (use sqlite:PATH or postgresql://...)");
}

// Returns 0 on success or requested help, 2 for bad usage and 1 when the store fails.
int runAdmin(int argc, char** argv) {
  try {
    Parsed p = parse(argc, argv);
    // Answered before the store is opened, so help works without a database. Usage shown because
    // no command was given goes to standard error with status 2.
    if (p.help || !p.command) {
      std::fputs(p.command ? commandHelp(*p.command).c_str() : usage().c_str(), p.help ? stdout : stderr);
      return p.help ? 0 : 2;
    }
    // Opening comes before the command checks its values, so when both the database and an option
    // value are bad, the database error is the one reported.
    std::unique_ptr<AdminStore> store = openAdminStore(p.db);
    runCommand(*store, p);
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "scoreserver admin: %s\n", e.text.c_str());
    return 2;
  } catch (const StoreError& e) {
    std::fprintf(stderr, "scoreserver admin: %s\n", e.what());
    return 1;
  }
}

}  // namespace scoreserver
