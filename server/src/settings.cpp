/*
 * Decides whether this program may work on a database, and with which settings.
 * prepareSchemaAndSettings runs the start-up sequence: check the schema version, migrate, read the
 * stored settings, compare them with the wanted ones and store those still missing. The conflict
 * functions only build a message, where empty means no objection, and the caller turns it into an
 * error. The database is reached only through the functions in MetaAccess.
 */
#include "settings.h"

#include "store.h"

namespace scoreserver {

// A setting not stored yet is no conflict, because the first server start stores its own. When
// both settings differ, the two reasons are joined with "; ".
std::string settingsConflict(const StoredState& stored, const StandingsSettings& wanted) {
  std::string out;
  auto differs = [&](const std::string& what, const std::string& flag, const std::string& have,
                     const std::string& want) {
    if (!out.empty()) out += "; ";
    out += "the database keeps its standings with " + what + " " + have + ", but this instance was started with " +
           flag + " " + want + " (start it with " + flag + " " + have +
           ", or change the stored setting with: scoreserver admin --db URL set " + flag.substr(2) + " " + want + ")";
  };
  if (stored.timeZone && *stored.timeZone != wanted.timeZone)
    differs("time zone", "--time-zone", *stored.timeZone, wanted.timeZone);
  if (stored.maxNameLength && *stored.maxNameLength != wanted.maxNameLength)
    differs("max name length", "--max-name-length", std::to_string(*stored.maxNameLength),
            std::to_string(wanted.maxNameLength));
  return out;
}

// Stricter than settingsConflict: an unset optional compares unequal to any value, so a setting
// that has vanished counts as changed and is shown as "(none)".
std::string settingsChangedSince(const StoredState& stored, const StandingsSettings& running) {
  std::string out;
  auto changed = [&](const std::string& what, const std::string& flag, const std::string& now,
                     const std::string& mine) {
    if (!out.empty()) out += "; ";
    out += "the stored " + what + " changed to " + now + " while this instance ran with " + mine +
           ": it stores no more submissions (restart it with " + flag + " " + now + ")";
  };
  std::string none = "(none)";
  if (stored.timeZone != running.timeZone)
    changed("time zone", "--time-zone", stored.timeZone.value_or(none), running.timeZone);
  if (stored.maxNameLength != running.maxNameLength)
    changed("max name length", "--max-name-length", stored.maxNameLength ? std::to_string(*stored.maxNameLength) : none,
            std::to_string(running.maxNameLength));
  return out;
}

// Rows with other keys are skipped, and schemaVersion stays 0 because it is not read here. A
// malformed name length throws StoreError.
StoredState storedSettings(const std::vector<std::pair<std::string, std::string>>& rows) {
  StoredState state;
  for (const auto& [key, value] : rows) {
    if (key == kTimeZoneKey) state.timeZone = value;
    if (key == kMaxNameLengthKey) state.maxNameLength = storedNumber(value, kMaxNameLengthKey);
  }
  return state;
}

int storedNumber(const std::string& text, const char* key) {
  // Nine digits at most keep std::stoi within a 32-bit int, as 999999999 is below 2147483647. A
  // sign or a space is refused too.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw StoreError(std::string("the database's ") + key + " is not a number: " + text);
  return std::stoi(text);
}

// An older version is no conflict, since prepareSchemaAndSettings migrates it forward.
std::string schemaConflict(int storedVersion) {
  if (storedVersion <= kSchemaVersion) return {};
  return "the database has schema version " + std::to_string(storedVersion) +
         ", but this scoreserver knows only up to " + std::to_string(kSchemaVersion) +
         ": run a newer scoreserver on it";
}

StoredState prepareSchemaAndSettings(const MetaAccess& meta, const StandingsSettings* wanted) {
  StoredState state;
  int version = 0;
  // A missing version stays 0, so a new database goes through the same migrations as an old one,
  // from the first.
  if (auto v = meta.get(kSchemaVersionKey)) version = storedNumber(*v, kSchemaVersionKey);
  std::string conflict = schemaConflict(version);
  if (!conflict.empty()) throw StoreError(conflict);
  // With version 1 stored and kSchemaVersion 3 this runs migrateTo(2), then migrateTo(3). The
  // order matters, because each step starts from the version before it.
  for (int v = version + 1; v <= kSchemaVersion; ++v) meta.migrateTo(v);
  if (version != kSchemaVersion) meta.set(kSchemaVersionKey, std::to_string(kSchemaVersion));
  state.schemaVersion = kSchemaVersion;
  state.timeZone = meta.get(kTimeZoneKey);
  if (auto n = meta.get(kMaxNameLengthKey)) state.maxNameLength = storedNumber(*n, kMaxNameLengthKey);
  // Without wanted the stored settings are only read, as the admin does when it opens a database;
  // they may be unset.
  if (!wanted) return state;
  conflict = settingsConflict(state, *wanted);
  if (!conflict.empty()) throw StoreError(conflict);
  // Past the conflict check a stored value equals the wanted one, so only missing settings are
  // written.
  if (!state.timeZone) meta.set(kTimeZoneKey, wanted->timeZone);
  if (!state.maxNameLength) meta.set(kMaxNameLengthKey, std::to_string(wanted->maxNameLength));
  state.timeZone = wanted->timeZone;
  state.maxNameLength = wanted->maxNameLength;
  return state;
}

}  // namespace scoreserver
