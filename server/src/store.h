// The score store: every submission kept for good, plus the standings of each list window (the best
// score of each name per all-time, day and week window), updated in the same transaction as the
// submission so that a list is one index range read of at most `limit` rows however many
// submissions are stored.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "clock.h"
#include "settings.h"

namespace scoreserver {

// A store operation that failed (connection lost, disk full, ...). The text is safe to log.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One accepted, already cleaned submission.
struct Submission {
  int appid = 0;
  int type = 0;
  std::string name;
  int64_t score = 0;
  std::string platform;
  std::string device;
  std::string resolution;
  int64_t atMs = 0;  // when it arrived, milliseconds since the epoch
  int64_t day = 0;   // dayKey(atMs)
  int64_t week = 0;  // weekKey(atMs)
};

// One row of a list: a name and its best score in the window, in rank order.
struct Standing {
  std::string name;
  int64_t score = 0;
};

// A value bound to a placeholder of a read statement.
using SqlValue = std::variant<int64_t, std::string>;

enum class SqlDialect { Sqlite, Postgres };

// Read-only statements run inside one snapshot of the store (so a rank and the rows around it agree).
// Statements number their placeholders ?1, ?2, ...; every value is bound, never spliced into the text.
// Each row comes back as the text of its columns.
class SnapshotReader {
 public:
  using Row = std::vector<std::string>;
  virtual ~SnapshotReader() = default;
  virtual std::vector<Row> query(const char* sql, const std::vector<SqlValue>& params) = 0;
  virtual SqlDialect dialect() const = 0;
};

// What a store counts for the operator (read by /metrics); updated without locks.
struct StoreCounters {
  std::atomic<uint64_t> poolWaits{0};       // borrowings of a connection that found all of them busy
  std::atomic<uint64_t> poolWaitMicros{0};  // time spent in those waits
  std::atomic<uint64_t> errors{0};          // operations that failed with a StoreError
  std::atomic<uint64_t> stored{0};          // submissions this process committed
  std::atomic<uint64_t> commits{0};         // transactions that stored them (a group commit holds many)
  std::atomic<uint64_t> commitMicros{0};    // time spent writing those transactions
  std::atomic<uint64_t> flushes{0};         // flushes to disk made apart from a commit (SQLite's log)
  std::atomic<uint64_t> flushMicros{0};     // time spent in those flushes
};

class Store {
 public:
  virtual ~Store() = default;
  const StoreCounters& counters() const { return counters_; }
  // Stores a submission; when it returns, the submission is committed durably. Throws StoreError.
  virtual void add(const Submission& s) = 0;
  // The best score of each name in one window (key: 0 for all time, else the day or week key),
  // highest first, ties to the submission the database numbered first, at most limit rows. Throws
  // StoreError.
  virtual std::vector<Standing> top(int appid, int type, Window window, int64_t key, int limit) = 0;
  // Runs read against one consistent snapshot on one connection. Throws StoreError.
  virtual void readSnapshot(const std::function<void(SnapshotReader&)>& read) = 0;
  // True when the store answers a trivial query.
  virtual bool ping() = 0;
  // A number that moves whenever a list may have changed: at each commit of this process (before
  // the submission is answered) and at commits of other processes or servers on the same
  // database, as soon as the store learns of them. 0 while the store cannot tell, so that nothing
  // is served from memory then.
  virtual uint64_t changes() const = 0;

 protected:
  // Runs f, counting a StoreError it throws.
  template <typename F>
  auto counted(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const StoreError&) {
      counters_.errors++;
      throw;
    }
  }
  // Adds the time since `since` to a counter of microseconds.
  static void addMicros(std::atomic<uint64_t>& to, std::chrono::steady_clock::time_point since) {
    to += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count());
  }
  // Counts a wait for a pooled connection that began at since.
  void countPoolWait(std::chrono::steady_clock::time_point since) {
    counters_.poolWaits++;
    addMicros(counters_.poolWaitMicros, since);
  }
  StoreCounters counters_;
};

// Opens "sqlite:PATH" or "postgresql://..." / "postgres://..." (or a libpq key=value string given
// as "postgresql:KEY=VALUE ..."), brings its schema to the newest version, and stores the settings
// on first start. Refuses (StoreError naming both values) a database whose stored settings differ
// from these. connections bounds the connections held; listenUrl (PostgreSQL, optional) is where the
// connection that listens for other servers' change notices goes. Messages are free of secrets.
std::unique_ptr<Store> openStore(const std::string& url, const StandingsSettings& settings, size_t connections,
                                 const std::string& listenUrl = "");

std::unique_ptr<Store> openSqliteStore(const std::string& path, const StandingsSettings& settings, size_t connections);
std::unique_ptr<Store> openPostgresStore(const std::string& conninfo, const std::string& listenConninfo,
                                         const StandingsSettings& settings, size_t connections);

}  // namespace scoreserver
