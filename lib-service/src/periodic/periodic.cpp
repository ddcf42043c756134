#include "lib_service/periodic.hpp"

#include <condition_variable>
#include <thread>

#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"

namespace lib_service {

struct PeriodicTask::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Set by the thread as its last act, after it dropped the pass.
    bool finished = false;
    std::condition_variable finished_cv;
};

struct PeriodicTask::ThreadSlot {
    std::mutex mutex;
    std::optional<std::thread> thread;
};

namespace {

void run_periodic(std::string name, std::chrono::steady_clock::duration interval,
                  const std::shared_ptr<PeriodicTask::Pass>& pass_slot, auto& shared) {
    lib_base::set_current_thread_name(name);
    std::unique_lock lock(shared.mutex);
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        // One deadline per cycle: a spurious wake-up neither lengthens nor
        // shortens it. An interval too long to add waits for the stop alone.
        if (interval > std::chrono::steady_clock::time_point::max() - start) {
            shared.wake.wait(lock, [&] { return shared.stop; });
        } else {
            shared.wake.wait_until(lock, start + interval, [&] { return shared.stop; });
        }
        if (shared.stop)
            break;
        lock.unlock();
        run_guarded(name, *pass_slot);
        lock.lock();
    }
}

}  // namespace

PeriodicTask::PeriodicTask(std::shared_ptr<Shared> shared, std::unique_ptr<ThreadSlot> slot)
    : shared_(std::move(shared)), slot_(std::move(slot)) {}

PeriodicTask::PeriodicTask(PeriodicTask&&) noexcept = default;

PeriodicTask& PeriodicTask::operator=(PeriodicTask&& other) noexcept {
    if (this != &other) {
        if (slot_ && slot_->thread)
            slot_->thread->detach();
        shared_ = std::move(other.shared_);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

PeriodicTask::~PeriodicTask() {
    if (slot_ && slot_->thread && slot_->thread->joinable())
        slot_->thread->detach();
}

std::expected<PeriodicTask, std::error_code> PeriodicTask::spawn(
    std::string name, std::chrono::steady_clock::duration interval, Pass pass) {
    auto shared = std::make_shared<Shared>();
    auto slot = std::make_unique<ThreadSlot>();
    auto pass_slot = std::make_shared<Pass>(std::move(pass));
    try {
        slot->thread.emplace([name = std::move(name), interval, shared, pass_slot]() mutable {
            run_periodic(name, interval, pass_slot, *shared);
            // Release what the pass owns before reporting the end, so that a
            // joined stop leaves nothing of the task alive.
            pass_slot.reset();
            {
                std::lock_guard lock(shared->mutex);
                shared->finished = true;
            }
            shared->finished_cv.notify_all();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return PeriodicTask(std::move(shared), std::move(slot));
}

void PeriodicTask::stop(std::chrono::steady_clock::duration deadline) {
    if (!shared_)
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();

    std::optional<std::thread> thread;
    {
        std::lock_guard lock(slot_->mutex);
        thread.swap(slot_->thread);
    }
    if (!thread)
        return;
    if (thread->get_id() == std::this_thread::get_id()) {
        // Stopped from inside its own pass: the loop ends after this pass.
        thread->detach();
        return;
    }
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        finished = shared_->finished_cv.wait_for(lock, deadline, [&] { return shared_->finished; });
    }
    if (finished) {
        thread->join();
    } else {
        thread->detach();
    }
}

void stop_periodic_task(PeriodicSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.task)
        return;
    slot.task->stop();
    slot.task.reset();
}

}  // namespace lib_service
