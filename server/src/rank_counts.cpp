#include "rank_counts.h"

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

// PostgreSQL's reads of ranks as functions, so that the server plans their statements once per
// session (PL/pgSQL keeps its plans) and a page around a name is one statement: one round trip and
// one snapshot (a STABLE function sees the snapshot of the statement that calls it).
std::string postgresReadFunctions() {
    std::string levels;
    for (int level : kRankLevels) levels += (levels.empty() ? "" : ",") + std::to_string(level);
    const std::string list = "b.appid = a AND b.type = t AND b.kind = k AND b.wkey = w";
    const std::string row = "SELECT b.name, b.score, b.at_ms, b.sub_id FROM best b WHERE " + list;
    return
        // The standings before a place: those with a higher score, summed from the bucket counts
        // after the score's own bucket within its parent at each level (as bucketsAbove), and those
        // tied on its score that the database numbered earlier.
        "CREATE OR REPLACE FUNCTION rank_ahead(a int, t int, k int, w bigint, s bigint, id bigint)\n"
        "  RETURNS bigint LANGUAGE plpgsql STABLE AS $f$\n"
        "DECLARE total bigint := 0; part bigint; lvl int; parent int := NULL; hi bigint;\n"
        "BEGIN\n"
        "  FOREACH lvl IN ARRAY ARRAY[" + levels + "] LOOP\n"
        "    hi := CASE WHEN parent IS NULL THEN 1099511627776 ELSE ((s >> parent) + 1) << (parent - lvl) END;\n"
        "    SELECT coalesce(sum(c.n), 0) INTO part FROM rank_counts c WHERE c.appid = a AND c.type = t\n"
        "      AND c.kind = k AND c.wkey = w AND c.level = lvl AND c.bucket > (s >> lvl) AND c.bucket < hi;\n"
        "    total := total + part;\n"
        "    parent := lvl;\n"
        "  END LOOP;\n"
        "  RETURN total + (SELECT count(*) FROM best b WHERE " + list + " AND b.score = s AND b.sub_id < id);\n"
        "END $f$;\n"
        // The standing of a name (side 0, with the count of standings before it) and up to reach
        // standings on each side (side -1 above, nearest first; side 1 below, one more than reach to
        // tell whether more follow), each side its ties and then the scores beyond.
        "CREATE OR REPLACE FUNCTION board_around(a int, t int, k int, w bigint, who text, reach int)\n"
        "  RETURNS TABLE (side int, name text, score bigint, at_ms bigint, sub_id bigint, ahead bigint)\n"
        "  LANGUAGE plpgsql STABLE AS $f$\n"
        "#variable_conflict use_column\n"
        "DECLARE ms bigint; mat bigint; mid bigint;\n"
        "BEGIN\n"
        "  SELECT b.score, b.at_ms, b.sub_id INTO ms, mat, mid FROM best b WHERE " + list + " AND b.name = who;\n"
        "  IF NOT FOUND THEN RETURN; END IF;\n"
        "  RETURN QUERY SELECT 0, who, ms, mat, mid, rank_ahead(a, t, k, w, ms, mid);\n"
        "  RETURN QUERY SELECT -1, x.name, x.score, x.at_ms, x.sub_id, NULL::bigint FROM (\n"
        "    (" + row + " AND b.score = ms AND b.sub_id < mid ORDER BY b.sub_id DESC LIMIT reach)\n"
        "    UNION ALL (" + row + " AND b.score > ms ORDER BY b.score, b.sub_id DESC LIMIT reach)) x;\n"
        "  RETURN QUERY SELECT 1, x.name, x.score, x.at_ms, x.sub_id, NULL::bigint FROM (\n"
        "    (" + row + " AND b.score = ms AND b.sub_id > mid ORDER BY b.sub_id LIMIT reach + 1)\n"
        "    UNION ALL (" + row + " AND b.score < ms ORDER BY b.score DESC, b.sub_id LIMIT reach + 1)) x;\n"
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
           "    FOREACH lvl IN ARRAY ARRAY[" + levels + "] LOOP\n"
           "      IF TG_OP = 'DELETE' OR (OLD.score >> lvl) <> (NEW.score >> lvl) THEN\n"
           "        UPDATE rank_counts SET n = n - 1 WHERE " + listOf("OLD") +
           " AND level = lvl AND bucket = OLD.score >> lvl;\n"
           "      END IF;\n"
           "    END LOOP;\n"
           "  END IF;\n"
           "  IF TG_OP <> 'DELETE' THEN\n"
           "    FOREACH lvl IN ARRAY ARRAY[" + levels + "] LOOP\n"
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
    return dialect == SqlDialect::Sqlite
               ? "DROP TRIGGER IF EXISTS best_counted; DROP TRIGGER IF EXISTS best_uncounted; "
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
