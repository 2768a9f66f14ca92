#include "pg_db.h"

#include <optional>

#include "rank_counts.h"

namespace scoreserver::pg {
namespace {

void check(PGconn* c, const Result& r) {
  ExecStatusType st = PQresultStatus(r.res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StoreError("postgresql: " + firstLine(PQerrorMessage(c)));
}

// Each entry takes the schema from the version before it to its own (index + 1). Version 1 is the
// first layout, written so that it also passes over a database made before versions were kept.
const std::vector<const char*> kMigrations = {
    R"SQL(
CREATE TABLE IF NOT EXISTS submissions (
  id BIGSERIAL PRIMARY KEY,
  appid INTEGER NOT NULL, type INTEGER NOT NULL, name TEXT NOT NULL, score BIGINT NOT NULL,
  at_ms BIGINT NOT NULL, platform TEXT NOT NULL, device TEXT NOT NULL, resolution TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS best (
  appid INTEGER NOT NULL, type INTEGER NOT NULL, kind SMALLINT NOT NULL, wkey BIGINT NOT NULL,
  name TEXT NOT NULL, score BIGINT NOT NULL, at_ms BIGINT NOT NULL, sub_id BIGINT NOT NULL,
  PRIMARY KEY (appid, type, kind, wkey, name));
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

std::optional<std::string> metaValue(PGconn* c, const char* key) {
  Result r = run(c, "SELECT value FROM meta WHERE key = $1", {key});
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

}  // namespace

std::string firstLine(const char* msg) {
  std::string s = msg ? msg : "";
  size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

Result run(PGconn* c, const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  check(c, r);
  return r;
}

void runScript(PGconn* c, const char* sql) { check(c, Result(PQexec(c, sql))); }

PGconn* connect(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);
  if (!parsed)
    throw StoreError("postgresql: libpq cannot read the connection string (not shown: it may hold a password)");
  PQconninfoFree(parsed);
  const char* keys[] = {"dbname", "fallback_application_name", nullptr};
  const char* values[] = {conninfo.c_str(), "scoreserver", nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (!c) throw StoreError("postgresql: out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = "postgresql: cannot connect: " + firstLine(PQerrorMessage(c));
    PQfinish(c);
    throw StoreError(msg);
  }
  return c;
}

void setMeta(PGconn* c, const char* key, const std::string& value) {
  run(c, "INSERT INTO meta (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
      {key, value});
}

StoredState prepareDatabase(PGconn* c, const StandingsSettings* wanted) {
  StoredState state;
  underSchemaLock(c, [&] {
    bool hasMeta = run(c, "SELECT to_regclass('meta') IS NOT NULL").text(0, 0) == "t";
    MetaAccess meta{
        [&](const char* key) { return hasMeta ? metaValue(c, key) : std::nullopt; },
        [&](const char* key, const std::string& value) { setMeta(c, key, value); },
        [&](int version) {
          runScript(c, kMigrations[static_cast<size_t>(version - 1)]);
          hasMeta = true;
        },
    };
    state = prepareSchemaAndSettings(meta, wanted);
    // The rank counts' table and triggers (made again if a bulk load dropped them), and the counts
    // of standings stored before they existed, counted once.
    runScript(c, rankCountsSchema(SqlDialect::Postgres).c_str());
    if (!metaValue(c, kRankCountsMetaKey)) {
      runScript(c, rankCountsRebuild().c_str());
      // The rank functions' plans are made once per session from the table's statistics:
      // statistics of the table before it was filled would plan a read of every count.
      runScript(c, "ANALYZE rank_counts");
      setMeta(c, kRankCountsMetaKey, "1");
    }
  });
  return state;
}

}  // namespace scoreserver::pg
