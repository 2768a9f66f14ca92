// The admin commands on an SQLite store: one connection, each command one write transaction, so a
// running server waits for it at most as long as SQLite's busy timeout allows.
#include <sys/stat.h>

#include "admin_store.h"
#include "rank_counts.h"
#include "sqlite_db.h"
#include "standings_sql.h"

namespace scoreserver {
namespace {

using sqlite::exec;
using sqlite::inTransaction;
using sqlite::Statement;

// day_key(at_ms) and week_key(at_ms) in SQL: the server's own window keys in the process's zone, so a
// rebuild computes exactly what a submission in that zone would have stored.
void addWindowFunctions(sqlite3* db) {
  auto day = [](sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_int64(ctx, dayKey(sqlite3_value_int64(v[0])));
  };
  auto week = [](sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_int64(ctx, weekKey(sqlite3_value_int64(v[0])));
  };
  sqlite3_create_function(db, "day_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, day, nullptr, nullptr);
  sqlite3_create_function(db, "week_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, week, nullptr, nullptr);
}

// " AND appid = ?N AND type = ?N+1" when only one game and mode is meant.
std::string modeFilter(const std::optional<GameMode>& only, int first) {
  if (!only) return "";
  return " AND appid = ?" + std::to_string(first) + " AND type = ?" + std::to_string(first + 1);
}

void bindMode(Statement& q, const std::optional<GameMode>& only, int first) {
  if (only) q.bind(first, only->appid).bind(first + 1, only->type);
}

class SqliteAdmin : public AdminStore {
 public:
  explicit SqliteAdmin(const std::string& path) {
    // The admin works on a database a server made: a mistyped path must not make a new one.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw StoreError("sqlite: no database at " + path);
    db_ = sqlite::openConnection(path, false);
    try {
      state_ = sqlite::prepareDatabase(db_, nullptr);
      addWindowFunctions(db_);
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteAdmin() override { sqlite3_close(db_); }

  StoredState state() override { return state_; }

  int64_t deleteName(const std::string& name, const std::optional<GameMode>& only) override {
    return removeWhere("name = ?1" + modeFilter(only, 2), [&](Statement& q) {
      q.bind(1, name);
      bindMode(q, only, 2);
    });
  }

  int64_t clear(const GameMode& mode) override {
    return removeWhere("1" + modeFilter(mode, 1), [&](Statement& q) { bindMode(q, mode, 1); });
  }

  int64_t prune(int64_t cutoffMs, int64_t firstDay, int64_t firstWeek) override {
    int64_t removed = 0;
    inTransaction(db_, [&] {
      Statement old(db_, "DELETE FROM best WHERE (kind = 1 AND wkey < ?1) OR (kind = 2 AND wkey < ?2)");
      old.bind(1, firstDay).bind(2, firstWeek).run();
      Statement subs(db_, "DELETE FROM submissions WHERE at_ms < ?1 AND id NOT IN (SELECT sub_id FROM best)");
      subs.bind(1, cutoffMs).run();
      removed = sqlite3_changes(db_);
    });
    return removed;
  }

  std::vector<ExportRow> standings(const GameMode& mode, Window window, int64_t key) override {
    Statement q(db_, std::string("SELECT name, score, at_ms FROM best WHERE appid = ?1 AND type = ?2 AND kind = ?3 "
                                 "AND wkey = ?4 ORDER BY ") +
                         kRankOrder);
    q.bind(1, mode.appid).bind(2, mode.type).bind(3, static_cast<int64_t>(window)).bind(4, key);
    std::vector<ExportRow> rows;
    while (q.step()) rows.push_back({q.text(0), q.integer(1), q.integer(2)});
    return rows;
  }

  void changeTimeZone(const std::string& zone) override {
    std::string error = installTimeZone(zone);
    if (!error.empty()) throw StoreError(error);
    rebuildStandings([&] {
      exec(db_, "DELETE FROM best WHERE kind <> 0");
      exec(db_, rebuildWindowSql(1, "day_key(at_ms)"));
      exec(db_, rebuildWindowSql(2, "week_key(at_ms)"));
      setMeta(kTimeZoneKey, zone);
    });
    state_.timeZone = zone;
  }

  void changeMaxNameLength(int maxChars) override {
    rebuildStandings([&] {
      for (const std::string& sql : cutNamesSql(maxChars)) exec(db_, sql);
      setMeta(kMaxNameLengthKey, std::to_string(maxChars));
    });
    state_.maxNameLength = maxChars;
  }

 private:
  // Runs a rebuild of many standings in one transaction, the rank counts recounted once after it
  // rather than by their triggers row by row.
  template <typename F>
  void rebuildStandings(F&& rebuild) {
    inTransaction(db_, [&] {
      exec(db_, rankCountsDropTriggers(SqlDialect::Sqlite));
      rebuild();
      exec(db_, rankCountsRebuild());
      exec(db_, rankCountsSchema(SqlDialect::Sqlite));
    });
  }

  // Deletes the standings and then the submissions matching a condition; gives the submissions.
  template <typename Bind>
  int64_t removeWhere(const std::string& condition, Bind&& bind) {
    int64_t removed = 0;
    inTransaction(db_, [&] {
      for (const char* table : {"best", "submissions"}) {
        Statement q(db_, std::string("DELETE FROM ") + table + " WHERE " + condition);
        bind(q);
        q.run();
        removed = sqlite3_changes(db_);
      }
    });
    return removed;
  }

  void setMeta(const char* key, const std::string& value) { sqlite::setMeta(db_, key, value); }

  sqlite3* db_ = nullptr;
  StoredState state_;
};

}  // namespace

std::unique_ptr<AdminStore> openSqliteAdmin(const std::string& path) {
  if (path.empty()) throw StoreError("sqlite: the database path is empty (use sqlite:PATH)");
  return std::make_unique<SqliteAdmin>(path);
}

}  // namespace scoreserver
