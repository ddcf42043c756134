#pragma once
// Threads kept for the parallel loops of one long piece of work (a
// generation run), so that its thousands of short maps and stock walks do
// not each start and join threads of their own. The work installs the pool
// on its thread for its duration (WorkerPool::Scope); while it is installed,
// Execution::map and the stock's walks on that thread, and on the pool's own
// threads, hand their items to it.
//
// Concurrency: run() may be called from any number of threads at once, the
// pool's own among them (a loop inside an item of another loop). Each
// caller takes items of its own call too, so a call never waits for a
// thread that is busy elsewhere: it waits only for the threads inside its
// own items, which end without waiting on it. The pool's lock guards the
// queue of calls with seats left, the idle count and the thread list; the
// claim counter of a call is atomic.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lib_polygon {

class WorkerPool {
  public:
    // At most `threads` kept threads, each started the first time a call
    // finds no idle one for a seat, and kept until the pool ends.
    explicit WorkerPool(size_t threads);
    // Stops and joins the threads: every call has returned by then.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls `each(i)` once for every i below `count`, on the calling thread
    // and up to `workers - 1` of the pool's threads, each claiming one index
    // at a time; returns when every call has returned. `each` must be
    // callable from several threads at once on different indices. An
    // exception from `each` stops the claims and leaves this call after the
    // threads inside it have left.
    void run(size_t count, size_t workers, const std::function<void(size_t)>& each);

    // The threads started so far.
    size_t started() const;

    // The pool installed on this thread (the pool's own threads have theirs),
    // or none.
    static WorkerPool* current();

    // Installs a pool on the constructing thread until the scope ends.
    class Scope {
      public:
        explicit Scope(WorkerPool& pool);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        WorkerPool* previous_;
    };

  private:
    struct Call;
    void serve(size_t n);

    const size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    // Calls that still offer seats, oldest first.
    std::deque<Call*> calls_;
    std::vector<std::thread> threads_;
    // Threads waiting for a seat, counted from their start, and the seats
    // offered to them and not yet taken.
    size_t idle_ = 0;
    size_t offered_ = 0;
    bool stop_ = false;
};

}  // namespace lib_polygon
