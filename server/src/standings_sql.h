// SQL shared by both stores for the standings: how they rank, when a submission replaces a
// standing, and the set-based rebuilds run when a stored setting changes (each one statement over
// all rows, never one statement per row).
#pragma once

#include <string>
#include <vector>

namespace scoreserver {

// A list's order: higher score first, then the submission the database numbered first (its own
// sequence, so every instance sharing the database ranks ties the same way).
inline constexpr const char* kRankOrder = "score DESC, sub_id";

// The tail of an upsert into `best` (the new row as EXCLUDED/excluded): a better score replaces the
// standing, an equal one only when its submission was numbered first.
inline constexpr const char* kUpsertBetterStanding =
    " ON CONFLICT (appid, type, kind, wkey, name) DO UPDATE SET score = excluded.score, at_ms = excluded.at_ms, "
    "sub_id = excluded.sub_id WHERE excluded.score > best.score OR "
    "(excluded.score = best.score AND excluded.sub_id < best.sub_id)";

// Inserts the standings of one window kind (1 day, 2 week) built from every submission; windowKey
// is an SQL expression of a submission's at_ms giving its window's key. The old standings of that
// kind must be deleted first.
std::string rebuildWindowSql(int kind, const std::string& windowKey);

// The statements that cut every stored name to maxChars characters (trailing spaces trimmed, as a
// new submission's name is) and merge the standings of names that become one, keeping the better.
std::vector<std::string> cutNamesSql(int maxChars);

}  // namespace scoreserver
