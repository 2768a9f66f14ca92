// Flushes an SQLite database's write-ahead log to disk apart from SQLite's own commit. The
// serving writer commits without waiting for the disk (synchronous=NORMAL, which keeps the file
// consistent), and each batch of submissions is answered only after a flush of the log that began
// once the batch had committed; flushes of several batches may run at once, which the file system
// merges into fewer disk flushes than it would make one after another.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace scoreserver {

class WalSync {
 public:
  // logPath: the log's file as SQLite names it (sqlite3_filename_wal), next to the database's
  // file with links followed.
  explicit WalSync(const std::string& logPath);

  // Returns once everything written to the log so far is on disk. Throws StoreError; after a
  // failed flush every later one fails too (what the disk kept is unknown, so no submission may
  // be answered as stored until the server is restarted).
  void flush();

 private:
  struct OpenLog;
  std::shared_ptr<OpenLog> current();

  std::string logPath_;
  std::string folder_;
  std::mutex mutex_;
  std::shared_ptr<OpenLog> log_;
  bool failed_ = false;
};

}  // namespace scoreserver
