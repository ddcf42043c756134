#pragma once
// The command line of the executable: its own small option loop, the port
// option, the mode rule and the help and version texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/version.hpp"

namespace velloran {

inline constexpr std::string_view kVersion = lib_base::kProgramVersion;
inline constexpr uint16_t kDefaultPort = 8787;

// What the program runs.
enum class Mode : uint8_t { WindowWithServer = 0, ServerOnly = 1, WindowAsClient = 2 };

// What the option loop fills.
struct WindowStartOptions {
    // In the order given, duplicates kept.
    std::vector<std::string> experimental;
    std::optional<std::filesystem::path> library_db;
    std::optional<std::string> server_url;
    // The last argument that does not begin with "-".
    std::optional<std::filesystem::path> file_to_open;
    uint16_t port = kDefaultPort;
    bool help = false;
    bool version = false;
    Mode mode = Mode::WindowWithServer;
};

// A port of 0 to 65535: trimmed, an optional sign and decimal digits.
// "--port must be an integer, got: {}" with the untrimmed text, or
// "--port must be in [0, 65535], got: {}" with the value.
[[nodiscard]] std::expected<uint16_t, std::string> parse_port_option(std::string_view text);

// Reads the arguments (without the program's own path). The error is the
// usage error's message; a file given to the server-only mode is one.
[[nodiscard]] std::expected<WindowStartOptions, std::string> parse_command_line(
    std::span<const std::string> args);

// The 37 lines of the help, each ended by a line feed.
std::string help_text();

}  // namespace velloran
