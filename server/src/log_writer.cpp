/*
 * Callers of write copy lines into a ring belonging to their thread, and a background thread
 * gathers the rings into one string about every 20 ms and hands it to the descriptor. Each ring's
 * head and tail are running byte counts, reduced modulo the size only to index the data. Lines of
 * one thread keep their order, but a pass empties ring after ring, so lines of different threads
 * may come out of time order.
 */
#include "log_writer.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace scoreserver {

// A single-producer, single-consumer byte ring: the producer moves head, the log thread moves tail.
struct LogWriter::Ring {
  explicit Ring(size_t bytes) : data(bytes) {}
  std::vector<char> data;
  std::atomic<size_t> head{0};  // bytes ever written
  std::atomic<size_t> tail{0};  // bytes ever read
  std::atomic<uint64_t> dropped{0};
};

namespace {
std::atomic<uint64_t> nextWriterId{1};
}

LogWriter::LogWriter(int fd, size_t ringBytes) : fd_(fd), ringBytes_(ringBytes), id_(nextWriterId++) {
  thread_ = std::thread([this] { run(); });
}

LogWriter::~LogWriter() {
  // The final flush follows the join, so it also picks up lines written after the loop's last
  // pass.
  stop_ = true;
  thread_.join();
  flush();
}

LogWriter::Ring& LogWriter::ringOfThisThread() {
  // One ring per thread and writer; the writer's id tells a ring of an earlier writer apart.
  thread_local uint64_t ownerId = 0;
  thread_local Ring* ring = nullptr;
  if (ownerId != id_) {
    auto fresh = std::make_unique<Ring>(ringBytes_);
    ring = fresh.get();
    ownerId = id_;
    std::lock_guard<std::mutex> lock(ringsMutex_);
    rings_.push_back(std::move(fresh));
  }
  return *ring;
}

void LogWriter::write(std::string_view line) {
  Ring& r = ringOfThisThread();
  const size_t size = r.data.size();
  const size_t need = line.size() + 1;
  size_t head = r.head.load(std::memory_order_relaxed);
  size_t tail = r.tail.load(std::memory_order_acquire);
  // head - tail is the unread byte count. With 1048576 bytes and head at 1048570, a 9-byte line
  // needs 10: six bytes fill the end, three go to 0 to 2 and the newline to 3.
  if (need > size - (head - tail)) {
    r.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (size_t i = 0; i < line.size(); ++i) r.data[(head + i) % size] = line[i];
  r.data[(head + line.size()) % size] = '\n';
  // Release order publishes head only after the bytes are in place; drain's acquire load then sees
  // whole lines.
  r.head.store(head + need, std::memory_order_release);
}

bool LogWriter::drain(std::string& out) {
  std::lock_guard<std::mutex> lock(ringsMutex_);
  for (auto& r : rings_) {
    size_t head = r->head.load(std::memory_order_acquire);
    size_t tail = r->tail.load(std::memory_order_relaxed);
    const size_t size = r->data.size();
    for (size_t i = tail; i < head; ++i) out += r->data[i % size];
    // Moving tail frees the space for the producer, so it must come after the copy.
    r->tail.store(head, std::memory_order_release);
    if (uint64_t lost = r->dropped.exchange(0, std::memory_order_relaxed))
      out += utcStamp() + " warning: " + std::to_string(lost) + " log lines dropped (log buffer full)\n";
  }
  return !out.empty();
}

void LogWriter::flush() {
  std::lock_guard<std::mutex> lock(writeMutex_);
  std::string out;
  if (!drain(out)) return;
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void LogWriter::run() {
  while (!stop_.load()) {
    flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string utcStamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm utc {};
  gmtime_r(&ts.tv_sec, &utc);
  char stamp[40];
  size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  snprintf(stamp + n, sizeof stamp - n, ".%03ldZ", ts.tv_nsec / 1000000);
  return stamp;
}

}  // namespace scoreserver
