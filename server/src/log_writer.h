// The server's log on stderr, written by a thread of its own. A thread that logs copies its line into
// a ring buffer of its own (no lock, no system call); the log thread drains every ring a few times a
// second with one write. When a ring is full the line is dropped and counted, never waited for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scoreserver {

class LogWriter {
 public:
  explicit LogWriter(int fd = 2, size_t ringBytes = 1 << 20);
  ~LogWriter();  // writes what is left, then stops the thread
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Appends one line (a newline is added). Safe from any thread.
  void write(std::string_view line);
  // Writes everything logged so far before returning (start and stop messages).
  void flush();

 private:
  struct Ring;
  Ring& ringOfThisThread();
  bool drain(std::string& out);
  void run();

  int fd_;
  size_t ringBytes_;
  uint64_t id_;
  std::mutex ringsMutex_;  // only when a thread logs for the first time, and in drain
  std::vector<std::unique_ptr<Ring>> rings_;
  std::mutex writeMutex_;  // one drain at a time (the thread and flush)
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// "2025-06-01T12:00:00.123Z": the UTC time, to the millisecond.
std::string utcStamp();

}  // namespace scoreserver
