// SQLite store: one file in WAL mode with synchronous=FULL, so a commit is on disk before the
// submission is answered. One writer connection (writes are serialised by SQLite anyway) and a small
// pool of reader connections, which WAL lets read while the writer commits.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "group_commit.h"
#include "rank_counts.h"
#include "store.h"

namespace scoreserver {
namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  appid INTEGER NOT NULL, type INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL,
  at_ms INTEGER NOT NULL, platform TEXT NOT NULL, device TEXT NOT NULL, resolution TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS best (
  appid INTEGER NOT NULL, type INTEGER NOT NULL, kind INTEGER NOT NULL, wkey INTEGER NOT NULL,
  name TEXT NOT NULL, score INTEGER NOT NULL, at_ms INTEGER NOT NULL, sub_id INTEGER NOT NULL,
  PRIMARY KEY (appid, type, kind, wkey, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS best_rank ON best (appid, type, kind, wkey, score DESC, at_ms, sub_id);
DROP INDEX IF EXISTS best_player;
CREATE INDEX IF NOT EXISTS best_name ON best (appid, name, kind, wkey, score, at_ms, sub_id);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

const char* kInsertSubmission =
    "INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A better score replaces the standing; an equal score only when it came earlier.
const char* kUpsertBest =
    "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT (appid, type, kind, wkey, name) DO UPDATE SET score = excluded.score, at_ms = excluded.at_ms, "
    "sub_id = excluded.sub_id WHERE excluded.score > best.score OR "
    "(excluded.score = best.score AND (excluded.at_ms < best.at_ms OR "
    "(excluded.at_ms = best.at_ms AND excluded.sub_id < best.sub_id)))";

const char* kTop =
    "SELECT name, score FROM best WHERE appid = ?1 AND type = ?2 AND kind = ?3 AND wkey = ?4 "
    "ORDER BY score DESC, at_ms, sub_id LIMIT ?5";

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
    Statement& bind(int i, int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Steps once: true when a row is ready, false when done.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {
        }
    }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    int columns() { return sqlite3_column_count(stmt_); }
    std::string text(int col) {
        const unsigned char* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = std::string("sqlite: ") + (err ? err : "error");
        sqlite3_free(err);
        throw StoreError(msg);
    }
}

sqlite3* openConnection(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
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

// One connection with its prepared statements; ConnectionDeleter finalises the statements before it
// closes the handle.
struct Connection {
    explicit Connection(const std::string& path)
        : db(openConnection(path)), insert(db, kInsertSubmission), upsert(db, kUpsertBest), topQuery(db, kTop) {}
    sqlite3* db;
    Statement insert;
    Statement upsert;
    Statement topQuery;
    // The snapshot readers' statements, prepared on first use (keyed by their fixed text).
    std::map<const char*, std::unique_ptr<Statement>> reads;
};

// Reads of one deferred transaction: WAL gives them one snapshot while the writer commits.
class SqliteSnapshot : public SnapshotReader {
public:
    explicit SqliteSnapshot(Connection& c) : c_(c) {}
    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    std::vector<Row> query(const char* sql, const std::vector<SqlValue>& params) override {
        auto& slot = c_.reads[sql];
        if (!slot) slot = std::make_unique<Statement>(c_.db, sql);
        Statement& q = slot->reset();
        for (size_t i = 0; i < params.size(); ++i) {
            int at = static_cast<int>(i + 1);
            if (auto n = std::get_if<int64_t>(&params[i])) q.bind(at, *n);
            else q.bind(at, std::get<std::string>(params[i]));
        }
        std::vector<Row> rows;
        while (q.step()) {
            Row row;
            for (int col = 0; col < q.columns(); ++col) row.push_back(q.text(col));
            rows.push_back(std::move(row));
        }
        q.reset();
        return rows;
    }

private:
    Connection& c_;
};

struct ConnectionDeleter {
    void operator()(Connection* c) const {
        sqlite3* db = c->db;
        delete c;
        sqlite3_close(db);
    }
};
using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

void upsertAll(Connection& c, const Submission& s, int64_t id) {
    const int64_t keys[3] = {0, s.day, s.week};
    for (int kind = 0; kind < 3; ++kind) {
        c.upsert.reset()
            .bind(1, s.appid)
            .bind(2, s.type)
            .bind(3, kind)
            .bind(4, keys[kind])
            .bind(5, s.name)
            .bind(6, s.score)
            .bind(7, s.atMs)
            .bind(8, id)
            .run();
    }
}

class SqliteStore : public Store {
public:
    SqliteStore(const std::string& path, const std::string& timeZone, size_t readers, const WindowKeys& keys,
                const std::function<void(const std::string&)>& log)
        : path_(path), groupCommit_([this](const std::vector<const Submission*>& batch) { commit(batch); }) {
        {
            sqlite3* db = openConnection(path);
            try {
                exec(db, kSchema);
                exec(db, rankCountsSchema(SqlDialect::Sqlite).c_str());
            } catch (...) {
                sqlite3_close(db);
                throw;
            }
            sqlite3_close(db);
        }
        writer_.reset(new Connection(path));
        countRanksOnce(log);
        checkTimeZone(timeZone, keys, log);
        for (size_t i = 0; i < std::max<size_t>(1, readers); ++i) readers_.emplace_back(new Connection(path));
        exec(readers_.front()->db, "SELECT 1");
        watcher_ = std::thread([this] { watchOtherWriters(); });
    }

    ~SqliteStore() override {
        {
            std::lock_guard<std::mutex> lock(watchMutex_);
            stopWatching_ = true;
        }
        watchStop_.notify_all();
        watcher_.join();
    }

    void add(const Submission& s) override {
        counted([&] { groupCommit_.add(s); });
    }

    uint64_t changes() const override { return unknown_ ? 0 : changes_.load(); }

    std::vector<Standing> top(int appid, int type, Window window, int64_t key, int limit) override {
        return counted([&] { return readTop(appid, type, window, key, limit); });
    }

    std::vector<Standing> readTop(int appid, int type, Window window, int64_t key, int limit) {
        Lease lease(*this);
        Statement& q = lease->topQuery;
        q.reset().bind(1, appid).bind(2, type).bind(3, static_cast<int64_t>(window)).bind(4, key).bind(5, limit);
        std::vector<Standing> rows;
        while (q.step()) rows.push_back({q.text(0), q.integer(1)});
        q.reset();
        return rows;
    }

    void readSnapshot(const std::function<void(SnapshotReader&)>& read) override {
        counted([&] { readInSnapshot(read); });
    }

    void readInSnapshot(const std::function<void(SnapshotReader&)>& read) {
        Lease lease(*this);
        exec(lease->db, "BEGIN");
        try {
            SqliteSnapshot snapshot(*lease.operator->());
            read(snapshot);
            exec(lease->db, "COMMIT");
        } catch (...) {
            sqlite3_exec(lease->db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    bool ping() override {
        try {
            Lease lease(*this);
            exec(lease->db, "SELECT 1");
            return true;
        } catch (const StoreError&) {
            return false;
        }
    }

private:
    // Writes a batch of submissions in one transaction; the lists change once it committed.
    void commit(const std::vector<const Submission*>& batch) {
        std::lock_guard<std::mutex> lock(writeMutex_);
        Connection& c = *writer_;
        exec(c.db, "BEGIN IMMEDIATE");
        try {
            for (const Submission* s : batch) {
                c.insert.reset()
                    .bind(1, s->appid)
                    .bind(2, s->type)
                    .bind(3, s->name)
                    .bind(4, s->score)
                    .bind(5, s->atMs)
                    .bind(6, s->platform)
                    .bind(7, s->device)
                    .bind(8, s->resolution)
                    .run();
                upsertAll(c, *s, sqlite3_last_insert_rowid(c.db));
            }
            exec(c.db, "COMMIT");
        } catch (...) {
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        counters_.stored += batch.size();
        changes_++;
    }

    // Another process writing the same file changes the lists too: its commits move the file's
    // data version, which a connection of our own reads a few hundred times a second.
    void watchOtherWriters() {
        try {
            ConnectionPtr c(new Connection(path_));
            Statement version(c->db, "PRAGMA data_version");
            int64_t last = -1;
            std::unique_lock<std::mutex> lock(watchMutex_);
            while (!stopWatching_) {
                lock.unlock();
                version.reset();
                int64_t now = version.step() ? version.integer(0) : last;
                version.reset();
                if (last >= 0 && now != last) changes_++;
                last = now;
                lock.lock();
                watchStop_.wait_for(lock, std::chrono::milliseconds(2));
            }
        } catch (const StoreError&) {
            unknown_ = true;  // other writers can no longer be seen: nothing is served from memory
        }
    }

    // Borrows a reader connection for the life of the lease; waits while all are in use.
    class Lease {
    public:
        explicit Lease(SqliteStore& s) : store_(s) {
            std::unique_lock<std::mutex> lock(s.poolMutex_);
            if (s.readers_.empty()) {
                auto since = std::chrono::steady_clock::now();
                s.poolFree_.wait(lock, [&] { return !s.readers_.empty(); });
                s.countPoolWait(since);
            }
            conn_ = std::move(s.readers_.back());
            s.readers_.pop_back();
        }
        ~Lease() {
            {
                std::lock_guard<std::mutex> lock(store_.poolMutex_);
                store_.readers_.push_back(std::move(conn_));
            }
            store_.poolFree_.notify_one();
        }
        Connection* operator->() { return conn_.get(); }

    private:
        SqliteStore& store_;
        ConnectionPtr conn_;
    };

    // Standings stored before the rank counts existed are counted once; from then on the triggers
    // keep the counts.
    void countRanksOnce(const std::function<void(const std::string&)>& log) {
        Connection& c = *writer_;
        exec(c.db, "BEGIN IMMEDIATE");
        try {
            Statement get(c.db, "SELECT value FROM meta WHERE key = ?1");
            if (!get.bind(1, std::string(kRankCountsMetaKey)).step()) {
                log("counting the standings by score for ranks");
                exec(c.db, rankCountsRebuild().c_str());
                Statement set(c.db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, '1')");
                set.bind(1, std::string(kRankCountsMetaKey)).run();
            }
            exec(c.db, "COMMIT");
        } catch (...) {
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // The day and week standings depend on the time zone; when it changed since they were built,
    // they are rebuilt from the submissions (once, at start).
    void checkTimeZone(const std::string& timeZone, const WindowKeys& keys,
                       const std::function<void(const std::string&)>& log) {
        Connection& c = *writer_;
        exec(c.db, "BEGIN IMMEDIATE");
        try {
            Statement get(c.db, "SELECT value FROM meta WHERE key = 'time_zone'");
            std::string stored;
            bool has = get.step();
            if (has) stored = get.text(0);
            if (!has || stored != timeZone) {
                Statement count(c.db, "SELECT count(*) FROM submissions");
                count.step();
                int64_t n = count.integer(0);
                if (n > 0) {
                    log("rebuilding daily and weekly standings of " + std::to_string(n) + " submissions for time zone " +
                        timeZone);
                    exec(c.db, "DELETE FROM best WHERE kind <> 0");
                    Statement all(c.db, "SELECT id, appid, type, name, score, at_ms FROM submissions ORDER BY id");
                    Statement up(c.db, kUpsertBest);
                    while (all.step()) {
                        int64_t id = all.integer(0);
                        int64_t at = all.integer(5);
                        auto k = keys(at);
                        const int64_t wk[2] = {k.first, k.second};
                        for (int kind = 1; kind <= 2; ++kind) {
                            up.reset()
                                .bind(1, all.integer(1))
                                .bind(2, all.integer(2))
                                .bind(3, kind)
                                .bind(4, wk[kind - 1])
                                .bind(5, all.text(3))
                                .bind(6, all.integer(4))
                                .bind(7, at)
                                .bind(8, id)
                                .run();
                        }
                    }
                }
                Statement set(c.db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('time_zone', ?1)");
                set.bind(1, timeZone).run();
            }
            exec(c.db, "COMMIT");
        } catch (...) {
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::string path_;
    GroupCommit groupCommit_;
    std::atomic<uint64_t> changes_{1};
    std::atomic<bool> unknown_{false};
    std::thread watcher_;
    std::mutex watchMutex_;
    std::condition_variable watchStop_;
    bool stopWatching_ = false;
    std::mutex writeMutex_;
    ConnectionPtr writer_;
    std::mutex poolMutex_;
    std::condition_variable poolFree_;
    std::vector<ConnectionPtr> readers_;
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, const std::string& timeZone, size_t connections,
                                       const WindowKeys& keys, const std::function<void(const std::string&)>& log) {
    if (path.empty()) throw StoreError("sqlite: the database path is empty (use sqlite:PATH)");
    return std::make_unique<SqliteStore>(path, timeZone, connections, keys, log);
}

}  // namespace scoreserver
