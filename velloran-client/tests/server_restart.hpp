#pragma once
// The built server started again on the port of one that was just stopped,
// for the tests of what the client does across a server restart.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "test_client.hpp"

namespace velloran_client::testing {

// Whether 127.0.0.1:port can be bound the way the server binds it (with
// SO_REUSEADDR, so connections of the old process in TIME_WAIT do not
// count): the old process's listener is gone.
bool port_bindable(uint16_t port);

// A fresh HOME for a server started by hand, removed with the object.
class ServerHome {
  public:
    ServerHome();
    ~ServerHome();
    ServerHome(const ServerHome&) = delete;
    ServerHome& operator=(const ServerHome&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The built server started on `port` (one that was just released): waits
// until the port can be bound again, then starts it; a start that still
// loses the port to a late holder is made again, within 60 s in all. None
// when it never came up.
std::unique_ptr<velloran_server::testing::ServerProcess> start_server_on(uint16_t port,
                                                                         const ServerHome& home);

}  // namespace velloran_client::testing
