#include "rank_counts.h"

#include <iterator>

namespace scoreserver {
namespace {

const char* kTable = R"SQL(
CREATE TABLE IF NOT EXISTS rank_counts (
  appid INTEGER NOT NULL, type INTEGER NOT NULL, kind SMALLINT NOT NULL, wkey BIGINT NOT NULL,
  level SMALLINT NOT NULL, bucket BIGINT NOT NULL, n BIGINT NOT NULL,
  PRIMARY KEY (appid, type, kind, wkey, level, bucket))
)SQL";

const char* kList = "appid = %1.appid AND type = %1.type AND kind = %1.kind AND wkey = %1.wkey";

std::string listOf(const char* row) {
  std::string s = kList;
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, row);
  return s;
}

std::string bucketOf(const char* row, int level) {
  return std::string("(") + row + ".score >> " + std::to_string(level) + ")";
}

// SQLite trigger statements: one count down for OLD's bucket and one up for NEW's at a level,
// each only when `when` holds.
std::string sqliteDown(int level, const std::string& when) {
  return "UPDATE rank_counts SET n = n - 1 WHERE " + listOf("OLD") + " AND level = " + std::to_string(level) +
         " AND bucket = " + bucketOf("OLD", level) + " AND " + when + ";\n";
}
std::string sqliteUp(int level, const std::string& when) {
  return "INSERT INTO rank_counts (appid, type, kind, wkey, level, bucket, n) SELECT NEW.appid, NEW.type, "
         "NEW.kind, NEW.wkey, " +
         std::to_string(level) + ", " + bucketOf("NEW", level) + ", 1 WHERE " + when +
         " ON CONFLICT (appid, type, kind, wkey, level, bucket) DO UPDATE SET n = n + 1;\n";
}

std::string sqliteSchema() {
  std::string s = std::string(kTable) + " WITHOUT ROWID;\n";
  std::string insert, remove, update;
  for (int level : kRankLevels) {
    insert += sqliteUp(level, "1");
    remove += sqliteDown(level, "1");
    // A standing that moved within a bucket leaves that level's count as it is.
    std::string moved = bucketOf("OLD", level) + " <> " + bucketOf("NEW", level);
    update += sqliteDown(level, moved) + sqliteUp(level, moved);
  }
  s += "CREATE TRIGGER IF NOT EXISTS best_counted AFTER INSERT ON best BEGIN\n" + insert + "END;\n";
  s += "CREATE TRIGGER IF NOT EXISTS best_uncounted AFTER DELETE ON best BEGIN\n" + remove + "END;\n";
  s += "CREATE TRIGGER IF NOT EXISTS best_recounted AFTER UPDATE OF score ON best WHEN OLD.score <> NEW.score "
       "BEGIN\n" +
       update + "END;\n";
  return s;
}

