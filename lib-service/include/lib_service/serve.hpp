#pragma once
// The HTTP service runner: binds the listening sockets (one address, or the
// loopback pair 127.0.0.1 and [::1] on one port), serves one router on every
// listener with WebSocket upgrades, and stops gracefully: no new connection
// is accepted and the requests in flight finish.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// The close code and reason every upgraded WebSocket gets when the service
// stops.
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr std::string_view kReasonGoingAway = "going away";

// What the runner holds every connection to; a limit left out does not
// apply.
struct ServeLimits {
    // The most connections open at once over all listeners, upgraded
    // WebSockets included. When they are all open, a new connection takes
    // the place of the one that has waited longest without a request's
    // whole head (accepted and silent, or its head still arriving), which is
    // closed without an answer; when there is none, the new connection is
    // answered 503 and closed at once (so that the listen queue never
    // fills). Each of the two is logged as a warning at most once per
    // minute. A request's head must arrive whole within 30 s of its first
    // byte, a deadline that the bytes coming do not move.
    std::optional<size_t> max_connections;
    // A request body must have arrived `base` after the end of its head,
    // plus one second for every `min_bytes_per_second` bytes received so
    // far: a body that keeps coming at that rate is never cut off. Past it
    // the request is answered 408 and the connection closed.
    struct BodyDeadline {
        std::chrono::milliseconds base{0};
        uint64_t min_bytes_per_second = 0;
    };
    std::optional<BodyDeadline> body_deadline;
    // A connection that waits this long for a request (its first, or the next
    // one on a kept-alive connection) is closed without an answer.
    std::optional<std::chrono::milliseconds> idle_timeout;
    // A connection that has not begun its first request this long after it
    // was accepted is closed: opened and never used, it should not keep its
    // place as long as a kept-alive one (idle_timeout then applies from the
    // first request on).
    std::optional<std::chrono::milliseconds> first_request_timeout;
    // An answer must be written whole within this; a peer that stops
    // reading it is cut off and its connection closed.
    std::optional<std::chrono::milliseconds> write_timeout;
};

// Starts serving `router` on every listener on `runtime` until `shutdown` is
// signalled or one listener ends by itself (route handlers run on the run
// time's threads, one connection at a time on its own strand); then stops
// every listener and waits, without a time limit, until their connections
// have finished. At the stop, connections waiting for a request are closed,
// a request whose body is still arriving is answered 503 and its
// connection closed, and every upgraded WebSocket is sent the close
// kCloseGoingAway; the wait covers those closes (a WebSocket whose peer does
// not answer is closed after the handshake time-out) and lasts until the
// route handlers' owners have let every upgraded WebSocket go, so that none
// outlives the run time. The future gives the
// first error of a listener in the order they ended; it is never ready when
// the run time shuts down before the listeners have drained, and broken
// when the run time is then destroyed.
[[nodiscard]] std::future<std::expected<void, IoError>> serve_listeners(
    AsyncRuntime& runtime, std::vector<Listener> listeners, std::shared_ptr<const Router> router,
    std::shared_ptr<ShutdownSignal> shutdown, ServeLimits limits = {});

// The runner's watch on the connection of the request it hands to the
// asynchronous fallback, for the length of the fallback's serve call on the
// runner's thread (null elsewhere): set once the peer has closed its
// connection while the answer is being made, so that long work may stop.
// Bytes of a next request end the watch without setting it.
std::shared_ptr<const std::atomic<bool>> current_peer_gone();

// The process's limit of open descriptors, its soft limit first raised to
// the hard one when lower (a connection holds one); the system's error when
// it cannot be read. A refused raise leaves the soft limit as it was.
[[nodiscard]] std::expected<uint64_t, IoError> raise_descriptor_limit();

}  // namespace lib_service
