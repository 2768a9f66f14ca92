// The server's settings: each from a flag, else from its environment variable, else its default.
#pragma once

#include <cstdint>
#include <string>

namespace scoreserver {

struct Config {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;               // 0 picks a free port (logged at start)
    std::string db = "sqlite:scores.db";
    int listLength = 100;                // rows per list
    std::string timeZone = "UTC";        // of the daily and weekly windows
    int threads = 256;                   // request worker threads
    int maxPending = 1024;               // accepted connections waiting for a worker
    int dbConnections = 16;              // database connections held (readers for SQLite)
    int maxQueryBytes = 2048;            // longest query string, in bytes
    int maxNameLength = 32;              // longest player name kept, in characters
    int readTimeout = 5;                 // seconds a client may take to send a request
    int keepAliveTimeout = 2;            // seconds an idle keep-alive connection is kept
    int keepAliveRequests = 100;         // requests served on one connection before it is closed
    int64_t clockOffset = 0;             // seconds added to the system clock (tests, demos)
    bool logRequests = true;             // one log line per request
};

// Parses flags (argv) over the environment. Gives an error text, or empty; sets help when --help
// was given.
std::string parseConfig(int argc, char** argv, Config& config, bool& help);

// The --help text.
std::string helpText();

}  // namespace scoreserver