// The number of standings of a list (b.appid = a AND ... for the list's columns a, t, k, w) before
// the place (score, id), as one SQL expression. Those with a higher score come from the bucket
// counts: at each level, the buckets after the score's own one within its parent. Rather than add up
// to 255 of them, a level whose score sits in the lower half of its parent adds the parent's count
// (read at the level above) and takes away its own bucket and those below it, so no level reads more
// than half its parent's buckets. Every count read is weighted (+1 a bucket after the score's, -1 one
// before it, and the score's own bucket by what this level and the next finer one need of it), so the
// whole sum is one aggregate over one index range per level. Those tied on the score that the
// database numbered earlier are a range of best_rank.
std::string rankAheadExpression(const std::string& score, const std::string& id) {
  constexpr size_t n = std::size(kRankLevels);
  // Whether the level at index i counts from below: its bucket lies in the lower half of its
  // parent (the top level has no parent and always counts from above).
  auto fromBelow = [&](size_t i) -> std::string {
    if (i == 0) return "false";
    int mask = (1 << (kRankLevels[i - 1] - kRankLevels[i])) - 1;
    return "(2 * ((" + score + " >> " + std::to_string(kRankLevels[i]) + ") & " + std::to_string(mask) + ") < " +
           std::to_string(mask) + ")";
  };
  std::string levels;
  for (size_t i = 0; i < n; ++i) {
    const std::string x = "(" + score + " >> " + std::to_string(kRankLevels[i]) + ")";
    const std::string below = fromBelow(i);
    std::string lo = x, hi = "1099511627775";
    if (i > 0) {
      const std::string mask = std::to_string((1 << (kRankLevels[i - 1] - kRankLevels[i])) - 1);
      lo = "CASE WHEN " + below + " THEN " + x + " & ~" + mask + " ELSE " + x + " END";
      hi = "CASE WHEN " + below + " THEN " + x + " ELSE " + x + " | " + mask + " END";
    }
    // The own bucket: taken away when this level counts from below, added when the next finer
    // level does (it is that level's parent count).
    const std::string own = "(CASE WHEN " + below + " THEN -1 ELSE 0 END + CASE WHEN " +
                            (i + 1 < n ? fromBelow(i + 1) : std::string("false")) + " THEN 1 ELSE 0 END)";
    levels += std::string(levels.empty() ? "" : ", ") + "(" + std::to_string(kRankLevels[i]) + ", " + x + ", " + lo +
              ", " + hi + ", " + own + ")";
  }
  return "((SELECT coalesce(sum(c.n * CASE WHEN c.bucket > q.x THEN 1 WHEN c.bucket < q.x THEN -1 ELSE q.own END), 0)"
         " FROM (VALUES " +
         levels +
         ") q(lvl, x, lo, hi, own)"
         " JOIN rank_counts c ON c.appid = a AND c.type = t AND c.kind = k AND c.wkey = w AND c.level = q.lvl"
         " AND c.bucket >= q.lo AND c.bucket <= q.hi)"
         " + (SELECT count(*) FROM best b WHERE b.appid = a AND b.type = t AND b.kind = k AND b.wkey = w"
         " AND b.score = " +
         score + " AND b.sub_id < " + id + "))::bigint";
}

// PostgreSQL's reads of ranks as PL/pgSQL functions: PostgreSQL keeps their plans for the session,
// and a page around a name is one statement, so one round trip and one snapshot (a STABLE function
// sees the snapshot of the statement that calls it). Their plans are generic ones, made once: every
// statement reads index ranges whatever the values, and planning anew for each call's values cost
// more than the reads themselves.
std::string postgresReadFunctions() {
  const std::string list = "b.appid = a AND b.type = t AND b.kind = k AND b.wkey = w";
  const std::string row = "SELECT b.name, b.score, b.at_ms, b.sub_id FROM best b WHERE " + list;
  const char* header = " LANGUAGE plpgsql STABLE SET plan_cache_mode = force_generic_plan AS $f$\n";
  return "CREATE OR REPLACE FUNCTION rank_ahead(a int, t int, k int, w bigint, s bigint, id bigint)\n"
         "  RETURNS bigint" +
         std::string(header) +
         "BEGIN\n"
         "  RETURN " +
         rankAheadExpression("s", "id") +
         ";\n"
         "END $f$;\n"
         // The standing of a name (side 0, with the count of standings before it) and up to reach
         // standings on each side (side -1 above, side 1 below with one more than reach, to tell
         // whether more follow), each side its ties and then the scores beyond; nothing when the
         // name has no standing. The caller orders and trims the sides.
         "CREATE OR REPLACE FUNCTION board_around(a int, t int, k int, w bigint, who text, reach int)\n"
         "  RETURNS TABLE (side int, name text, score bigint, at_ms bigint, sub_id bigint, ahead bigint)" +
         header +
         "#variable_conflict use_column\n"
         "BEGIN\n"
         "  RETURN QUERY\n"
         "  WITH me AS MATERIALIZED (SELECT b.score, b.at_ms, b.sub_id FROM best b WHERE " +
         list +
         " AND b.name = who)\n"
         "  SELECT 0, who, me.score, me.at_ms, me.sub_id, " +
         rankAheadExpression("me.score", "me.sub_id") +
         " FROM me\n"
         "  UNION ALL SELECT -1, x.name, x.score, x.at_ms, x.sub_id, NULL::bigint FROM me, LATERAL (\n"
         "    (" +
         row +
         " AND b.score = me.score AND b.sub_id < me.sub_id ORDER BY b.sub_id DESC LIMIT reach)\n"
         "    UNION ALL (" +
         row +
         " AND b.score > me.score ORDER BY b.score, b.sub_id DESC LIMIT reach)) x\n"
         "  UNION ALL SELECT 1, x.name, x.score, x.at_ms, x.sub_id, NULL::bigint FROM me, LATERAL (\n"
         "    (" +
         row +
         " AND b.score = me.score AND b.sub_id > me.sub_id ORDER BY b.sub_id LIMIT reach + 1)\n"
         "    UNION ALL (" +
         row +
         " AND b.score < me.score ORDER BY b.score DESC, b.sub_id LIMIT reach + 1)) x;\n"
         "END $f$;\n";
}

