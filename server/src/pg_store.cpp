// PostgreSQL store through libpq: a bounded pool of connections, every statement with bound
// parameters. A submission and its standings are one statement; submissions that arrive together
// share one transaction (sent at once in libpq's pipeline mode), committed (synchronous_commit as
// the cluster sets it) before any of them is answered. Several servers can share a cluster:
// standings are updated with an atomic upsert, and each commit notifies every server listening on
// the database that the lists changed. The pool holds no session state, so it may go through a
// pooler in transaction mode (PgBouncer); the listening connection needs a session.
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "conninfo.h"
#include "group_commit.h"
#include "pg_db.h"
#include "standings_sql.h"

namespace scoreserver {
namespace {

using pg::Result;
using pg::run;
using pg::runScript;

const std::string kAdd =
    std::string(
        "WITH s AS (INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution) "
        "VALUES ($1::int, $2::int, $3, $4::bigint, $5::bigint, $6, $7, $8) RETURNING id) "
        "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
        "SELECT $1::int, $2::int, k.kind, k.wkey, $3, $4::bigint, $5::bigint, s.id FROM s, "
        "(VALUES (0::smallint, 0::bigint), (1::smallint, $9::bigint), (2::smallint, $10::bigint)) AS k(kind, wkey)") +
    kUpsertBetterStanding;

const std::string kTop = std::string(
                             "SELECT name, score FROM best WHERE appid = $1::int AND type = $2::int AND "
                             "kind = $3::smallint AND wkey = $4::bigint ORDER BY ") +
                         kRankOrder + " LIMIT $5::int";

// Reads inside the caller's REPEATABLE READ transaction. The shared statements number their
// placeholders ?N, which PostgreSQL spells $N.
// The channel on which every commit tells the servers of a database that its lists changed.
const char* kListsChanged = "scoreserver_lists";

// Sends one statement of a pipeline; false when it could not be queued.
bool sendStatement(PGconn* c, const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  return PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                           0) == 1;
}

// Writes the submissions and the change notice in one transaction, every statement sent at once
// and the results read after (one round trip for the batch). Throws StoreError after a rollback
// when any statement failed.
// An admin command may have changed a stored setting since this instance started; writing with the
// old one would mix two settings in the standings. The shared schema lock makes the command wait
// for this transaction, or this one for the command (and then read what it stored).
void refuseChangedSettings(PGconn* c, const StandingsSettings& running) {
  runScript(c, (std::string("BEGIN; ") + pg::kShareSchemaLock).c_str());
  try {
    Result r = run(c, "SELECT key, value FROM meta WHERE key IN ('time_zone', 'max_name_length')");
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < r.rows(); ++i) rows.emplace_back(r.text(i, 0), r.text(i, 1));
    std::string changed = settingsChangedSince(storedSettings(rows), running);
    if (!changed.empty()) throw StoreError(changed);
  } catch (...) {
    PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
}

// Writes the batch in the transaction refuseChangedSettings began, its statements sent at once.
void commitPipelined(PGconn* c, const std::vector<const Submission*>& batch) {
  if (PQenterPipelineMode(c) != 1) {
    std::string error = pg::firstLine(PQerrorMessage(c));
    PQclear(PQexec(c, "ROLLBACK"));
    throw StoreError("postgresql: " + error);
  }
  bool sent = true;
  for (const Submission* s : batch)
    sent = sent && sendStatement(c, kAdd,
                                 {std::to_string(s->appid), std::to_string(s->type), s->name, std::to_string(s->score),
                                  std::to_string(s->atMs), s->platform, s->device, s->resolution,
                                  std::to_string(s->day), std::to_string(s->week)});
  sent = sent && sendStatement(c, "SELECT pg_notify($1, '')", {kListsChanged});
  sent = sent && sendStatement(c, "COMMIT", {});
  sent = sent && PQpipelineSync(c) == 1;
  std::string error;
  if (!sent) {
    error = pg::firstLine(PQerrorMessage(c));
  } else {
    // Each statement's results end with a null; the sync's own result closes the pipeline.
    const size_t statements = batch.size() + 2;
    for (size_t i = 0; i < statements; ++i) {
      while (PGresult* r = PQgetResult(c)) {
        ExecStatusType st = PQresultStatus(r);
        if (error.empty() && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
          error = st == PGRES_PIPELINE_ABORTED ? "statement skipped" : pg::firstLine(PQresultErrorMessage(r));
        PQclear(r);
      }
    }
    PGresult* sync = PQgetResult(c);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
      if (error.empty()) error = "connection lost: " + pg::firstLine(PQerrorMessage(c));
    }
    PQclear(sync);
  }
  PQexitPipelineMode(c);
  if (!error.empty()) {
    PQclear(PQexec(c, "ROLLBACK"));
    throw StoreError("postgresql: " + error);
  }
}

class PostgresSnapshot : public SnapshotReader {
 public:
  explicit PostgresSnapshot(PGconn* c) : c_(c) {}
  SqlDialect dialect() const override { return SqlDialect::Postgres; }
  std::vector<Row> query(const char* sql, const std::vector<SqlValue>& params) override {
    std::string text = sql;
    for (char& ch : text)
      if (ch == '?') ch = '$';
    std::vector<std::string> values;
    for (const auto& p : params)
      values.push_back(std::holds_alternative<int64_t>(p) ? std::to_string(std::get<int64_t>(p))
                                                          : std::get<std::string>(p));
    Result r = run(c_, text, values);
    std::vector<Row> rows;
    int n = PQntuples(r.res), cols = PQnfields(r.res);
    for (int i = 0; i < n; ++i) {
      Row row;
      for (int col = 0; col < cols; ++col) row.push_back(PQgetvalue(r.res, i, col));
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  PGconn* c_;
};

class PostgresStore : public Store {
 public:
  PostgresStore(const std::string& conninfo, const std::string& listenConninfo, const StandingsSettings& settings,
                size_t connections)
      : listenConninfo_(listenConninfo),
        settings_(settings),
        groupCommit_([this](const std::vector<const Submission*>& batch) { commit(batch); }) {
    size_t n = std::max<size_t>(1, connections);
    try {
      for (size_t i = 0; i < n; ++i) idle_.push_back(pg::connect(conninfo));
      pg::prepareDatabase(idle_.front(), &settings);
    } catch (...) {
      for (PGconn* x : idle_) PQfinish(x);
      throw;
    }
    listener_ = std::thread([this] { listenForChanges(); });
  }

  ~PostgresStore() override {
    stopListening_ = true;
    listener_.join();
    for (PGconn* c : idle_) PQfinish(c);
  }

  void add(const Submission& s) override {
    counted([&] { groupCommit_.add(s); });
  }

  uint64_t changes() const override { return listening_ ? changes_.load() : 0; }

  std::vector<Standing> top(int appid, int type, Window window, int64_t key, int limit) override {
    return counted([&] { return readTop(appid, type, window, key, limit); });
  }

  std::vector<Standing> readTop(int appid, int type, Window window, int64_t key, int limit) {
    Lease lease(*this);
    std::vector<Standing> rows;
    lease.use([&](PGconn* c) {
      Result r = run(c, kTop,
                     {std::to_string(appid), std::to_string(type), std::to_string(static_cast<int>(window)),
                      std::to_string(key), std::to_string(limit)});
      rows.clear();
      for (int i = 0; i < r.rows(); ++i) rows.push_back({r.text(i, 0), std::stoll(r.text(i, 1))});
    });
    return rows;
  }

  void readSnapshot(const std::function<void(SnapshotReader&)>& read) override {
    counted([&] { readInSnapshot(read); });
  }

  void readInSnapshot(const std::function<void(SnapshotReader&)>& read) {
    Lease lease(*this);
    lease.use([&](PGconn* c) {
      runScript(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      try {
        PostgresSnapshot snapshot(c);
        read(snapshot);
        runScript(c, "COMMIT");
      } catch (...) {
        PQclear(PQexec(c, "ROLLBACK"));
        throw;
      }
    });
  }

  bool ping() override {
    try {
      Lease lease(*this);
      lease.use([&](PGconn* c) { runScript(c, "SELECT 1"); });
      return true;
    } catch (const StoreError&) {
      return false;
    }
  }

 private:
  void commit(const std::vector<const Submission*>& batch) {
    Lease lease(*this);
    auto since = std::chrono::steady_clock::now();
    lease.use([&](PGconn* c) {
      refuseChangedSettings(c, settings_);
      commitPipelined(c, batch);
    });
    counters_.stored += batch.size();
    counters_.commits++;
    addMicros(counters_.commitMicros, since);
    changes_++;
  }

  // Holds a connection of its own that listens for the change notices of every server on the
  // database (this one included). While it is not listening, changes() says it cannot tell;
  // when it listens again, everything counts as changed.
  void listenForChanges() {
    PGconn* c = nullptr;
    while (!stopListening_) {
      if (!c || PQstatus(c) != CONNECTION_OK) {
        listening_ = false;
        if (c) PQfinish(c);
        c = PQconnectdb(listenConninfo_.c_str());
        bool ok = c && PQstatus(c) == CONNECTION_OK;
        if (ok) {
          Result r(PQexec(c, (std::string("LISTEN ") + kListsChanged).c_str()));
          ok = PQresultStatus(r.res) == PGRES_COMMAND_OK;
        }
        if (!ok) {
          for (int i = 0; i < 5 && !stopListening_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        changes_++;
        listening_ = true;
      }
      pollfd p{PQsocket(c), POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && PQconsumeInput(c) == 0) continue;  // broken: reconnect
      bool any = false;
      while (PGnotify* n = PQnotifies(c)) {
        any = true;
        PQfreemem(n);
      }
      if (any) changes_++;
    }
    listening_ = false;
    if (c) PQfinish(c);
  }

  // Borrows an idle connection; a connection found broken is reset once and the call retried when
  // the failure came from the connection rather than the statement.
  class Lease {
   public:
    explicit Lease(PostgresStore& s) : store_(s) {
      std::unique_lock<std::mutex> lock(s.mutex_);
      if (s.idle_.empty()) {
        auto since = std::chrono::steady_clock::now();
        s.free_.wait(lock, [&] { return !s.idle_.empty(); });
        s.countPoolWait(since);
      }
      conn_ = s.idle_.back();
      s.idle_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard<std::mutex> lock(store_.mutex_);
        store_.idle_.push_back(conn_);
      }
      store_.free_.notify_one();
    }
    template <typename F>
    void use(F&& f) {
      if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
      try {
        f(conn_);
      } catch (const StoreError&) {
        if (PQstatus(conn_) == CONNECTION_OK) throw;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) throw StoreError("postgresql: connection lost");
        f(conn_);
      }
    }

   private:
    PostgresStore& store_;
    PGconn* conn_ = nullptr;
  };

  std::string listenConninfo_;
  StandingsSettings settings_;
  GroupCommit groupCommit_;
  std::atomic<uint64_t> changes_{1};
  std::atomic<bool> listening_{false};
  std::atomic<bool> stopListening_{false};
  std::thread listener_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& conninfo, const std::string& listenConninfo,
                                         const StandingsSettings& settings, size_t connections) {
  return std::make_unique<PostgresStore>(conninfo, listenConninfo.empty() ? conninfo : listenConninfo, settings,
                                         connections);
}

std::unique_ptr<Store> openStore(const std::string& url, const StandingsSettings& settings, size_t connections,
                                 const std::string& listenUrl) {
  if (url.rfind("sqlite:", 0) == 0) return openSqliteStore(url.substr(7), settings, connections);
  std::string conninfo = postgresConninfo(url);
  if (!conninfo.empty()) {
    std::string listen = listenUrl.empty() ? "" : postgresConninfo(listenUrl);
    if (!listenUrl.empty() && listen.empty())
      throw StoreError("the notice address " + redactUrl(listenUrl) + " is not a PostgreSQL address");
    return openPostgresStore(conninfo, listen, settings, connections);
  }
  throw StoreError("unknown database " + redactUrl(url) + " (use sqlite:PATH or postgresql://...)");
}

}  // namespace scoreserver
