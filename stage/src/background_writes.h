// Whole-file writes handed to one worker thread, so that the thread that makes them never waits on
// the disk: an fsync on a TV box's flash can take tens of milliseconds, more than a frame. The
// writes of one file land in the order they were made; a write still waiting when a newer one of
// the same file comes is dropped for it (whoever waited for either hears the newer one's outcome).
// The outcomes are handed back on the thread that asks for them (deliver()), never on the worker.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stage::detail {

class BackgroundWrites {
 public:
  // Called with a file's outcome: whether it was written, and why not.
  using Written = std::function<void(bool ok, const std::string& error)>;
  // Writes one file now and answers whether it did (the reason in *error when not). Called on the
  // worker thread only, one call at a time.
  using WriteNow = std::function<bool(const std::string& name, const std::string& data, std::string* error)>;

  explicit BackgroundWrites(WriteNow writeNow);
  // Lets every write made so far land, then ends the worker; outcomes not delivered are dropped.
  ~BackgroundWrites();
  BackgroundWrites(const BackgroundWrites&) = delete;
  BackgroundWrites& operator=(const BackgroundWrites&) = delete;

  void add(const std::string& name, std::string data, Written done);
  // An outcome known already (a write that needed no worker), delivered in turn with the others.
  void addOutcome(Written done, bool ok, std::string error);
  // The newest content of `name` that is written or waiting but has not landed yet.
  std::optional<std::string> unlanded(const std::string& name) const;
  // Waits until every write made so far has landed or failed.
  void settle() const;
  // Runs the `done`s of the writes that have ended since the last call, in the order they ended.
  void deliver();

 private:
  struct Pending {
    std::string name, data;
    std::vector<Written> dones;
  };
  struct Outcome {
    Written done;
    bool ok;
    std::string error;
  };
  bool writeSafely(const Pending& p, std::string* error) const;
  void work();

  WriteNow writeNow_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Pending> waiting_;
  std::optional<Pending> writing_;  // the one the worker has taken
  std::vector<Outcome> ended_;
  bool stopping_ = false;
  std::thread worker_;  // started with the first write
};

}  // namespace stage::detail
