// The server's settings: each from a flag, else from its environment variable, else its default.
#pragma once

#include <cstdint>
#include <string>

namespace scoreserver {

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;  // 0 picks a free port (logged at start)
  std::string db = "sqlite:scores.db";
  int listLength = 100;           // rows per list
  std::string timeZone = "UTC";   // of the daily and weekly windows
  int ioThreads = 0;              // threads serving connections; 0: one per CPU
  int threads = 64;               // worker threads for database work
  int maxPending = 1024;          // requests that may wait for a worker (503 beyond)
  int maxConnections = 10000;     // open connections (503 beyond)
  int dbConnections = 16;         // database connections held (readers for SQLite)
  std::string dbListen;           // PostgreSQL: address of the change-notice connection ("" = db)
  int maxQueryBytes = 2048;       // longest query string, in bytes
  int maxNameLength = 32;         // longest player name kept, in characters
  int maxHeaderBytes = 8192;      // request line and header fields, in bytes (431 beyond)
  int maxHeaders = 64;            // header fields (431 beyond)
  int maxBodyBytes = 4096;        // request body (413 beyond)
  int readTimeout = 5;            // seconds a client may take to send a whole request
  int keepAliveTimeout = 15;      // seconds an idle keep-alive connection is kept
  int keepAliveRequests = 0;      // requests served on one connection; 0: no cap
  int64_t clockOffset = 0;        // seconds added to the system clock (tests, demos)
  int homeAppid = 50003;          // the game whose boards the page at "/" shows
  bool logRequests = true;        // one log line per request
  std::string logLevel = "info";  // debug, info, warning or error
  bool logJson = false;           // one JSON object per log line
  bool metrics = true;            // count requests and answer /metrics
  int rateLimitBurst = 10;        // submissions a client may send at once; 0: no limit
  double rateLimitPerSecond = 1;  // submissions a client regains each second; 0: no limit
  std::string trustedProxies;     // comma-separated addresses/networks whose X-Forwarded-For counts
};

// Parses flags (argv) over the environment. Gives an error text, or empty; sets help when --help
// was given.
std::string parseConfig(int argc, char** argv, Config& config, bool& help);

// The --help text.
std::string helpText();

}  // namespace scoreserver
