// Threads for the work that may wait (database reads and commits), so the threads that serve the
// connections never do. The queue is bounded: when it is full, a job is refused at once rather than
// growing memory, and its request gets a 503.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace scoreserver {

class WorkerPool {
 public:
  WorkerPool(size_t threads, size_t maxQueued);
  ~WorkerPool();  // finishes the queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; false when the queue is full (the job is dropped).
  bool post(std::function<void()> job);
  // Runs what is queued, then stops the threads.
  void stop();

 private:
  void work();
  size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace scoreserver
