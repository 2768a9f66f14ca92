/*
 * Builds SQL text for the caller to run; both rebuilds number the rows competing for one `best`
 * key by score, then lowest submission number, and keep number 1, so ties fall as in kRankOrder.
 */
#include "standings_sql.h"

namespace scoreserver {

std::string rebuildWindowSql(int kind, const std::string& windowKey) {
  // windowKey is spliced in twice because standard SQL doesn't let PARTITION BY use the wkey alias
  // of its own SELECT.
  return "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
         "SELECT appid, type, " +
         std::to_string(kind) +
         ", wkey, name, score, at_ms, id FROM ("
         "SELECT appid, type, (" +
         windowKey +
         ") AS wkey, name, score, at_ms, id, "
         "row_number() OVER (PARTITION BY appid, type, (" +
         windowKey +
         "), name ORDER BY score DESC, id) AS pick "
         "FROM submissions) AS ranked WHERE pick = 1";
}

std::vector<std::string> cutNamesSql(int maxChars) {
  const std::string n = std::to_string(maxChars);
  const std::string cut = "rtrim(substr(name, 1, " + n + "), ' ')";
  // Run these in order on one connection, as merged is a temporary table. With maxChars 3, "abcd"
  // at 50 and "abc" at 70 share the cut "abc": both enter the ranking, 70 wins, and the DELETE
  // clears both before the INSERT reuses the key.
  return {
      "CREATE TEMP TABLE merged AS SELECT appid, type, kind, wkey, cut AS name, score, at_ms, sub_id FROM ("
      "SELECT appid, type, kind, wkey, " +
          cut +
          " AS cut, score, at_ms, sub_id, "
          "row_number() OVER (PARTITION BY appid, type, kind, wkey, " +
          cut +
          " ORDER BY score DESC, sub_id) AS pick "
          "FROM best WHERE " +
          cut + " IN (SELECT " + cut + " FROM best WHERE length(name) > " + n +
          ")"
          ") AS ranked WHERE pick = 1",
      "DELETE FROM best WHERE " + cut + " IN (SELECT name FROM merged)",
      "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
      "SELECT appid, type, kind, wkey, name, score, at_ms, sub_id FROM merged",
      "DROP TABLE merged",
      "UPDATE submissions SET name = " + cut + " WHERE length(name) > " + n,
  };
}

}  // namespace scoreserver
