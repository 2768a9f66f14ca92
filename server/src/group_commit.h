// Group commit: submissions that arrive while a commit is running wait together and are then
// written in one transaction, with one flush to disk, by the first of them (the others sleep).
// Each caller returns only after the transaction that holds its submission committed, so an
// answered submission is on disk as before, but a busy server pays one flush for many.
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
    // commit writes the given submissions in one transaction and returns once it committed, or
    // throws (having rolled back).
    using CommitBatch = std::function<void(const std::vector<const Submission*>&)>;
    explicit GroupCommit(CommitBatch commit) : commit_(std::move(commit)) {}

    // Returns once s is committed; throws what its commit threw.
    void add(const Submission& s) {
        Waiter me{&s, false, nullptr};
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(&me);
        while (!me.done) {
            if (leading_) {
                committed_.wait(lock);
                continue;
            }
            leading_ = true;
            std::vector<Waiter*> batch;
            batch.swap(queue_);
            lock.unlock();
            run(batch);
            lock.lock();
            for (Waiter* w : batch) w->done = true;
            leading_ = false;
            committed_.notify_all();
        }
        if (me.error) std::rethrow_exception(me.error);
    }

private:
    struct Waiter {
        const Submission* submission;
        bool done = false;
        std::exception_ptr error;
    };

    void run(const std::vector<Waiter*>& batch) {
        std::vector<const Submission*> all;
        for (Waiter* w : batch) all.push_back(w->submission);
        try {
            commit_(all);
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
                commit_({w->submission});
            } catch (...) {
                w->error = std::current_exception();
            }
        }
    }

    CommitBatch commit_;
    std::mutex mutex_;
    std::condition_variable committed_;
    std::vector<Waiter*> queue_;
    bool leading_ = false;
};

}  // namespace scoreserver
