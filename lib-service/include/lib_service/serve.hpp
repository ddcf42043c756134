#pragma once
// The HTTP service runner: binds the listening sockets (one address, or the
// loopback pair 127.0.0.1 and [::1] on one port), serves one router on every
// listener with WebSocket upgrades, and stops gracefully: no new connection
// is accepted and the requests in flight finish.

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib_service/address.hpp"
#include "lib_service/async_runtime.hpp"
#include "lib_service/http.hpp"
#include "lib_service/io_error.hpp"

namespace lib_service {

inline constexpr std::string_view kServeTarget = "lib_service::serve";

// A bound listening socket, not yet accepting: connections wait in the
// system's listen queue until serve_listeners takes it over. Closed when
// destroyed.
class Listener {
  public:
    struct Impl;
    explicit Listener(std::unique_ptr<Impl> impl);
    Listener(Listener&&) noexcept;
    Listener& operator=(Listener&&) noexcept;
    ~Listener();

    // The address the socket is bound to (with the port the system gave).
    [[nodiscard]] std::expected<SocketAddress, IoError> local_address() const;
    // Closes the socket; later calls do nothing.
    void close();

  private:
    friend struct detail::TransportAccess;
    std::unique_ptr<Impl> impl_;
};

struct BoundListeners {
    // The first is bound to the requested address; a second, when present,
    // to [::1] on the same port.
    std::vector<Listener> listeners;
    // The port the system gave the first listener.
    uint16_t port = 0;
};

// Binds a listener on `address` on `runtime`, and beside 127.0.0.1 a second
// one on [::1] with the port obtained. When [::1] cannot be bound the service
// runs on IPv4 alone (logged at info). A failure to bind `address` leaves
// nothing open.
[[nodiscard]] std::expected<BoundListeners, IoError> bind_listeners(AsyncRuntime& runtime,
                                                                    const SocketAddress& address);

// A one-shot stop request for serve_listeners, safe to signal from any thread
// (also before serving starts).
class ShutdownSignal {
  public:
    void signal();
    bool signalled() const;
    // Calls `callback` once the signal is given (at once when it was).
    void on_signal(std::function<void()> callback);

  private:
    mutable std::mutex mutex_;
    bool signalled_ = false;
    std::vector<std::function<void()>> callbacks_;
};

// Starts serving `router` on every listener on `runtime` until `shutdown` is
// signalled or one listener ends by itself (route handlers run on the run
// time's threads, one connection at a time on its own strand); then stops
// every listener and waits, without a time limit, until their connections
// have finished. The future gives the first error of a listener in the order
// they ended; it is never ready when the run time shuts down before the
// listeners have drained, and broken when the run time is then destroyed.
[[nodiscard]] std::future<std::expected<void, IoError>> serve_listeners(
    AsyncRuntime& runtime, std::vector<Listener> listeners, std::shared_ptr<const Router> router,
    std::shared_ptr<ShutdownSignal> shutdown);

}  // namespace lib_service
