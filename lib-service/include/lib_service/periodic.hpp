#pragma once
// A pass of work run on a named thread of its own at a fixed delay until it
// is stopped. Passes never overlap, a stop interrupts the wait between passes
// at once, and stopping blocks its caller for at most a bounded time.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace lib_service {

inline constexpr std::chrono::seconds kPeriodicStopDeadline{5};

class PeriodicTask {
  public:
    using Pass = std::function<void()>;

    // Starts a thread named `name` that runs `pass` one `interval` after it
    // starts and then `interval` after the end of each pass. A pass that
    // fails is logged as "<name> panicked: <message>" and the next one still
    // runs. Gives the operating system's error when the thread cannot start.
    [[nodiscard]] static std::expected<PeriodicTask, std::error_code> spawn(
        std::string name, std::chrono::steady_clock::duration interval, Pass pass);

    PeriodicTask(PeriodicTask&&) noexcept;
    PeriodicTask& operator=(PeriodicTask&&) noexcept;
    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;
    // A task dropped without stop keeps running its passes on a detached
    // thread until the process ends: stopping is always explicit.
    ~PeriodicTask();

    // Asks the thread to stop and joins it when it ends within `deadline`;
    // a pass still running past the deadline is left to finish on a detached
    // thread, which then runs no further pass. Later calls do nothing.
    void stop(std::chrono::steady_clock::duration deadline = kPeriodicStopDeadline);

  private:
    struct Shared;
    struct ThreadSlot;
    PeriodicTask(std::shared_ptr<Shared> shared, std::unique_ptr<ThreadSlot> slot);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<ThreadSlot> slot_;
};

// A service's running task, in a slot that its stop reaches it through.
struct PeriodicSlot {
    std::mutex mutex;
    std::optional<PeriodicTask> task;
};

// Takes the task out of the slot and stops it, holding the slot's mutex for
// the whole stop so that a concurrent second stop waits and then finds the
// slot empty. Does nothing on an empty slot.
void stop_periodic_task(PeriodicSlot& slot);

}  // namespace lib_service
