// PostgreSQL store through libpq: a bounded pool of connections, every statement with bound
// parameters. A submission and its standings are one statement; submissions that arrive together
// share one transaction (sent at once in libpq's pipeline mode), committed (synchronous_commit as
// the cluster sets it) before any of them is answered. Several servers can share a cluster:
// standings are updated with an atomic upsert, and each commit notifies every server listening on
// the database that the lists changed.
#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "rank_counts.h"
#include "group_commit.h"
#include "store.h"

namespace scoreserver {
namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS submissions (
  id BIGSERIAL PRIMARY KEY,
  appid INTEGER NOT NULL, type INTEGER NOT NULL, name TEXT NOT NULL, score BIGINT NOT NULL,
  at_ms BIGINT NOT NULL, platform TEXT NOT NULL, device TEXT NOT NULL, resolution TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS best (
  appid INTEGER NOT NULL, type INTEGER NOT NULL, kind SMALLINT NOT NULL, wkey BIGINT NOT NULL,
  name TEXT NOT NULL, score BIGINT NOT NULL, at_ms BIGINT NOT NULL, sub_id BIGINT NOT NULL,
  PRIMARY KEY (appid, type, kind, wkey, name));
CREATE INDEX IF NOT EXISTS best_rank ON best (appid, type, kind, wkey, score DESC, at_ms, sub_id);
DROP INDEX IF EXISTS best_player;
CREATE INDEX IF NOT EXISTS best_name ON best (appid, name, kind, wkey, score, at_ms, sub_id);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

const char* kUpsertTail =
    " ON CONFLICT (appid, type, kind, wkey, name) DO UPDATE SET score = EXCLUDED.score, at_ms = EXCLUDED.at_ms, "
    "sub_id = EXCLUDED.sub_id WHERE EXCLUDED.score > best.score OR "
    "(EXCLUDED.score = best.score AND (EXCLUDED.at_ms < best.at_ms OR "
    "(EXCLUDED.at_ms = best.at_ms AND EXCLUDED.sub_id < best.sub_id)))";

const std::string kAdd =
    std::string("WITH s AS (INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution) "
                "VALUES ($1::int, $2::int, $3, $4::bigint, $5::bigint, $6, $7, $8) RETURNING id) "
                "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
                "SELECT $1::int, $2::int, k.kind, k.wkey, $3, $4::bigint, $5::bigint, s.id FROM s, "
                "(VALUES (0::smallint, 0::bigint), (1::smallint, $9::bigint), (2::smallint, $10::bigint)) AS k(kind, wkey)") +
    kUpsertTail;

const char* kTop =
    "SELECT name, score FROM best WHERE appid = $1::int AND type = $2::int AND kind = $3::smallint "
    "AND wkey = $4::bigint ORDER BY score DESC, at_ms, sub_id LIMIT $5::int";

// The channel on which every commit tells the servers of a database that its lists changed.
const char* kListsChanged = "scoreserver_lists";

struct Result {
    explicit Result(PGresult* r) : res(r) {}
    ~Result() { PQclear(res); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* res;
};

std::string firstLine(const char* msg) {
    std::string s = msg ? msg : "";
    size_t nl = s.find('\n');
    if (nl != std::string::npos) s.resize(nl);
    return s;
}

// Runs a statement with text parameters; throws StoreError unless it gave rows or completed.
Result run(PGconn* c, const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    ExecStatusType st = PQresultStatus(r.res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw StoreError("postgresql: " + firstLine(PQerrorMessage(c)));
    return Result(std::exchange(r.res, nullptr));
}

void runScript(PGconn* c, const char* sql) {
    Result r(PQexec(c, sql));
    ExecStatusType st = PQresultStatus(r.res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw StoreError("postgresql: " + firstLine(PQerrorMessage(c)));
}

PGconn* connect(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (!c) throw StoreError("postgresql: out of memory");
    if (PQstatus(c) != CONNECTION_OK) {
        std::string msg = "postgresql: cannot connect: " + firstLine(PQerrorMessage(c));
        PQfinish(c);
        throw StoreError(msg);
    }
    return c;
}

// Reads inside the caller's REPEATABLE READ transaction. The shared statements number their
// placeholders ?N, which PostgreSQL spells $N.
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
void commitPipelined(PGconn* c, const std::vector<const Submission*>& batch) {
    if (PQenterPipelineMode(c) != 1) throw StoreError("postgresql: " + firstLine(PQerrorMessage(c)));
    bool sent = sendStatement(c, "BEGIN", {});
    for (const Submission* s : batch)
        sent = sent && sendStatement(c, kAdd,
                                     {std::to_string(s->appid), std::to_string(s->type), s->name,
                                      std::to_string(s->score), std::to_string(s->atMs), s->platform, s->device,
                                      s->resolution, std::to_string(s->day), std::to_string(s->week)});
    sent = sent && sendStatement(c, "SELECT pg_notify($1, '')", {kListsChanged});
    sent = sent && sendStatement(c, "COMMIT", {});
    sent = sent && PQpipelineSync(c) == 1;
    std::string error;
    if (!sent) {
        error = firstLine(PQerrorMessage(c));
    } else {
        // Each statement's results end with a null; the sync's own result closes the pipeline.
        const size_t statements = batch.size() + 3;
        for (size_t i = 0; i < statements; ++i) {
            while (PGresult* r = PQgetResult(c)) {
                ExecStatusType st = PQresultStatus(r);
                if (error.empty() && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
                    error = st == PGRES_PIPELINE_ABORTED ? "statement skipped" : firstLine(PQresultErrorMessage(r));
                PQclear(r);
            }
        }
        PGresult* sync = PQgetResult(c);
        if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
            if (error.empty()) error = "connection lost: " + firstLine(PQerrorMessage(c));
        }
        PQclear(sync);
    }
    PQexitPipelineMode(c);
    if (!error.empty()) {
        PQclear(PQexec(c, "ROLLBACK"));
        throw StoreError("postgresql: " + error);
    }
}

class PostgresStore : public Store {
public:
    PostgresStore(const std::string& conninfo, const std::string& timeZone, size_t connections, const WindowKeys& keys,
                  const std::function<void(const std::string&)>& log)
        : conninfo_(conninfo), groupCommit_([this](const std::vector<const Submission*>& batch) { commit(batch); }) {
        size_t n = std::max<size_t>(1, connections);
        for (size_t i = 0; i < n; ++i) idle_.push_back(connect(conninfo));
        PGconn* c = idle_.front();
        try {
            // Concurrent first starts of several servers must not race on the schema.
            runScript(c, "SET client_min_messages = warning; BEGIN; SELECT pg_advisory_xact_lock(5000301);");
            runScript(c, kSchema);
            runScript(c, rankCountsSchema(SqlDialect::Postgres).c_str());
            countRanksOnce(c, log);
            checkTimeZone(c, timeZone, keys, log);
            runScript(c, "COMMIT");
        } catch (...) {
            PQexec(c, "ROLLBACK");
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
            int n = PQntuples(r.res);
            for (int i = 0; i < n; ++i)
                rows.push_back({PQgetvalue(r.res, i, 0), std::stoll(PQgetvalue(r.res, i, 1))});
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
        lease.use([&](PGconn* c) { commitPipelined(c, batch); });
        counters_.stored += batch.size();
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
                c = PQconnectdb(conninfo_.c_str());
                bool ok = c && PQstatus(c) == CONNECTION_OK;
                if (ok) {
                    Result r(PQexec(c, (std::string("LISTEN ") + kListsChanged).c_str()));
                    ok = PQresultStatus(r.res) == PGRES_COMMAND_OK;
                }
                if (!ok) {
                    for (int i = 0; i < 5 && !stopListening_; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

    // Standings stored before the rank counts existed are counted once (under the schema lock); from
    // then on the trigger keeps the counts.
    void countRanksOnce(PGconn* c, const std::function<void(const std::string&)>& log) {
        Result got = run(c, "SELECT value FROM meta WHERE key = $1", {kRankCountsMetaKey});
        if (PQntuples(got.res) > 0) return;
        log("counting the standings by score for ranks");
        runScript(c, rankCountsRebuild().c_str());
        run(c, "INSERT INTO meta (key, value) VALUES ($1, '1')", {kRankCountsMetaKey});
    }

    void checkTimeZone(PGconn* c, const std::string& timeZone, const WindowKeys& keys,
                       const std::function<void(const std::string&)>& log) {
        Result got = run(c, "SELECT value FROM meta WHERE key = 'time_zone'", {});
        bool has = PQntuples(got.res) > 0;
        if (has && timeZone == PQgetvalue(got.res, 0, 0)) return;
        Result count = run(c, "SELECT count(*) FROM submissions", {});
        long long n = std::stoll(PQgetvalue(count.res, 0, 0));
        if (n > 0) {
            log("rebuilding daily and weekly standings of " + std::to_string(n) + " submissions for time zone " +
                timeZone);
            run(c, "DELETE FROM best WHERE kind <> 0", {});
            const std::string up = std::string("INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
                                               "VALUES ($1::int, $2::int, $3::smallint, $4::bigint, $5, $6::bigint, "
                                               "$7::bigint, $8::bigint)") +
                                   kUpsertTail;
            std::string last = "0";
            for (;;) {
                Result batch = run(c,
                                   "SELECT id, appid, type, name, score, at_ms FROM submissions WHERE id > $1::bigint "
                                   "ORDER BY id LIMIT 5000",
                                   {last});
                int rows = PQntuples(batch.res);
                if (rows == 0) break;
                for (int i = 0; i < rows; ++i) {
                    int64_t at = std::stoll(PQgetvalue(batch.res, i, 5));
                    auto k = keys(at);
                    for (int kind = 1; kind <= 2; ++kind)
                        run(c, up,
                            {PQgetvalue(batch.res, i, 1), PQgetvalue(batch.res, i, 2), std::to_string(kind),
                             std::to_string(kind == 1 ? k.first : k.second), PQgetvalue(batch.res, i, 3),
                             PQgetvalue(batch.res, i, 4), PQgetvalue(batch.res, i, 5), PQgetvalue(batch.res, i, 0)});
                }
                last = PQgetvalue(batch.res, rows - 1, 0);
            }
        }
        run(c,
            "INSERT INTO meta (key, value) VALUES ('time_zone', $1) ON CONFLICT (key) DO UPDATE SET value = "
            "EXCLUDED.value",
            {timeZone});
    }

    std::string conninfo_;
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

std::unique_ptr<Store> openPostgresStore(const std::string& conninfo, const std::string& timeZone, size_t connections,
                                         const WindowKeys& keys, const std::function<void(const std::string&)>& log) {
    return std::make_unique<PostgresStore>(conninfo, timeZone, connections, keys, log);
}

std::string redactUrl(const std::string& url) {
    std::string out = url;
    // URL form: scheme://user:password@host...
    size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        size_t start = scheme + 3;
        size_t end = out.find_first_of("/?#", start);
        std::string authority = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            size_t colon = authority.find(':');
            if (colon != std::string::npos && colon < at)
                out.replace(start + colon + 1, at - colon - 1, "***");
        }
    }
    // Key=value forms, in the query of a URL or a libpq conninfo string: password=...
    for (size_t pos = 0; (pos = out.find("password=", pos)) != std::string::npos;) {
        size_t begin = pos + 9;
        size_t end = out.find_first_of("& ", begin);
        if (end == std::string::npos) end = out.size();
        out.replace(begin, end - begin, "***");
        pos = begin + 3;
    }
    return out;
}

std::unique_ptr<Store> openStore(const std::string& url, const std::string& timeZone, size_t connections,
                                 const WindowKeys& keys, const std::function<void(const std::string&)>& log) {
    if (url.rfind("sqlite:", 0) == 0) return openSqliteStore(url.substr(7), timeZone, connections, keys, log);
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return openPostgresStore(url, timeZone, connections, keys, log);
    if (url.rfind("postgresql:", 0) == 0) return openPostgresStore(url.substr(11), timeZone, connections, keys, log);
    throw StoreError("unknown database " + redactUrl(url) + " (use sqlite:PATH or postgresql://...)");
}

}  // namespace scoreserver
