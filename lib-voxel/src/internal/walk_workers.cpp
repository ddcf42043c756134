#include "internal/walk_workers.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lib_base/thread.hpp"
#include "lib_polygon/worker_pool.hpp"

namespace lib_voxel {
namespace {

// One caller's items. Fields other than the atomics are guarded by the
// keeper's mutex.
struct Walk {
    const std::function<void(size_t)>* each = nullptr;
    size_t count = 0;
    std::atomic<size_t> claim{0};
    // Kept threads that may still join, and those inside it now.
    size_t seats = 0;
    size_t inside = 0;
    std::exception_ptr failure;
};

void claim_items(Walk& walk) {
    for (;;) {
        const size_t i = walk.claim.fetch_add(1);
        if (i >= walk.count) {
            return;
        }
        (*walk.each)(i);
    }
}

// A kept thread idle this long ends, so a process that has stopped
// generating holds no threads for it; one that goes on starts them again at
// the next walk, a few tens of microseconds against the walks of a run.
constexpr std::chrono::milliseconds kIdle{50};
// How long the process's exit waits for idle threads to end.
constexpr std::chrono::seconds kStopWait{1};

class Keeper {
  public:
    ~Keeper() {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
        left_.wait_for(lock, kStopWait, [&] { return alive_ == 0; });
    }

    void run(size_t count, size_t workers, const std::function<void(size_t)>& each) {
        std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || workers < 2 || count < 2) {
            for (size_t i = 0; i < count; ++i) {
                each(i);
            }
            return;
        }
        Walk walk;
        walk.each = &each;
        walk.count = count;
        const size_t seats = std::min(workers, count) - 1;
        walk.seats = seats;
        {
            std::lock_guard lock(mutex_);
            try {
                for (; alive_ < seats; ++alive_) {
                    std::thread([this, n = started_++] { serve(n); }).detach();
                }
            } catch (const std::system_error&) {
                // No thread to spare now: the threads there are, and this
                // one, take every item.
            }
            walk_ = &walk;
        }
        // One wake-up a seat: a walk of a few subtrees wakes only the threads
        // it can use, not every idle one.
        for (size_t seat = 0; seat < seats; ++seat) {
            wake_.notify_one();
        }
        std::exception_ptr own;
        try {
            claim_items(walk);
        } catch (...) {
            own = std::current_exception();
            walk.claim.store(count);
        }
        std::unique_lock lock(mutex_);
        walk_ = nullptr;
        left_.wait(lock, [&] { return walk.inside == 0; });
        if (own) {
            std::rethrow_exception(own);
        }
        if (walk.failure) {
            std::rethrow_exception(walk.failure);
        }
    }

  private:
    void serve(size_t n) {
        lib_base::set_current_thread_name("velloran-voxel-walk-" + std::to_string(n));
        std::unique_lock lock(mutex_);
        for (;;) {
            const bool woken = wake_.wait_for(
                lock, kIdle, [&] { return stop_ || (walk_ != nullptr && walk_->seats > 0); });
            if (stop_ || !woken) {
                --alive_;
                left_.notify_all();
                return;
            }
            Walk& walk = *walk_;
            --walk.seats;
            ++walk.inside;
            lock.unlock();
            try {
                claim_items(walk);
            } catch (...) {
                walk.claim.store(walk.count);
                lock.lock();
                if (!walk.failure) {
                    walk.failure = std::current_exception();
                }
                lock.unlock();
            }
            lock.lock();
            if (--walk.inside == 0) {
                left_.notify_all();
            }
        }
    }

    // Held by the one caller whose items the kept threads serve.
    std::mutex busy_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    Walk* walk_ = nullptr;
    bool stop_ = false;
    // Kept threads running, and those ever started (for their names).
    size_t alive_ = 0;
    size_t started_ = 0;
};

}  // namespace

void run_on_walk_workers(size_t count, size_t workers, const std::function<void(size_t)>& each) {
    if (lib_polygon::WorkerPool* const pool = lib_polygon::WorkerPool::current()) {
        pool->run(count, workers, each);
        return;
    }
    static Keeper keeper;
    keeper.run(count, workers, each);
}

}  // namespace lib_voxel
