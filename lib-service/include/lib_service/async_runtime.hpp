#pragma once
// The asynchronous run time the service runs on: a fixed number of worker
// threads that drive the listeners and their connections. Listeners are bound
// on it (bind_listeners) and served on it (serve_listeners); its Asio types
// stay inside the service's transport files.
//
// Concurrency: start and shutdown are called by the one thread that owns the
// run time; the listeners and connections run on any of its workers.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "lib_service/io_error.hpp"

namespace lib_service {

namespace detail {
struct TransportAccess;
}

// How long the destructor waits for the worker threads before leaving them.
inline constexpr std::chrono::seconds kAsyncRuntimeShutdownLimit{5};

class AsyncRuntime {
  public:
    // Starts `workers` threads, each named `thread_name`; the system's error
    // when a thread cannot be started (the ones started are stopped).
    [[nodiscard]] static std::expected<std::unique_ptr<AsyncRuntime>, IoError> start(
        size_t workers, std::string thread_name);
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;
    // Shuts down within kAsyncRuntimeShutdownLimit.
    ~AsyncRuntime();

    // Cancels everything still on the run time and waits up to `limit` for
    // its worker threads; a thread still running is left behind and keeps
    // what it runs alive. Later calls do nothing.
    void shutdown(std::chrono::steady_clock::duration limit = kAsyncRuntimeShutdownLimit);

  private:
    struct State;
    friend struct detail::TransportAccess;
    explicit AsyncRuntime(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace lib_service
