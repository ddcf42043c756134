#pragma once
// The HTTP service runner: binds the listening sockets (one address, or the
// loopback pair 127.0.0.1 and [::1] on one port), serves one router on every
// listener with WebSocket upgrades, and stops gracefully: no new connection
// is accepted and the requests in flight finish.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "lib_service/address.hpp"
#include "lib_service/asio.hpp"
#include "lib_service/http.hpp"

namespace lib_service {

inline constexpr std::string_view kServeTarget = "lib_service::serve";

// An I/O failure: the system's error code and a readable text.
struct IoError {
    std::error_code code;
    std::string message;
};

struct BoundListeners {
    // The first is bound to the requested address; a second, when present,
    // to [::1] on the same port.
    std::vector<boost::asio::ip::tcp::acceptor> listeners;
    // The port the system gave the first listener.
    uint16_t port = 0;
};

// Binds a listener on `address`, and beside 127.0.0.1 a second one on [::1]
// with the port obtained. When [::1] cannot be bound the service runs on
// IPv4 alone (logged at info). A failure to bind `address` leaves nothing
// open.
std::expected<BoundListeners, IoError> bind_listeners(const boost::asio::any_io_executor& executor,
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

// Serves `router` on every listener until `shutdown` is signalled or one
// listener ends by itself (route handlers run on the run time's threads, one
// connection at a time on its own strand); then stops every listener and waits, without a
// time limit, until their connections have finished. Gives the first error
// of a listener in the order they ended.
boost::asio::awaitable<std::expected<void, IoError>> serve_listeners(
    std::vector<boost::asio::ip::tcp::acceptor> listeners, std::shared_ptr<const Router> router,
    std::shared_ptr<ShutdownSignal> shutdown);

// Converts between the service's addresses and Asio's endpoints.
SocketAddress to_socket_address(const boost::asio::ip::tcp::endpoint& endpoint);
boost::asio::ip::tcp::endpoint to_endpoint(const SocketAddress& address);

}  // namespace lib_service
