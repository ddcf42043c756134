#pragma once
// The asynchronous run time a server runs on: 2 worker threads driving the
// listeners and connections, and the blocking pool that runs every route
// body. It binds the listening sockets, serves one router on them until its
// shutdown signal, and shuts down with a time limit.
//
// Concurrency: start, bind, serve and shutdown are called by the one thread
// that owns the run time; signal_shutdown may be called from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "lib_service/address.hpp"
#include "lib_service/blocking_pool.hpp"
#include "lib_service/http.hpp"
#include "lib_service/serve.hpp"

namespace velloran_server::launch {

inline constexpr size_t kAsyncWorkers = 2;
// How long a shutdown waits for the run time's threads before leaving them.
inline constexpr std::chrono::seconds kRuntimeShutdownLimit{5};

class ServerRuntime {
  public:
    // Starts the worker threads and the blocking pool; the system's error
    // text when a thread cannot be started.
    [[nodiscard]] static std::expected<std::unique_ptr<ServerRuntime>, std::string> start();
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;
    // Shuts down within kRuntimeShutdownLimit.
    ~ServerRuntime();

    // Binds `address` (and [::1] beside 127.0.0.1) and keeps the listeners
    // for serve. Gives the bound port, or the system's error text.
    [[nodiscard]] std::expected<uint16_t, std::string> bind(
        const lib_service::SocketAddress& address);
    // Closes the listeners bind made, when serving has not started.
    void close_listeners();

    std::shared_ptr<lib_service::BlockingPool> pool() const;

    // Spawns the serve task: the bound listeners served with `router` under
    // `limits` until the shutdown signal, then the open connections left to
    // finish. Nothing waits for it but wait_served.
    void serve(lib_service::Router router, lib_service::ServeLimits limits = {});
    // Stops accepting; connections in progress may finish. Any thread.
    void signal_shutdown();
    // Waits up to `limit` for the serve task to end; whether it did.
    bool wait_served(std::chrono::steady_clock::duration limit);
    // The first error of a listener once the serve task has ended.
    std::optional<std::string> serve_error() const;
    // Cancels everything still on the run time and waits up to `limit` for
    // its worker and blocking threads; threads still running are left
    // behind. Later calls do nothing.
    void shutdown(std::chrono::steady_clock::duration limit = kRuntimeShutdownLimit);

  private:
    struct State;
    explicit ServerRuntime(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velloran_server::launch
