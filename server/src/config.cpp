/*
 * Turns the environment and the command line into a Config by way of one table of options. Each
 * row of the table holds a flag, its environment variable, its help text and a setter that checks
 * a value and stores it. parseConfig runs the setters first over the environment and then over
 * argv from left to right, so a later source overwrites an earlier one. helpText prints the same
 * rows, so a new row is parsed and documented at once. Setters write to the Config only after
 * their check has passed.
 */
#include "config.h"

#include "client_address.h"
#include "logger.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace scoreserver {
namespace {

// Strict decimal reader: the whole text must be digits after an optional minus, so "+5", " 5" and
// "5s" are refused. out is written only on success.
bool parseInt(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  // Twelve characters give at most 999999999999, so the sum below cannot overflow an int64_t.
  if (text.empty() || text.size() > 12) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    i = 1;
    if (text.size() == 1) return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  // The range is tested after the sign is applied: "-5" reads well but fails here where lo is 0.
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Splits at the last colon, because an IPv6 host holds colons itself: "[::1]:8080" gives host
// "::1" and port 8080. A text without a colon, or with nothing before it, is refused.
bool parseListen(const std::string& text, Config& c) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int64_t port;
  // An empty port, as in "localhost:", fails in parseInt. Host and port are both stored after this
  // check, so a refused text changes neither.
  if (!parseInt(text.substr(colon + 1), 0, 65535, port)) return false;
  c.listenHost = host;
  c.listenPort = static_cast<int>(port);
  return true;
}

// One row of the table. set returns false to refuse a value, and parseConfig words the error.
struct Option {
  const char* flag;
  const char* env;
  const char* arg;
  const char* help;
  std::function<bool(const std::string&, Config&)> set;
};

// Makes the setter of a plain int field from a pointer to that member. The lambda copies field, lo
// and hi because it outlives this call. Each hi in the table is at most 2147483647, so the cast to
// int keeps the value.
std::function<bool(const std::string&, Config&)> intSetter(int Config::*field, int64_t lo, int64_t hi) {
  return [=](const std::string& v, Config& c) {
    int64_t n;
    if (!parseInt(v, lo, hi, n)) return false;
    c.*field = static_cast<int>(n);
    return true;
  };
}

// The table is built on the first call and then kept, so references and pointers to its rows stay
// valid. Its order is the order of the help text and of the environment checks.
const std::vector<Option>& options() {
  static const std::vector<Option> opts = {
      {"--listen", "SCORESERVER_LISTEN", "HOST:PORT",
       "address to listen on (default 127.0.0.1:8080; port 0 picks a free one)", parseListen},
      {"--db", "SCORESERVER_DB", "URL",
       "database: sqlite:PATH (default sqlite:scores.db) or postgresql://USER@HOST:PORT/DB",
       [](const std::string& v, Config& c) {
         // Reached with an empty value by "--db=" but not by an empty variable, which parseConfig
         // skips. The scheme is not checked here.
         if (v.empty()) return false;
         c.db = v;
         return true;
       }},
      {"--list-length", "SCORESERVER_LIST_LENGTH", "N", "rows per score list, 1..1000 (default 100)",
       intSetter(&Config::listLength, 1, 1000)},
      {"--time-zone", "SCORESERVER_TIME_ZONE", "ZONE",
       "time zone of the daily and weekly lists, UTC or a zone name like Europe/Berlin (default UTC)",
       [](const std::string& v, Config& c) {
         // Only emptiness is refused here; whether the zone exists is for installTimeZone to tell.
         if (v.empty()) return false;
         c.timeZone = v;
         return true;
       }},
      {"--io-threads", "SCORESERVER_IO_THREADS", "N",
       "threads reading and writing the connections, 0..256 (default 0: one per CPU)",
       intSetter(&Config::ioThreads, 0, 256)},
      {"--threads", "SCORESERVER_THREADS", "N", "worker threads for database work, 1..1024 (default 64)",
       intSetter(&Config::threads, 1, 1024)},
      {"--max-pending", "SCORESERVER_MAX_PENDING", "N",
       "requests that may wait for a worker thread, 1..65536 (default 1024; 503 beyond)",
       intSetter(&Config::maxPending, 1, 65536)},
      {"--max-connections", "SCORESERVER_MAX_CONNECTIONS", "N",
       "open client connections, 1..1000000 (default 10000; a 503 and close beyond)",
       intSetter(&Config::maxConnections, 1, 1000000)},
      {"--db-connections", "SCORESERVER_DB_CONNECTIONS", "N", "database connections held, 1..256 (default 16)",
       intSetter(&Config::dbConnections, 1, 256)},
      {"--db-listen", "SCORESERVER_DB_LISTEN", "URL",
       "PostgreSQL: where the connection that listens for other servers' changes goes, a session (default: --db)",
       [](const std::string& v, Config& c) {
         // The default, the address of --db, is had by leaving the option out, not by an empty
         // value.
         if (v.empty()) return false;
         c.dbListen = v;
         return true;
       }},
      {"--max-query-bytes", "SCORESERVER_MAX_QUERY_BYTES", "N",
       "longest accepted query string in bytes, 64..8000 (default 2048)", intSetter(&Config::maxQueryBytes, 64, 8000)},
      {"--max-name-length", "SCORESERVER_MAX_NAME_LENGTH", "N",
       "player names are cut to N characters, 1..255 (default 32)", intSetter(&Config::maxNameLength, 1, 255)},
      {"--max-header-bytes", "SCORESERVER_MAX_HEADER_BYTES", "N",
       "longest request head (request line and header fields), 1024..65536 (default 8192; 431 beyond)",
       intSetter(&Config::maxHeaderBytes, 1024, 65536)},
      {"--max-headers", "SCORESERVER_MAX_HEADERS", "N",
       "most header fields of a request, 1..1000 (default 64; 431 beyond)", intSetter(&Config::maxHeaders, 1, 1000)},
      {"--max-body-bytes", "SCORESERVER_MAX_BODY_BYTES", "N",
       "largest request body, 0..1048576 (default 4096; 413 beyond)", intSetter(&Config::maxBodyBytes, 0, 1048576)},
      {"--read-timeout", "SCORESERVER_READ_TIMEOUT", "SECONDS",
       "time a client has to send a whole request from its first byte, 1..300 (default 5)",
       intSetter(&Config::readTimeout, 1, 300)},
      {"--keep-alive-timeout", "SCORESERVER_KEEP_ALIVE_TIMEOUT", "SECONDS",
       "idle time before a kept-alive connection is closed, 1..3600 (default 15)",
       intSetter(&Config::keepAliveTimeout, 1, 3600)},
      {"--keep-alive-requests", "SCORESERVER_KEEP_ALIVE_REQUESTS", "N",
       "requests served on one connection, 0..100000000 (default 0: no cap)",
       intSetter(&Config::keepAliveRequests, 0, 100000000)},
      {"--clock-offset", "SCORESERVER_CLOCK_OFFSET", "SECONDS",
       "seconds added to the system clock, for tests and demos (default 0)",
       [](const std::string& v, Config& c) {
         int64_t n;
         // The bound is 100 years of 365 days either way, 3153600000 seconds. That is more than a
         // 32-bit int holds, hence the int64_t field and a setter of its own instead of intSetter.
         if (!parseInt(v, -100LL * 365 * 86400, 100LL * 365 * 86400, n)) return false;
         c.clockOffset = n;
         return true;
       }},
      {"--home-appid", "SCORESERVER_HOME_APPID", "N",
       "game whose boards the public page at / shows, 1..2147483647 (default 50003, Updraft)",
       intSetter(&Config::homeAppid, 1, 2147483647)},
      {"--log-requests", "SCORESERVER_LOG_REQUESTS", "0|1", "one log line per request on stderr (default 1)",
       [](const std::string& v, Config& c) {
         // Exactly "0" or "1": words such as "true" or "yes" are refused rather than read as off.
         if (v != "0" && v != "1") return false;
         c.logRequests = v == "1";
         return true;
       }},
      {"--log-level", "SCORESERVER_LOG_LEVEL", "LEVEL",
       "lowest level logged: debug, info (requests, start, stop), warning or error (default info)",
       [](const std::string& v, Config& c) {
         LogLevel l;
         // The level is parsed only as a check; the Config keeps the text.
         if (!parseLogLevel(v, l)) return false;
         c.logLevel = v;
         return true;
       }},
      {"--log-format", "SCORESERVER_LOG_FORMAT", "text|json",
       "log lines as text or one JSON object each (default text)",
       [](const std::string& v, Config& c) {
         if (v != "text" && v != "json") return false;
         c.logJson = v == "json";
         return true;
       }},
      {"--metrics", "SCORESERVER_METRICS", "0|1", "count requests and answer GET /metrics (default 1)",
       [](const std::string& v, Config& c) {
         if (v != "0" && v != "1") return false;
         c.metrics = v == "1";
         return true;
       }},
      {"--rate-limit-burst", "SCORESERVER_RATE_LIMIT_BURST", "N",
       "submissions one client may send at once, 0..1000000000 (default 10; 0: no limit)",
       intSetter(&Config::rateLimitBurst, 0, 1000000000)},
      {"--rate-limit-per-second", "SCORESERVER_RATE_LIMIT_PER_SECOND", "R",
       "submissions one client regains each second, e.g. 1 or 0.2 (default 1; 0: no limit)",
       [](const std::string& v, Config& c) {
         // Lets through digits with at most one dot between them: "1" and "0.2" pass, while ".5",
         // "5." and "-1" do not. strtod alone would also take exponents, hexadecimal, "inf" and
         // "nan".
         if (v.empty() || v.size() > 20 || v.find_first_not_of("0123456789.") != std::string::npos ||
             v.find('.') != v.rfind('.') || v.front() == '.' || v.back() == '.')
           return false;
         double r = std::strtod(v.c_str(), nullptr);
         // Twenty digits pass the filter above, so the upper bound is still needed.
         if (!(r >= 0 && r <= 1e9)) return false;
         c.rateLimitPerSecond = r;
         return true;
       }},
      {"--trusted-proxy", "SCORESERVER_TRUSTED_PROXY", "LIST",
       "comma-separated addresses or networks (10.0.0.0/8, ::1) of proxies whose X-Forwarded-For names the "
       "client (default none: the socket's address)",
       [](const std::string& v, Config& c) {
         // The list is tried on a throwaway ClientAddress, whose trust gives a non-empty text on
         // error; only the text is kept.
         ClientAddress check;
         if (!check.trust(v).empty()) return false;
         c.trustedProxies = v;
         return true;
       }},
  };
  return opts;
}

}  // namespace

