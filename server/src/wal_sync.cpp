#include "wal_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store.h"

namespace scoreserver {

namespace {

std::string errorText(const std::string& what, const std::string& path) {
  return "sqlite: cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// One open descriptor of the log file; shared so that a flush under way keeps it open while
// another thread replaces it.
struct WalSync::OpenLog {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  ~OpenLog() {
    if (fd >= 0) close(fd);
  }
};

WalSync::WalSync(const std::string& logPath) : logPath_(logPath) {
  size_t slash = logPath.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : logPath.substr(0, slash);
}

// The log file SQLite writes to now. SQLite keeps it while any connection is open, but should it
// ever be removed and made anew, the new one is opened, and its folder flushed so that the file's
// name is on disk as well as its bytes.
std::shared_ptr<WalSync::OpenLog> WalSync::current() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) throw StoreError("sqlite: an earlier flush of " + logPath_ + " failed; restart the server");
  struct stat now {};
  if (stat(logPath_.c_str(), &now) != 0) {
    failed_ = true;
    throw StoreError(errorText("find", logPath_));
  }
  if (log_ && log_->device == now.st_dev && log_->inode == now.st_ino) return log_;
  auto log = std::make_shared<OpenLog>();
  log->fd = open(logPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (log->fd < 0 || fstat(log->fd, &now) != 0) {
    failed_ = true;
    throw StoreError(errorText("open", logPath_));
  }
  log->device = now.st_dev;
  log->inode = now.st_ino;
  int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  if (!synced) {
    failed_ = true;
    throw StoreError(errorText("flush the folder", folder_));
  }
  log_ = log;
  return log_;
}

void WalSync::flush() {
  std::shared_ptr<OpenLog> log = current();
  if (fdatasync(log->fd) != 0) {
    std::string message = errorText("flush", logPath_);
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    throw StoreError(message);
  }
}

}  // namespace scoreserver
