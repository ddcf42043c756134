#pragma once
// Named threads with a stop flag, a wake-up and a bounded join.
// Thread names are "velloran-" and a role; the full name is kept here for logs,
// since Linux truncates system thread names to 15 bytes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lib_base {

// The full name of the calling thread: the name given to NamedThread or to
// set_current_thread_name, else "main" on the process's first thread, else
// "ThreadId(N)" with a number N that the thread keeps for its life and no
// other thread shares.
std::string current_thread_name();
// The name the calling thread was given, "main" on the process's first
// thread, else nothing.
std::optional<std::string> given_thread_name();
// Names the calling thread (the system name is cut to 15 bytes).
void set_current_thread_name(std::string name);

// A stop flag with a wake-up: a sleeper in wait_for returns as soon as stop is
// requested.
class StopSignal {
  public:
    void request_stop();
    bool stop_requested() const;
    // Sleeps up to `timeout`; returns true when stop was requested.
    bool wait_for(std::chrono::steady_clock::duration timeout) const;
    // Wakes a sleeper without stopping it.
    void notify();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stopped_ = false;
    uint64_t wakeups_ = 0;
};

class NamedThread {
  public:
    using Body = std::function<void(const StopSignal&)>;

    NamedThread() = default;
    // Starts `body` on a new thread named `name` with the system's default
    // stack; throws std::system_error when the thread cannot be started.
    NamedThread(std::string name, Body body);
    // The same with a stack of `stack_size` bytes (0: the system's default);
    // the operating system's error text when the thread cannot be started.
    [[nodiscard]] static std::expected<NamedThread, std::string> start(std::string name, Body body,
                                                                       size_t stack_size);
    NamedThread(NamedThread&&) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    // Requests stop and joins with the default bounded wait (5 s).
    ~NamedThread();

    const std::string& name() const { return name_; }
    bool joinable() const { return state_ != nullptr; }
    void request_stop();
    void notify();
    bool finished() const;
    // Whether the caller is this thread (false once joined or detached).
    bool is_current() const;
    // Waits up to `timeout` for the body to return. Returns true when it did
    // and the thread was joined; otherwise the thread is detached (it keeps
    // its own state alive) and false is returned. Called on the thread
    // itself it does not wait: the thread is detached at once, to run out
    // after the caller returns.
    bool join_for(std::chrono::steady_clock::duration timeout);

  private:
    struct State;
    [[nodiscard]] static std::expected<std::shared_ptr<State>, int> launch(const std::string& name,
                                                                           Body body,
                                                                           size_t stack_size);
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace lib_base
