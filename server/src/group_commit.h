// Group commit: submissions that arrive while another batch is being written wait together and
// are then written in one transaction by the first of them (the others sleep). Writing is the only
// step taken one batch at a time; a batch's flush to disk (when the store flushes apart from its
// commit) runs outside that turn, so the next batch is written while the previous one is still
// being flushed, and the flushes of several batches may be under way at once (the file system
// merges them). Each caller returns only after the flush that covers its submission, so an
// answered submission is on disk, but a busy server pays one flush for many.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "store.h"

namespace scoreserver {

class GroupCommit {
 public:
  // write stores the given submissions in one transaction and returns once it committed, or
  // throws (having rolled back). flush, when given, is called after a batch was written and
  // returns once everything written so far is on disk, or throws.
  using WriteBatch = std::function<void(const std::vector<const Submission*>&)>;
  using Flush = std::function<void()>;
  explicit GroupCommit(WriteBatch write, Flush flush = nullptr) : write_(std::move(write)), flush_(std::move(flush)) {}

  // Returns once s is written and flushed; throws what its write or flush threw.
  void add(const Submission& s) {
    Waiter me;
    me.submission = &s;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&me);
    while (!me.written) {
      if (writing_) {
        changed_.wait(lock);
        continue;
      }
      // Nobody is writing: this caller writes every submission waiting, its own among them.
      writing_ = true;
      std::vector<Waiter*> batch;
      batch.swap(queue_);
      lock.unlock();
      write(batch);
      lock.lock();
      writing_ = false;
      for (Waiter* w : batch) w->written = true;
      changed_.notify_all();  // the next batch may be written while this one is flushed
      if (flush_) {
        lock.unlock();
        flush(batch);
        lock.lock();
      }
      for (Waiter* w : batch) w->done = true;
      changed_.notify_all();
    }
    while (!me.done) changed_.wait(lock);
    if (me.error) std::rethrow_exception(me.error);
  }

  // Submissions queued for the next batch (for tests and the curious).
  size_t waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  struct Waiter {
    const Submission* submission = nullptr;
    bool written = false;
    bool done = false;
    std::exception_ptr error;
  };

  void write(const std::vector<Waiter*>& batch) {
    std::vector<const Submission*> all;
    for (Waiter* w : batch) all.push_back(w->submission);
    try {
      write_(all);
      return;
    } catch (...) {
      if (batch.size() == 1) {
        batch.front()->error = std::current_exception();
        return;
      }
    }
    // One submission must not fail the others: each goes again on its own.
    for (Waiter* w : batch) {
      try {
        write_({w->submission});
      } catch (...) {
        w->error = std::current_exception();
      }
    }
  }

  // A failed flush fails every submission of the batch that was written: none of them may be
  // answered as stored.
  void flush(const std::vector<Waiter*>& batch) {
    bool anyWritten = false;
    for (Waiter* w : batch) anyWritten = anyWritten || !w->error;
    if (!anyWritten) return;
    try {
      flush_();
    } catch (...) {
      for (Waiter* w : batch)
        if (!w->error) w->error = std::current_exception();
    }
  }

  WriteBatch write_;
  Flush flush_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiter*> queue_;
  bool writing_ = false;
};

}  // namespace scoreserver