// PostgreSQL: one trigger function. All counts down (the old, lower score) come before all counts up
// (the new, higher score), so concurrent changes take the rows of one list in score order.
std::string postgresSchema() {
  std::string levels;
  for (int level : kRankLevels) levels += (levels.empty() ? "" : ",") + std::to_string(level);
  return std::string(kTable) + ";\n" +
         "CREATE OR REPLACE FUNCTION best_count_change() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
         "DECLARE lvl int;\n"
         "BEGIN\n"
         "  IF TG_OP <> 'INSERT' THEN\n"
         "    FOREACH lvl IN ARRAY ARRAY[" +
         levels +
         "] LOOP\n"
         "      IF TG_OP = 'DELETE' OR (OLD.score >> lvl) <> (NEW.score >> lvl) THEN\n"
         "        UPDATE rank_counts SET n = n - 1 WHERE " +
         listOf("OLD") +
         " AND level = lvl AND bucket = OLD.score >> lvl;\n"
         "      END IF;\n"
         "    END LOOP;\n"
         "  END IF;\n"
         "  IF TG_OP <> 'DELETE' THEN\n"
         "    FOREACH lvl IN ARRAY ARRAY[" +
         levels +
         "] LOOP\n"
         "      IF TG_OP = 'INSERT' OR (OLD.score >> lvl) <> (NEW.score >> lvl) THEN\n"
         "        INSERT INTO rank_counts (appid, type, kind, wkey, level, bucket, n)\n"
         "          VALUES (NEW.appid, NEW.type, NEW.kind, NEW.wkey, lvl, NEW.score >> lvl, 1)\n"
         "          ON CONFLICT (appid, type, kind, wkey, level, bucket) DO UPDATE SET n = rank_counts.n + 1;\n"
         "      END IF;\n"
         "    END LOOP;\n"
         "  END IF;\n"
         "  RETURN NULL;\n"
         "END $f$;\n"
         "CREATE OR REPLACE TRIGGER best_counted AFTER INSERT OR DELETE OR UPDATE OF score ON best\n"
         "  FOR EACH ROW EXECUTE FUNCTION best_count_change();\n" +
         postgresReadFunctions();
}

}  // namespace

std::string rankCountsSchema(SqlDialect dialect) {
  return dialect == SqlDialect::Sqlite ? sqliteSchema() : postgresSchema();
}

std::string rankCountsDropTriggers(SqlDialect dialect) {
  return dialect == SqlDialect::Sqlite ? "DROP TRIGGER IF EXISTS best_counted; DROP TRIGGER IF EXISTS best_uncounted; "
                                         "DROP TRIGGER IF EXISTS best_recounted;"
                                       : "DROP TRIGGER IF EXISTS best_counted ON best;";
}

std::string rankCountsRebuild() {
  std::string s = "DELETE FROM rank_counts;\n";
  for (int level : kRankLevels) {
    std::string bucket = "score >> " + std::to_string(level);
    s += "INSERT INTO rank_counts (appid, type, kind, wkey, level, bucket, n) SELECT appid, type, kind, wkey, " +
         std::to_string(level) + ", " + bucket + ", count(*) FROM best GROUP BY appid, type, kind, wkey, " + bucket +
         ";\n";
  }
  return s;
}

std::vector<BucketRange> bucketsAbove(int64_t score) {
  std::vector<BucketRange> out;
  int parent = 0;
  for (int level : kRankLevels) {
    BucketRange r;
    r.level = level;
    r.lo = score >> level;
    // Within the parent bucket only; the top level has none and runs to the end.
    r.hi = out.empty() ? (int64_t(1) << 40) : ((score >> parent) + 1) << (parent - level);
    out.push_back(r);
    parent = level;
  }
  return out;
}

}  // namespace scoreserver
