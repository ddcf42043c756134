/*
 * Runs queued tasks on up to a fixed number of named threads, started on demand as submissions
 * outnumber waiting threads. Submitters and workers meet in one shared state under its mutex: a
 * submission queues and wakes, a worker takes the oldest task and runs it unlocked. Shutdown drops
 * what is still queued and joins the threads.
 */
#include "lib_service/blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"

namespace lib_service {

// Shared with the threads, so that a thread outliving its bounded join
// still finds its queue.
struct BlockingPool::State {
    size_t max_threads = 0;
    std::string thread_name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> queue;
    // Threads inside the wait, counted under the mutex; a thread already notified still counts
    // until it has the mutex again.
    size_t idle = 0;
    bool stopping = false;
    std::vector<lib_base::NamedThread> threads;
};

void BlockingPool::work(const std::shared_ptr<State>& state) {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            ++state->idle;
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            --state->idle;
            // Stopping is tested before the queue, so a task still queued at shutdown never
            // starts.
            if (state->stopping)
                return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        // Runs without the mutex, so other workers and submitters go on; a throwing task is logged
        // and the thread survives.
        run_guarded("blocking task", task);
    }
}

BlockingPool::BlockingPool(size_t max_threads, std::string thread_name)
    : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads == 0 ? 1 : max_threads;
    state_->thread_name = std::move(thread_name);
}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::submit(std::move_only_function<void()> task) {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) {
        lock.unlock();
        return;  // `task` is destroyed unrun here
    }
    state_->queue.push_back(std::move(task));
    // Every idle thread is already claimed by a queued task: start one more.
    if (state_->idle < state_->queue.size() && state_->threads.size() < state_->max_threads) {
        // The new thread holds its own reference to the state and blocks on the mutex until this
        // call releases it.
        state_->threads.emplace_back(
            state_->thread_name, [state = state_](const lib_base::StopSignal&) { work(state); });
    }
    lock.unlock();
    state_->wake.notify_one();
}

void BlockingPool::shutdown() {
    // Tasks and threads are moved out so that their destructors run after the mutex is released: a
    // worker needs that mutex to see the stop, and joining while holding it would stall.
    std::deque<std::move_only_function<void()>> dropped;
    std::vector<lib_base::NamedThread> threads;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
        threads.swap(state_->threads);
    }
    state_->wake.notify_all();
    dropped.clear();
    threads.clear();  // each joins with its bounded wait
}

size_t BlockingPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads.size();
}

}  // namespace lib_service
