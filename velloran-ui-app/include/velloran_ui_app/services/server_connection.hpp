#pragma once
// The window's way to the server: its client and its copy of the library.
// Built once at start-up and shared by the machine service and the library
// editors; none while the window runs without a server.

#include <memory>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/client.hpp"

namespace velloran_ui_app::services {

struct ServerConnection {
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
};

}  // namespace velloran_ui_app::services
