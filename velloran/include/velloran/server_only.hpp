#pragma once
// The server without a window: built, bound and served until Ctrl+C (or
// SIGTERM), then stopped in order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "lib_service/address.hpp"
#include "velloran_server/launch/config.hpp"

namespace velloran {

// Lowers the configuration's connection limit and body and idle time-outs
// to VELLORAN_MAX_CONNECTIONS, VELLORAN_BODY_TIMEOUT_S and
// VELLORAN_IDLE_TIMEOUT_S when these hold smaller whole numbers above 0
// (for tests of the limits); other values are logged and ignored.
void lower_limits_from_environment(velloran_server::launch::ServerConfig& config);

// The line that says where the server listens: localhost and the port for a
// loopback bind, else the bound address with the port and the token file.
std::string listening_line(const lib_service::SocketAddress& bind_address, uint16_t port,
                           const std::filesystem::path& library_db,
                           const std::filesystem::path& token_path);

// Runs the server on `port` with the library database at `library_db`,
// blocking the calling thread until it stops. Writes the listening and
// stopping lines to standard error. The error is the message main prints.
[[nodiscard]] std::expected<void, std::string> run_server_only(
    const std::filesystem::path& library_db, uint16_t port);

}  // namespace velloran
