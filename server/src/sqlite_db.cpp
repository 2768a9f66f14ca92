#include "sqlite_db.h"

#include <functional>
#include <vector>

#include "rank_counts.h"

namespace scoreserver::sqlite {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

Statement& Statement::bind(int i, int64_t v) {
  check(sqlite3_bind_int64(stmt_, i, v));
  return *this;
}

Statement& Statement::bind(int i, const std::string& v) {
  check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
}

std::string Statement::text(int col) {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

void Statement::check(int rc) {
  if (rc != SQLITE_OK) throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = std::string("sqlite: ") + (err ? err : "error");
    sqlite3_free(err);
    throw StoreError(msg);
  }
}

sqlite3* openConnection(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = std::string("sqlite: cannot open ") + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    throw StoreError(msg);
  }
  sqlite3_busy_timeout(db, 10000);
  try {
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  return db;
}

namespace {

// Each entry takes the schema from the version before it to its own (index + 1). Version 1 is the
// first layout, written so that it also passes over a database made before versions were kept.
const std::vector<const char*> kMigrations = {
    R"SQL(
CREATE TABLE IF NOT EXISTS submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  appid INTEGER NOT NULL, type INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL,
  at_ms INTEGER NOT NULL, platform TEXT NOT NULL, device TEXT NOT NULL, resolution TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS best (
  appid INTEGER NOT NULL, type INTEGER NOT NULL, kind INTEGER NOT NULL, wkey INTEGER NOT NULL,
  name TEXT NOT NULL, score INTEGER NOT NULL, at_ms INTEGER NOT NULL, sub_id INTEGER NOT NULL,
  PRIMARY KEY (appid, type, kind, wkey, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS best_rank ON best (appid, type, kind, wkey, score DESC, at_ms, sub_id);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL",
    // Ties rank by the submission's number, which the database hands out, not by a host's clock.
    R"SQL(
DROP INDEX best_rank;
CREATE INDEX best_rank ON best (appid, type, kind, wkey, score DESC, sub_id);
)SQL",
    // A player's standings on every board of a game, for the JSON API, read from the index alone.
    R"SQL(
DROP INDEX IF EXISTS best_player;
CREATE INDEX IF NOT EXISTS best_name ON best (appid, name, kind, wkey, score, at_ms, sub_id);
)SQL",
};
static_assert(kSchemaVersion == 3, "a schema version needs its migration");

bool tableExists(sqlite3* db, const char* name) {
  Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  q.bind(1, std::string(name));
  return q.step();
}

std::optional<std::string> metaValue(sqlite3* db, const char* key) {
  Statement q(db, "SELECT value FROM meta WHERE key = ?1");
  q.bind(1, std::string(key));
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

}  // namespace

void setMeta(sqlite3* db, const char* key, const std::string& value) {
  Statement q(db,
              "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  q.bind(1, std::string(key)).bind(2, value).run();
}

StoredState prepareDatabase(sqlite3* db, const StandingsSettings* wanted) {
  StoredState state;
  inTransaction(db, [&] {
    bool hasMeta = tableExists(db, "meta");
    MetaAccess meta{
        [&](const char* key) { return hasMeta ? metaValue(db, key) : std::nullopt; },
        [&](const char* key, const std::string& value) { setMeta(db, key, value); },
        [&](int version) {
          exec(db, kMigrations[static_cast<size_t>(version - 1)]);
          hasMeta = true;
        },
    };
    state = prepareSchemaAndSettings(meta, wanted);
    // The rank counts' table and triggers (made again if a bulk load dropped them), and the counts
    // of standings stored before they existed, counted once.
    exec(db, rankCountsSchema(SqlDialect::Sqlite).c_str());
    if (!metaValue(db, kRankCountsMetaKey)) {
      exec(db, rankCountsRebuild().c_str());
      setMeta(db, kRankCountsMetaKey, "1");
    }
  });
  return state;
}

}  // namespace scoreserver::sqlite