std::string helpText() {
  std::string out =
      "Usage: scoreserver [OPTIONS]\n"
      "       scoreserver admin --db URL COMMAND   (see scoreserver admin --help)\n"
      "Score server of Updraft: keeps submitted scores and answers the all-time, daily and weekly lists.\n\n"
      "Options (each may also be set by the environment variable shown; a flag wins):\n";
  // Two lines for each option: flag and help, then the variable's name under the help.
  for (const Option& o : options()) {
    std::string left = std::string("  ") + o.flag + " " + o.arg;
    out += left;
    // Pads to column 32: "  --db URL" is 10 characters long and gets 22 spaces. A left part of 32
    // or more still gets one space, so it never runs into the help.
    out += std::string(left.size() < 32 ? 32 - left.size() : 1, ' ');
    out += o.help;
    out += "\n";
    out += std::string(32, ' ') + "[" + o.env + "]\n";
  }
  out +=
      "  --help                        show this text\n\n"
      "A PostgreSQL password is best given by PGPASSWORD or ~/.pgpass; it is never logged.\n"
      "Endpoints: /api/getphone/getscore.php, getscore2.php (today), getscore3.php (this week),\n"
      "/api/getphone/sendscore.php, /health for operators, the JSON API under /v1/ and the public\n"
      "page of the boards at / and /boards/APPID.\n"
      "The time zone and the name length are stored in the database by the first server on it; every\n"
      "server on that database must use the same (scoreserver admin ... set changes them).\n";
  return out;
}

