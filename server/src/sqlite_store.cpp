// SQLite store: one file in WAL mode. A submission is answered only once its commit is on disk: the
// writer connection commits without waiting for the disk and the log is then flushed on its own
// (WalSync), so that the next batch is written while the last one is flushed. One writer connection
// (writes are serialised by SQLite anyway) and a small pool of reader connections, which WAL lets
// read while the writer commits. Checkpoints (copying the log into the database file, with its own
// flushes) run on a thread of their own rather than in a submission's commit (the writer waits for
// them, the flushes of batches already written do not).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "group_commit.h"
#include "sqlite_db.h"
#include "standings_sql.h"
#include "wal_sync.h"

namespace scoreserver {
namespace {

using sqlite::exec;
using sqlite::openConnection;
using sqlite::Statement;

const char* kInsertSubmission =
    "INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

const std::string kUpsertBest = std::string(
                                    "INSERT INTO best (appid, type, kind, wkey, name, score, at_ms, sub_id) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)") +
                                kUpsertBetterStanding;

const char* kStoredSettings = "SELECT key, value FROM meta WHERE key IN ('time_zone', 'max_name_length')";

const std::string kTop = std::string(
                             "SELECT name, score FROM best WHERE appid = ?1 AND type = ?2 AND kind = ?3 AND "
                             "wkey = ?4 ORDER BY ") +
                         kRankOrder + " LIMIT ?5";

// One connection with its prepared statements; ConnectionDeleter finalises the statements before it
// closes the handle.
struct Connection {
  explicit Connection(const std::string& path)
      : db(openConnection(path, false)),
        insert(db, kInsertSubmission),
        upsert(db, kUpsertBest),
        topQuery(db, kTop),
        settings(db, kStoredSettings) {}
  sqlite3* db;
  Statement insert;
  Statement upsert;
  Statement topQuery;
  Statement settings;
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
  SqliteStore(const std::string& path, const StandingsSettings& settings, size_t readers)
      : path_(path),
        settings_(settings),
        groupCommit_([this](const std::vector<const Submission*>& batch) { commit(batch); },
                     [this] { flushCommitted(); }) {
    {
      sqlite3* db = openConnection(path, true);
      try {
        sqlite::prepareDatabase(db, &settings);
      } catch (...) {
        sqlite3_close(db);
        throw;
      }
      sqlite3_close(db);
    }
    writer_.reset(new Connection(path));
    exec(writer_->db, "PRAGMA synchronous = NORMAL");
    walSync_ = std::make_unique<WalSync>(sqlite3_filename_wal(sqlite3_db_filename(writer_->db, "main")));
    sqlite3_wal_hook(writer_->db, &SqliteStore::logGrew, this);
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
  // Pages in the log after which it is copied into the database file (SQLite's own default).
  static constexpr int kCheckpointPages = 1000;

  // Called by SQLite after each of the writer's commits with the log's size in pages.
  static int logGrew(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) {
      auto* store = static_cast<SqliteStore*>(self);
      std::lock_guard<std::mutex> lock(store->watchMutex_);
      store->checkpointWanted_ = true;
      store->watchStop_.notify_all();
    }
    return SQLITE_OK;
  }

  // The batches written so far are on disk once this returns: their submissions may be answered,
  // and the lists change.
  void flushCommitted() {
    auto since = std::chrono::steady_clock::now();
    walSync_->flush();
    counters_.flushes++;
    addMicros(counters_.flushMicros, since);
    changes_++;
  }

  // Writes a batch of submissions in one transaction (not yet flushed to disk).
  void commit(const std::vector<const Submission*>& batch) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    auto since = std::chrono::steady_clock::now();
    Connection& c = *writer_;
    sqlite::inTransaction(c.db, [&] {
      refuseChangedSettings(c);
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
    });
    counters_.stored += batch.size();
    counters_.commits++;
    addMicros(counters_.commitMicros, since);
  }

  // An admin command may have changed a stored setting since this instance started; writing with
  // the old one would mix two settings in the standings. Read inside the write transaction, which
  // the command's own takes turns with.
  void refuseChangedSettings(Connection& c) {
    std::vector<std::pair<std::string, std::string>> rows;
    Statement& q = c.settings.reset();
    while (q.step()) rows.emplace_back(q.text(0), q.text(1));
    q.reset();
    std::string changed = settingsChangedSince(storedSettings(rows), settings_);
    if (!changed.empty()) throw StoreError(changed);
  }

  // Another process writing the same file changes the lists too: its commits move the file's
  // data version, which a connection of our own reads a few hundred times a second. The same
  // connection checkpoints the log when the writer found it long.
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
        if (checkpointWanted_) {
          checkpointWanted_ = false;
          lock.unlock();
          checkpoint(*c);
          lock.lock();
          continue;
        }
        watchStop_.wait_for(lock, std::chrono::milliseconds(2));
      }
    } catch (const StoreError&) {
      unknown_ = true;  // other writers can no longer be seen: nothing is served from memory
    }
  }

  // Copies the log into the database file. The writer waits meanwhile (the flushes under way do
  // not): a checkpoint that commits keep overtaking never reaches the log's end, and the log only
  // starts over from its beginning once it did, so it would grow without bound under steady load.
  void checkpoint(Connection& c) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    sqlite3_wal_checkpoint_v2(c.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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

  std::string path_;
  StandingsSettings settings_;
  std::unique_ptr<WalSync> walSync_;
  GroupCommit groupCommit_;
  std::atomic<uint64_t> changes_{1};
  std::atomic<bool> unknown_{false};
  std::thread watcher_;
  std::mutex watchMutex_;
  std::condition_variable watchStop_;
  bool stopWatching_ = false;
  bool checkpointWanted_ = false;
  std::mutex writeMutex_;
  ConnectionPtr writer_;
  std::mutex poolMutex_;
  std::condition_variable poolFree_;
  std::vector<ConnectionPtr> readers_;
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, const StandingsSettings& settings, size_t connections) {
  if (path.empty()) throw StoreError("sqlite: the database path is empty (use sqlite:PATH)");
  return std::make_unique<SqliteStore>(path, settings, connections);
}

}  // namespace scoreserver
