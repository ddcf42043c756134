#pragma once
// Whether the client of the request the calling thread serves is still
// there. The transport watches the connection of each request it hands to
// the routes and makes that watch the serving thread's, so that a long
// computation can stop once nobody will read its answer.

#include <atomic>
#include <memory>

namespace velloran_server::http::support {

// Set once the client has closed its connection.
using ClientGone = std::shared_ptr<const std::atomic<bool>>;

// True once the client of the request this thread serves has gone; false
// where nobody watches.
bool client_gone();

// Makes `gone` this thread's watch while it lives; the one before comes
// back after.
class ClientWatch {
  public:
    explicit ClientWatch(ClientGone gone);
    ~ClientWatch();
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

  private:
    ClientGone previous_;
};

}  // namespace velloran_server::http::support
