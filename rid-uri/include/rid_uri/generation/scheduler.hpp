#pragma once
// Requests for toolpath generation and the process-wide queue whose workers
// run them. A request gets the project's next generation id, stops the
// project's running generation, and replaces the project's queued job by one
// due a debounce interval later, so a burst of edits leads to one run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/generation/generation_state.hpp"

namespace rid_uri::generation {

struct GenerationJob {
    uint64_t id = 0;
    std::weak_ptr<GenerationState> state;  // the queue never keeps a state alive
    std::chrono::steady_clock::time_point deadline;
};

// The worker limit for a processor count: half of it, at least 2, at most 4.
uint64_t worker_limit_for(uint64_t processors);

class GenerationQueue;
uint64_t schedule_generation(const std::shared_ptr<GenerationState>& state, bool automatic);
[[noreturn]] void generation_worker(GenerationQueue& queue);

class GenerationQueue {
  public:
    // The one queue of the process, created on first use.
    static GenerationQueue& instance();

    // Removes every job whose state is alive and is `state`; other jobs, and
    // jobs of states that are gone, keep their order.
    void remove_jobs_of(const GenerationState& state);

    // Introspection for diagnostics and tests.
    std::vector<GenerationJob> jobs() const;
    uint64_t workers_started() const;
    uint64_t worker_limit() const { return worker_limit_; }

  private:
    friend uint64_t schedule_generation(const std::shared_ptr<GenerationState>& state,
                                        bool automatic);
    friend void generation_worker(GenerationQueue& queue);

    GenerationQueue();
    void remove_jobs_of_locked(const GenerationState& state);
    void start_worker_locked();

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::vector<GenerationJob> jobs_;
    uint64_t workers_started_ = 0;
    const uint64_t worker_limit_;
    std::atomic<uint64_t> name_counter_{0};
};

// Requests a generation of the project that owns `state` and answers the
// request's id. An automatic request (a change the toolpaths depend on)
// queues a job only while automatic generation is on; an explicit one always
// does. Never waits for a run; the caller must hold neither the state's
// settings lock nor the queue lock.
uint64_t schedule_generation(const std::shared_ptr<GenerationState>& state, bool automatic);

// One generation run: given the state, the project and the run's id. The
// generation pipeline installs the real run; until one is installed a run
// ends at once without touching the state.
using RunGeneration = std::function<CamResult<void>(
    const std::shared_ptr<GenerationState>&, const std::shared_ptr<project::Project>&, uint64_t)>;
void set_run_generation(RunGeneration run);

// The loop of every worker thread; never returns.
[[noreturn]] void generation_worker(GenerationQueue& queue);

// Runs one taken job as a worker does (the state still alive, the project
// too): checks the id, starts the run and records its outcome.
void run_job(const GenerationJob& job);

}  // namespace rid_uri::generation
