/*
 * Queues named writes and runs them one at a time on a worker thread that the first add() starts.
 * An entry moves from waiting_ to writing_, and its callbacks then wait in ended_ until deliver()
 * runs them on its caller's thread. mutex_ guards all three, and changed_ wakes both the worker
 * and settle().
 */
#include "background_writes.h"

#include <system_error>
#include <utility>

namespace stage::detail {

BackgroundWrites::BackgroundWrites(WriteNow writeNow) : writeNow_(std::move(writeNow)) {}

BackgroundWrites::~BackgroundWrites() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();  // the worker empties the queue before it ends
}

void BackgroundWrites::add(const std::string& name, std::string data, Written done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Pending* same = nullptr;
    for (Pending& p : waiting_)
      if (p.name == name) same = &p;
    if (same) {
      // The entry keeps its place in the queue: adding "a" twice while it waits makes one write,
      // of the later data, and both callbacks get its outcome.
      same->data = std::move(data);
      if (done) same->dones.push_back(std::move(done));
    } else {
      Pending p{name, std::move(data), {}};
      if (done) p.dones.push_back(std::move(done));
      waiting_.push_back(std::move(p));
    }
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // No thread to be had (the system's limit): this write is made here and now, as it was
        // asked for, and the next one tries again.
        Pending p = std::move(waiting_.back());
        // This entry is the only one, since each earlier failed start also took its own back out.
        waiting_.pop_back();
        std::string error;
        // mutex_ is held here, so writeNow_ must not call back into this object.
        const bool ok = writeSafely(p, &error);
        for (Written& d : p.dones) ended_.push_back({std::move(d), ok, error});
        return;
      }
    }
  }
  changed_.notify_all();
}

void BackgroundWrites::addOutcome(Written done, bool ok, std::string error) {
  if (!done) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ended_.push_back({std::move(done), ok, std::move(error)});
}

std::optional<std::string> BackgroundWrites::unlanded(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Waiting data is newer than what is being written under the same name, so it is looked up
  // first.
  for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it)
    if (it->name == name) return it->data;
  if (writing_ && writing_->name == name) return writing_->data;
  return std::nullopt;
}

// Waits for the writes only; their callbacks still need deliver().
void BackgroundWrites::settle() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void BackgroundWrites::deliver() {
  std::vector<Outcome> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended.swap(ended_);
  }
  // Outside the lock: a `done` may write again.
  for (Outcome& o : ended) o.done(o.ok, o.error);
}

// An exception becomes a failed outcome, as one escaping the worker thread would end the program.
bool BackgroundWrites::writeSafely(const Pending& p, std::string* error) const {
  try {
    return writeNow_(p.name, p.data, error);
  } catch (const std::exception& e) {  // out of memory for a path or a message
    *error = e.what();
    return false;
  }
}

void BackgroundWrites::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and everything has landed
    writing_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Unlocked during the write so that add() and unlanded() need not wait for it.
    lock.unlock();
    std::string error;
    const bool ok = writeSafely(*writing_, &error);
    lock.lock();
    // Outcomes are stored before writing_ clears, so after settle() a deliver() finds them.
    for (Written& done : writing_->dones) ended_.push_back({std::move(done), ok, error});
    writing_.reset();
    changed_.notify_all();
  }
}

}  // namespace stage::detail
