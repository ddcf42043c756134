#include "rid_uri/generation/scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"

namespace rid_uri::generation {
namespace {

constexpr std::string_view kTarget = "rid_uri::generation";
constexpr size_t kWorkerStack = 2 * 1024 * 1024;
constexpr std::string_view kNoRunInstalled = "No toolpath generation run is installed";

std::mutex& run_mutex() {
    static std::mutex m;
    return m;
}

RunGeneration& run_slot() {
    static RunGeneration run;
    return run;
}

RunGeneration current_run() {
    std::lock_guard lock(run_mutex());
    return run_slot();
}

// now + debounce, held at the clock's end instead of wrapping.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::duration debounce) {
    const auto now = std::chrono::steady_clock::now();
    if (debounce > std::chrono::steady_clock::time_point::max() - now) {
        return std::chrono::steady_clock::time_point::max();
    }
    return now + debounce;
}

struct WorkerStart {
    GenerationQueue* queue;
    std::string name;
};

void* worker_main(void* raw) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(raw));
    lib_base::set_current_thread_name(start->name);
    GenerationQueue& queue = *start->queue;
    start.reset();
    generation_worker(queue);
}

}  // namespace

uint64_t worker_limit_for(uint64_t processors) {
    return std::clamp<uint64_t>(processors / 2, 2, 4);
}

GenerationQueue& GenerationQueue::instance() {
    // Never destroyed: workers use it until the process ends.
    static GenerationQueue* queue = new GenerationQueue();
    return *queue;
}

GenerationQueue::GenerationQueue()
    : worker_limit_(worker_limit_for(std::thread::hardware_concurrency())) {}

void GenerationQueue::remove_jobs_of_locked(const GenerationState& state) {
    std::erase_if(jobs_, [&state](const GenerationJob& job) {
        const auto alive = job.state.lock();
        return alive && alive.get() == &state;
    });
}

void GenerationQueue::remove_jobs_of(const GenerationState& state) {
    // Jobs are released after the lock: a job's weak reference may be the
    // last thing that keeps a control block alive, which is harmless, but
    // nothing else is destroyed under the queue lock.
    std::lock_guard lock(mutex_);
    remove_jobs_of_locked(state);
}

std::vector<GenerationJob> GenerationQueue::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

uint64_t GenerationQueue::workers_started() const {
    std::lock_guard lock(mutex_);
    return workers_started_;
}

void GenerationQueue::start_worker_locked() {
    const uint64_t number = ++name_counter_;
    auto* start = new WorkerStart{this, "toolpath-generation-" + std::to_string(number)};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return;
    }
    pthread_attr_setstacksize(&attr, kWorkerStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &worker_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The job stays queued for the workers that exist; the next request tries again.
        delete start;
        lib_base::log::warn(kTarget, "could not start a generation worker: error {}", rc);
        return;
    }
    ++workers_started_;
}

uint64_t schedule_generation(const std::shared_ptr<GenerationState>& state, bool automatic) {
    const uint64_t id = ++state->request_counter();
    state->cancel_flag().store(true);

    std::chrono::steady_clock::duration debounce{};
    if (automatic && !state->auto_generate()) {
        GenerationQueue::instance().remove_jobs_of(*state);
        return id;
    }
    debounce = state->debounce();

    GenerationQueue& queue = GenerationQueue::instance();
    std::lock_guard lock(queue.mutex_);
    queue.remove_jobs_of_locked(*state);
    queue.jobs_.push_back(GenerationJob{id, state, deadline_after(debounce)});
    if (queue.workers_started_ < queue.worker_limit_) {
        queue.start_worker_locked();
    }
    queue.work_.notify_all();
    return id;
}

void set_run_generation(RunGeneration run) {
    std::lock_guard lock(run_mutex());
    run_slot() = std::move(run);
}

void run_job(const GenerationJob& job) {
    const std::shared_ptr<GenerationState> state = job.state.lock();
    if (!state) {
        return;
    }
    const std::shared_ptr<project::Project> project = state->project();
    if (!project) {
        return;
    }
    if (!state->start_run(job.id)) {
        return;  // a newer request exists; its own job runs later
    }
    // Counted only once the run has started, so that a job dropped unrun is
    // never taken for a run holding the project.
    const GenerationState::RunHold hold(*state);
    const RunGeneration run = current_run();
    if (!run) {
        // Nothing can produce toolpaths yet: the request must end, visibly,
        // rather than stay in its first stage for ever.
        lib_base::log::warn(
            kTarget, "toolpath generation {} requested with no generation run installed", job.id);
        state->fail(job.id, CamError::invalid_state(std::string(kNoRunInstalled)));
        return;
    }
    const auto cancelled_outcome = [&] {
        state->set_toolpath(job.id, {});
        state->set_stats(job.id, std::nullopt);
    };
    try {
        CamResult<void> result = run(state, project, job.id);
        if (result) {
            return;
        }
        if (result.error().kind() == CamError::Kind::Cancelled) {
            cancelled_outcome();
            state->set_status(job.id, GenerationStatus::Cancelled, std::nullopt);
        } else {
            state->fail(job.id, std::move(result.error()));
        }
    } catch (...) {
        // A fault inside a run ends the run, not the worker.
        lib_base::log::error(kTarget, "toolpath generation {} aborted", job.id);
        cancelled_outcome();
        state->set_status(job.id, GenerationStatus::Failed,
                          CamError::invalid_state("Toolpath generation panicked"));
    }
}

void generation_worker(GenerationQueue& queue) {
    for (;;) {
        GenerationJob job;
        {
            std::unique_lock lock(queue.mutex_);
            for (;;) {
                queue.work_.wait(lock, [&] { return !queue.jobs_.empty(); });
                auto earliest = queue.jobs_.begin();
                for (auto it = queue.jobs_.begin(); it != queue.jobs_.end(); ++it) {
                    if (it->deadline < earliest->deadline) {
                        earliest = it;
                    }
                }
                const auto now = std::chrono::steady_clock::now();
                if (earliest->deadline > now) {
                    // Whole milliseconds, a partial one counted as whole.
                    // Capped so a deadline at the clock's end cannot overflow
                    // the wait; the loop looks again afterwards.
                    const auto wait = std::min<std::chrono::milliseconds>(
                        std::chrono::ceil<std::chrono::milliseconds>(earliest->deadline - now),
                        std::chrono::hours(1));
                    queue.work_.wait_for(lock, wait);
                    continue;
                }
                job = std::move(*earliest);
                if (earliest != queue.jobs_.end() - 1) {
                    *earliest = std::move(queue.jobs_.back());
                }
                queue.jobs_.pop_back();
                break;
            }
        }
        run_job(job);
    }
}

}  // namespace rid_uri::generation
