// Helper functions every module may use: JSON files in the document storage, trimming white space,
// device queries, the connectivity probe and the centre point of a display object.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "stage/display.h"

namespace updraft {

class GameContext;

// Deepest nesting of arrays and objects that getTable keeps (the top-level value is depth 1).
inline constexpr int kMaxDepth = 64;
// Longest saved file getTable reads: the game's own files hold a few hundred bytes, and a longer
// file would cost time and memory on every later save that writes it back.
inline constexpr size_t kMaxSavedFileBytes = 64 * 1024;
// Reads and decodes a JSON file; nullopt when missing, unreadable, not a regular file (a FIFO, a
// folder), longer than kMaxSavedFileBytes, empty or not valid JSON. Arrays
// and objects that would lie deeper than kMaxDepth are left out of the array or object around them,
// so a damaged file keeps what the game wrote. `directory` "" means the app's document directory.
std::optional<nlohmann::json> getTable(const std::string& fileName, const std::string& directory = "");
// Writes the record as compact JSON, atomically (temporary file renamed over the old one). A failed
// write leaves the old file intact and answers false, with the reason in *error when given.
bool setTable(const nlohmann::json& record, const std::string& fileName, const std::string& directory = "",
              std::string* error = nullptr);
// The same into the document directory, written on a worker thread so that no frame waits on the
// disk: `written` runs at a later step of the main loop with the outcome (at once when the record
// cannot be written as JSON). Until it has landed, getTable reads what was given.
void setTableInBackground(const nlohmann::json& record, const std::string& fileName,
                          std::function<void(bool ok, const std::string& error)> written);
// The text without leading and trailing space, tab, line feed, carriage return, vertical tab, form feed.
std::string trim(const std::string& text);
// The device's model name as the platform reports it.
std::string getDeviceName();
// The platform's name as the platform reports it.
std::string getPlatformName();
// TCP probe of the build's probe host and port, bounded by the build's probe timeout. It never
// holds up a frame: `answer` runs later, on the main loop, with whether the connection was made.
void isNetworkConnection(const GameContext& context, std::function<void(bool connected)> answer);
// Points the probe at another host and port (tests on 127.0.0.1); an empty host restores the build's.
void setProbeTarget(GameContext& context, const std::string& host, int port);
// Centre of the object's bounding box in content coordinates.
stage::Point getGobalPosition(const stage::DisplayObject& obj);

namespace globalFunc {
// Module load (nothing to build; registered so the load order is visible).
void load(GameContext& context);
}  // namespace globalFunc

}  // namespace updraft
