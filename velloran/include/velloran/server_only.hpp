#pragma once
// The server without a window: built, bound and served until Ctrl+C (or
// SIGTERM), then stopped in order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace velloran {

// Runs the server on `port` with the library database at `library_db`,
// blocking the calling thread until it stops. Writes the listening and
// stopping lines to standard error. The error is the message main prints.
[[nodiscard]] std::expected<void, std::string> run_server_only(
    const std::filesystem::path& library_db, uint16_t port);

}  // namespace velloran
