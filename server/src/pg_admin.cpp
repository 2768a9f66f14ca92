// The admin commands on a PostgreSQL store: one connection, each command one transaction.
#include "admin_store.h"
#include "pg_db.h"
#include "rank_counts.h"
#include "standings_sql.h"

namespace scoreserver {
namespace {

using pg::run;
using pg::runScript;

// A submission's day key in the zone given as $1, computed by the database from its own time zone
// data (the same zoneinfo the server reads).
const std::string kDayKey = "((to_timestamp(at_ms / 1000.0) AT TIME ZONE $1::text)::date - DATE '1970-01-01')";
const std::string kWeekKey = kDayKey + " - ((" + kDayKey + " + 3) % 7 + 7) % 7";

// " AND appid = $N AND type = $N+1" when only one game and mode is meant.
std::string modeFilter(const std::optional<GameMode>& only, int first) {
  if (!only) return "";
  return " AND appid = $" + std::to_string(first) + "::int AND type = $" + std::to_string(first + 1) + "::int";
}

void addMode(std::vector<std::string>& params, const std::optional<GameMode>& only) {
  if (only) {
    params.push_back(std::to_string(only->appid));
    params.push_back(std::to_string(only->type));
  }
}

int64_t changed(const pg::Result& r) { return std::stoll(PQcmdTuples(r.res)); }

// Every change tells the serving instances that their lists held in memory are stale (delivered at
// the commit, on the channel they listen to).
const char* kNotifyServers = "SELECT pg_notify('scoreserver_lists', '')";

template <typename F>
void inTransaction(PGconn* c, F&& f) {
  runScript(c, "BEGIN");
  try {
    f();
    runScript(c, kNotifyServers);
    runScript(c, "COMMIT");
  } catch (...) {
    PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
}

class PostgresAdmin : public AdminStore {
 public:
  explicit PostgresAdmin(const std::string& conninfo) : c_(pg::connect(conninfo)) {
    try {
      state_ = pg::prepareDatabase(c_, nullptr);
    } catch (...) {
      PQfinish(c_);
      throw;
    }
  }
  ~PostgresAdmin() override { PQfinish(c_); }

  StoredState state() override { return state_; }

  int64_t deleteName(const std::string& name, const std::optional<GameMode>& only) override {
    std::vector<std::string> params = {name};
    addMode(params, only);
    return removeWhere("name = $1" + modeFilter(only, 2), params);
  }

  int64_t clear(const GameMode& mode) override {
    std::vector<std::string> params;
    addMode(params, mode);
    return removeWhere("TRUE" + modeFilter(mode, 1), params);
  }

  int64_t prune(int64_t cutoffMs, int64_t firstDay, int64_t firstWeek) override {
    int64_t removed = 0;
    inTransaction(c_, [&] {
      run(c_, "DELETE FROM best WHERE (kind = 1 AND wkey < $1::bigint) OR (kind = 2 AND wkey < $2::bigint)",
          {std::to_string(firstDay), std::to_string(firstWeek)});
      removed = changed(run(c_,
                            "DELETE FROM submissions s WHERE at_ms < $1::bigint AND "
                            "NOT EXISTS (SELECT 1 FROM best b WHERE b.sub_id = s.id)",
                            {std::to_string(cutoffMs)}));
    });
    return removed;
  }

  std::vector<ExportRow> standings(const GameMode& mode, Window window, int64_t key) override {
    pg::Result r = run(c_,
                       std::string("SELECT name, score, at_ms FROM best WHERE appid = $1::int AND type = $2::int "
                                   "AND kind = $3::smallint AND wkey = $4::bigint ORDER BY ") +
                           kRankOrder,
                       {std::to_string(mode.appid), std::to_string(mode.type), std::to_string(static_cast<int>(window)),
                        std::to_string(key)});
    std::vector<ExportRow> rows;
    for (int i = 0; i < r.rows(); ++i)
      rows.push_back({r.text(i, 0), std::stoll(r.text(i, 1)), std::stoll(r.text(i, 2))});
    return rows;
  }

  void changeTimeZone(const std::string& zone) override {
    rebuildStandings([&] {
      run(c_, "DELETE FROM best WHERE kind <> 0");
      run(c_, rebuildWindowSql(1, kDayKey), {zone});
      run(c_, rebuildWindowSql(2, kWeekKey), {zone});
      setMeta(kTimeZoneKey, zone);
    });
    state_.timeZone = zone;
  }

  void changeMaxNameLength(int maxChars) override {
    rebuildStandings([&] {
      for (const std::string& sql : cutNamesSql(maxChars)) run(c_, sql);
      setMeta(kMaxNameLengthKey, std::to_string(maxChars));
    });
    state_.maxNameLength = maxChars;
  }

 private:
  // Runs a rebuild of many standings under the schema lock in one transaction, the rank counts
  // recounted once after it rather than by their trigger row by row.
  template <typename F>
  void rebuildStandings(F&& rebuild) {
    pg::underSchemaLock(c_, [&] {
      runScript(c_, rankCountsDropTriggers(SqlDialect::Postgres).c_str());
      rebuild();
      runScript(c_, rankCountsRebuild().c_str());
      runScript(c_, rankCountsSchema(SqlDialect::Postgres).c_str());
      runScript(c_, kNotifyServers);
    });
  }

  // Deletes the standings and then the submissions matching a condition; gives the submissions.
  int64_t removeWhere(const std::string& condition, const std::vector<std::string>& params) {
    int64_t removed = 0;
    inTransaction(c_, [&] {
      run(c_, "DELETE FROM best WHERE " + condition, params);
      removed = changed(run(c_, "DELETE FROM submissions WHERE " + condition, params));
    });
    return removed;
  }

  void setMeta(const char* key, const std::string& value) { pg::setMeta(c_, key, value); }

  PGconn* c_;
  StoredState state_;
};

}  // namespace

std::unique_ptr<AdminStore> openPostgresAdmin(const std::string& conninfo) {
  return std::make_unique<PostgresAdmin>(conninfo);
}

}  // namespace scoreserver
