#include "lib_polygon/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "lib_base/thread.hpp"

namespace lib_polygon {
namespace {

thread_local WorkerPool* t_current = nullptr;

}  // namespace

// One caller's items. Fields other than the claim counter are guarded by the
// pool's mutex.
struct WorkerPool::Call {
    const std::function<void(size_t)>* each = nullptr;
    size_t count = 0;
    std::atomic<size_t> claim{0};
    // Seats the pool's threads may still take, and those taken and not left.
    size_t seats = 0;
    size_t inside = 0;
    std::exception_ptr failure;

    void claim_items() {
        for (;;) {
            const size_t i = claim.fetch_add(1);
            if (i >= count) {
                return;
            }
            (*each)(i);
        }
    }
};

WorkerPool::WorkerPool(size_t threads) : limit_(threads) {
    // Room for every thread, so that starting one never moves the others.
    threads_.reserve(threads);
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

size_t WorkerPool::started() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

WorkerPool* WorkerPool::current() {
    return t_current;
}

WorkerPool::Scope::Scope(WorkerPool& pool) : previous_(std::exchange(t_current, &pool)) {}

WorkerPool::Scope::~Scope() {
    t_current = previous_;
}

void WorkerPool::run(size_t count, size_t workers, const std::function<void(size_t)>& each) {
    if (workers < 2 || count < 2 || limit_ == 0) {
        for (size_t i = 0; i < count; ++i) {
            each(i);
        }
        return;
    }
    Call call;
    call.each = &each;
    call.count = count;
    size_t seats = 0;
    {
        std::lock_guard lock(mutex_);
        const size_t wanted = std::min(workers, count) - 1;
        try {
            while (idle_ < offered_ + wanted && threads_.size() < limit_) {
                threads_.emplace_back([this, n = threads_.size()] { serve(n); });
                ++idle_;
            }
        } catch (const std::system_error&) {
            // No thread to spare now: the threads there are, and this one,
            // take every item.
        }
        // A seat no thread can take now would only be taken late, after
        // another call: offer the idle threads alone.
        seats = std::min(wanted, idle_ - std::min(idle_, offered_));
        call.seats = seats;
        offered_ += seats;
        if (seats > 0) {
            calls_.push_back(&call);
        }
    }
    // One wake-up a seat: a call of a few items wakes only the threads it
    // can use.
    for (size_t seat = 0; seat < seats; ++seat) {
        wake_.notify_one();
    }
    std::exception_ptr own;
    try {
        call.claim_items();
    } catch (...) {
        own = std::current_exception();
        call.claim.store(count);
    }
    {
        std::unique_lock lock(mutex_);
        if (call.seats > 0) {
            calls_.erase(std::find(calls_.begin(), calls_.end(), &call));
            offered_ -= call.seats;
            call.seats = 0;
        }
        left_.wait(lock, [&] { return call.inside == 0; });
    }
    if (own) {
        std::rethrow_exception(own);
    }
    if (call.failure) {
        std::rethrow_exception(call.failure);
    }
}

void WorkerPool::serve(size_t n) {
    lib_base::set_current_thread_name("velloran-worker-" + std::to_string(n));
    // Loops inside an item hand their own items to this pool too.
    t_current = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !calls_.empty(); });
        if (stop_) {
            return;
        }
        Call& call = *calls_.front();
        --offered_;
        if (--call.seats == 0) {
            calls_.pop_front();
        }
        ++call.inside;
        --idle_;
        lock.unlock();
        try {
            call.claim_items();
        } catch (...) {
            call.claim.store(call.count);
            lock.lock();
            if (!call.failure) {
                call.failure = std::current_exception();
            }
            lock.unlock();
        }
        lock.lock();
        ++idle_;
        if (--call.inside == 0) {
            left_.notify_all();
        }
    }
}

}  // namespace lib_polygon