// Values are applied to config as they are read, so after an error it holds those accepted before
// it. An empty result with help set means that parsing ended early.
std::string parseConfig(int argc, char** argv, Config& config, bool& help) {
  help = false;
  // The environment goes first so that the flags below overwrite it. A bad variable is an error
  // even when a flag would have replaced its value.
  for (const Option& o : options()) {
    const char* v = std::getenv(o.env);
    // A variable set to the empty string counts as unset. The message names the variable and
    // leaves out its value.
    if (v && *v && !o.set(v, config)) return std::string("bad value of ") + o.env;
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Ends the parse at once: arguments after --help are not checked, those before it already
    // were.
    if (arg == "--help" || arg == "-h") {
      help = true;
      return {};
    }
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // Splits at the first "=" only, so a value may hold more of them: "--db=postgresql:host=a"
    // gives "--db" and "postgresql:host=a".
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const Option* found = nullptr;
    for (const Option& o : options())
      if (arg == o.flag) found = &o;
    if (!found) return "unknown option " + arg + " (see --help)";
    if (!hasValue) {
      // The next argument is the value whatever it looks like, so "--clock-offset -60" works. The
      // ++i keeps the loop from reading it again as a flag.
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    if (!found->set(value, config)) return "bad value for " + arg + " (see --help)";
  }
  return {};
}

}  // namespace scoreserver
