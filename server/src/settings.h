// The settings that shape what is stored: the time zone decides which day and week a submission
// counts for, the name length decides which names are one player. They are kept in the database
// by the first server that starts on it, so every instance on that database builds the same
// standings; an instance started with other values refuses to run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scoreserver {

// The newest schema version this program knows. Older databases are migrated forward at start.
inline constexpr int kSchemaVersion = 3;

// Keys of the settings in the `meta` table.
inline constexpr const char* kTimeZoneKey = "time_zone";
inline constexpr const char* kMaxNameLengthKey = "max_name_length";
inline constexpr const char* kSchemaVersionKey = "schema_version";

struct StandingsSettings {
  std::string timeZone = "UTC";
  int maxNameLength = 32;
};

// What a database holds: its schema version and the settings stored so far (unset before the first
// server start).
struct StoredState {
  int schemaVersion = 0;
  std::optional<std::string> timeZone;
  std::optional<int> maxNameLength;
};

// Empty when an instance with `wanted` may run on a database holding `stored`; else the reason,
// naming both values and how to go on.
std::string settingsConflict(const StoredState& stored, const StandingsSettings& wanted);

// Empty when the settings stored now are still those this running instance stores with; else why it
// must not store another submission (an admin command changed them while it ran), naming both.
std::string settingsChangedSince(const StoredState& stored, const StandingsSettings& running);

// The keys of the settings in `meta`, as they are stored: (key, value) rows read from it.
StoredState storedSettings(const std::vector<std::pair<std::string, std::string>>& rows);

// A whole number kept in `meta` under key; throws StoreError when it is not one.
int storedNumber(const std::string& text, const char* key);

// Empty when this program can work on a database of that schema version; else the reason.
std::string schemaConflict(int storedVersion);

// What preparing a database needs of a store, all inside one write transaction holding its lock.
struct MetaAccess {
  std::function<std::optional<std::string>(const char* key)> get;  // nullopt when missing (or no meta yet)
  std::function<void(const char* key, const std::string& value)> set;
  std::function<void(int version)> migrateTo;  // runs the migration to that version from the one before
};

// Brings the schema up to the newest version and reads the stored settings. With wanted set, a
// setting not stored yet is stored, and one stored with another value throws StoreError naming both.
StoredState prepareSchemaAndSettings(const MetaAccess& meta, const StandingsSettings* wanted);

}  // namespace scoreserver
