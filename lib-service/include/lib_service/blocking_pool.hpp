#pragma once
// The run time's pool for blocking work: route bodies and other work that
// may wait on locks, files or the database run here, never on an
// asynchronous worker. Threads ("velloran-blocking") are started as work
// arrives, up to a maximum, and kept until the pool shuts down.
//
// Concurrency: submit may be called from any thread. One mutex guards the
// queue and the thread counts; a task runs without it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lib_service {

// How many blocking threads a pool starts at most unless told otherwise.
inline constexpr size_t kDefaultBlockingThreads = 512;

class BlockingPool {
  public:
    explicit BlockingPool(size_t max_threads = kDefaultBlockingThreads,
                          std::string thread_name = "velloran-blocking");
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Shuts down.
    ~BlockingPool();

    // Queues `task`; starts a thread when none is idle and fewer than the
    // maximum run. After shutdown the task is destroyed without running.
    // A task's exception is logged (lib_service::panic) and swallowed.
    void submit(std::move_only_function<void()> task);
    // Takes no more tasks, destroys the queued ones unrun, and joins the
    // threads (each with the bounded wait of a named thread) once their
    // running task ends.
    void shutdown();

    size_t thread_count() const;

  private:
    struct State;
    // A thread's loop: takes tasks until the pool stops.
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace lib_service
