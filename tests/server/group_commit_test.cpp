// Group commit on its own: which submissions share a transaction, that a batch is written while the
// one before it is still being flushed, and that a failure reaches exactly the submissions it hit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "group_commit.h"

using scoreserver::GroupCommit;
using scoreserver::StoreError;
using scoreserver::Submission;

namespace {

// A hang guard only: the waits below end at once when the code is right.
constexpr auto kHangGuard = std::chrono::seconds(60);

Submission named(const std::string& name) {
  Submission s;
  s.name = name;
  return s;
}

TEST(GroupCommit, WritesTheNextBatchWhileTheLastOneIsFlushed) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> written;
  int flushes = 0;
  bool secondWritten = false;
  GroupCommit commit(
      [&](const std::vector<const Submission*>& batch) {
        std::lock_guard<std::mutex> lock(m);
        for (auto* s : batch) written.push_back(s->name);
        if (written.size() == 2) secondWritten = true;
        cv.notify_all();
      },
      [&] {
        std::unique_lock<std::mutex> lock(m);
        // The first flush holds on until the second submission was written: with writing and
        // flushing taken in one turn that could never happen.
        if (flushes++ == 0) EXPECT_TRUE(cv.wait_for(lock, kHangGuard, [&] { return secondWritten; }));
      });
  Submission a = named("a"), b = named("b");
  auto first = std::async(std::launch::async, [&] { commit.add(a); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, kHangGuard, [&] { return !written.empty(); }));
  }
  auto second = std::async(std::launch::async, [&] { commit.add(b); });
  second.get();
  first.get();
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(flushes, 2);
}

TEST(GroupCommit, ASubmissionIsAnsweredOnlyAfterItsFlush) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> flushed{false};
  GroupCommit commit([](const std::vector<const Submission*>&) {},
                     [&] {
                       released.wait();
                       flushed = true;
                     });
  Submission a = named("a");
  auto add = std::async(std::launch::async, [&] { commit.add(a); });
  EXPECT_EQ(add.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  add.get();
  EXPECT_TRUE(flushed);
}

TEST(GroupCommit, SubmissionsWaitingTogetherShareOneTransaction) {
  std::mutex m;
  std::vector<size_t> batches;
  std::promise<void> firstStarted, release;
  std::shared_future<void> released = release.get_future().share();
  GroupCommit commit([&](const std::vector<const Submission*>& batch) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(m);
      first = batches.empty();
      batches.push_back(batch.size());
    }
    if (first) {
      firstStarted.set_value();
      released.wait();  // the others queue up meanwhile
    }
  });
  std::vector<Submission> subs;
  for (int i = 0; i < 9; ++i) subs.push_back(named("n" + std::to_string(i)));
  auto first = std::async(std::launch::async, [&] { commit.add(subs[0]); });
  firstStarted.get_future().wait();
  std::vector<std::future<void>> rest;
  for (int i = 1; i < 9; ++i) rest.push_back(std::async(std::launch::async, [&, i] { commit.add(subs[i]); }));
  // All eight are queued once they wait; give them the time a thread needs to get there.
  auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
  while (commit.waiting() < 8 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(commit.waiting(), 8u);
  release.set_value();
  first.get();
  for (auto& f : rest) f.get();
  EXPECT_EQ(batches, (std::vector<size_t>{1, 8}));
}

TEST(GroupCommit, AFailureReachesOnlyTheSubmissionsItHit) {
  // A write that refuses one submission: the batch is tried again one by one, the others stored.
  // A failed flush fails every submission whose write it was to make durable.
  std::mutex m;
  bool failFlush = false;
  GroupCommit commit(
      [&](const std::vector<const Submission*>& batch) {
        for (auto* s : batch)
          if (s->name == "bad") throw StoreError("refused");
      },
      [&] {
        std::lock_guard<std::mutex> lock(m);
        if (failFlush) throw StoreError("disk gone");
      });
  Submission good = named("good"), bad = named("bad");
  EXPECT_NO_THROW(commit.add(good));
  EXPECT_THROW(commit.add(bad), StoreError);
  {
    std::lock_guard<std::mutex> lock(m);
    failFlush = true;
  }
  try {
    commit.add(good);
    ADD_FAILURE() << "a submission whose flush failed was answered as stored";
  } catch (const StoreError& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
}

}  // namespace
