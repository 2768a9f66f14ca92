// What the admin commands do to a store, one transaction each. The serving instances may keep
// running during deletes, clears, prunes and exports; a stored setting is changed with every
// instance stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "settings.h"

namespace scoreserver {

// One game and mode.
struct GameMode {
  int appid = 0;
  int type = 0;
};

// One standing of a window with the time of the submission that set it.
struct ExportRow {
  std::string name;
  int64_t score = 0;
  int64_t atMs = 0;  // milliseconds since the epoch
};

class AdminStore {
 public:
  virtual ~AdminStore() = default;
  // The schema version and the stored settings.
  virtual StoredState state() = 0;
  // Removes every submission and standing of the name, of one game and mode or of all; gives the
  // number of submissions removed.
  virtual int64_t deleteName(const std::string& name, const std::optional<GameMode>& only) = 0;
  // Removes every submission and standing of one game and mode; gives the submissions removed.
  virtual int64_t clear(const GameMode& mode) = 0;
  // Removes the standings of day windows before firstDay and of week windows before firstWeek, then
  // the submissions older than cutoffMs that no standing refers to (so every name's all-time best and
  // the current windows stay whole); gives the submissions removed.
  virtual int64_t prune(int64_t cutoffMs, int64_t firstDay, int64_t firstWeek) = 0;
  // Every standing of one window in rank order (key 0 for all time, else the day or week key).
  virtual std::vector<ExportRow> standings(const GameMode& mode, Window window, int64_t key) = 0;
  // Stores another time zone and rebuilds the day and week standings in it. The zone must be valid.
  virtual void changeTimeZone(const std::string& zone) = 0;
  // Stores another name length; a shorter one cuts the stored names and merges the standings of
  // names that become one.
  virtual void changeMaxNameLength(int maxChars) = 0;
};

// Opens an existing database for the admin commands and brings its schema to the newest version.
// Throws StoreError (free of secrets).
std::unique_ptr<AdminStore> openAdminStore(const std::string& url);

std::unique_ptr<AdminStore> openSqliteAdmin(const std::string& path);
std::unique_ptr<AdminStore> openPostgresAdmin(const std::string& conninfo);

}  // namespace scoreserver
