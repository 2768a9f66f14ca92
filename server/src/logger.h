// The server's log lines: a level for each, a minimum level below which lines are skipped, and a
// choice of plain text or one JSON object per line. Lines go to a LogWriter (its own thread).
#pragma once

#include <string>
#include <string_view>

#include "log_writer.h"

namespace scoreserver {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// "debug", "info", "warning" or "error"; false for anything else.
bool parseLogLevel(std::string_view text, LogLevel& out);

class Logger {
 public:
  Logger(LogWriter& writer, LogLevel minimum, bool json) : writer_(writer), minimum_(minimum), json_(json) {}

  bool enabled(LogLevel level) const { return level >= minimum_; }
  void log(LogLevel level, std::string_view message);
  void info(std::string_view message) { log(LogLevel::Info, message); }
  void error(std::string_view message) { log(LogLevel::Error, message); }
  // A line written at every level (the start and stop lines an operator always needs).
  void always(std::string_view message);

  // One answered request: method, path as it may be logged, the route that answered (empty when
  // none), status, body size and latency. At info level, or warning for a 5xx.
  void request(std::string_view method, std::string_view path, std::string_view route, int status, size_t bytes,
               double seconds);

  void flush() { writer_.flush(); }

 private:
  void emit(LogLevel level, std::string_view message);
  LogWriter& writer_;
  LogLevel minimum_;
  bool json_;
};

// Text as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace scoreserver
