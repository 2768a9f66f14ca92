/*
 * Messages and answered requests are filtered by level, formatted as plain text or as one JSON
 * object, and passed to the writer as a single line. Both paths take their level names from one
 * function, which parsing also uses, so a name that is accepted is the name that is printed. In
 * JSON, caller-supplied text goes through the escaper, which keeps a newline inside it from
 * splitting the record.
 */
#include "logger.h"

#include <cstdio>

namespace scoreserver {
namespace {

const char* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    default: return "error";
  }
}

}  // namespace

// Matching is exact and case-sensitive; on failure out keeps its value, so a caller can preset a
// default.
bool parseLogLevel(std::string_view text, LogLevel& out) {
  for (LogLevel l : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error})
    if (text == levelName(l)) {
      out = l;
      return true;
    }
  return false;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  // Unsigned, because a negative char from a UTF-8 byte would pass the test below 0x20 and be
  // escaped as a control character.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Skips the level check, yet the line is still labelled info.
void Logger::always(std::string_view message) { emit(LogLevel::Info, message); }

void Logger::log(LogLevel level, std::string_view message) {
  if (enabled(level)) emit(level, message);
}

void Logger::emit(LogLevel level, std::string_view message) {
  if (json_) {
    writer_.write("{\"time\":\"" + utcStamp() + "\",\"level\":\"" + levelName(level) +
                  "\",\"message\":" + jsonString(message) + "}");
  } else {
    writer_.write(utcStamp() + " " + levelName(level) + " " + std::string(message));
  }
}

void Logger::request(std::string_view method, std::string_view path, std::string_view route, int status, size_t bytes,
                     double seconds) {
  // A 503 is a warning and passes a minimum of warning; a 404 is info and is skipped there.
  const LogLevel level = status >= 500 ? LogLevel::Warning : LogLevel::Info;
  if (!enabled(level)) return;
  char latency[32];
  std::string line;
  line.reserve(160);
  if (json_) {
    // Seconds become milliseconds: 0.0123 gives 12.300, written unquoted as a JSON number.
    std::snprintf(latency, sizeof latency, "%.3f", seconds * 1000);
    line += "{\"time\":\"" + utcStamp() + "\",\"level\":\"" + levelName(level) + "\",\"method\":";
    line += jsonString(method);
    line += ",\"path\":";
    line += jsonString(path);
    line += ",\"route\":";
    line += route.empty() ? std::string("null") : jsonString(route);
    line += ",\"status\":" + std::to_string(status) + ",\"bytes\":" + std::to_string(bytes) +
            ",\"latency_ms\":" + latency + "}";
  } else {
    std::snprintf(latency, sizeof latency, "%.3fms", seconds * 1000);
    line += utcStamp();
    line += ' ';
    line += levelName(level);
    line += ' ';
    line += method;
    line += ' ';
    line += path;
    line += ' ';
    line += std::to_string(status);
    line += ' ';
    line += std::to_string(bytes);
    line += "B ";
    line += latency;
  }
  writer_.write(line);
}

}  // namespace scoreserver
