#pragma once
// The program's version as the window reads it: whether this is a release
// build decides the application name in the window title.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_ui_app::services::version {

struct AppVersion {
    std::vector<uint64_t> parts;
    // False for a "-SNAPSHOT" build.
    bool release = true;
    friend bool operator==(const AppVersion&, const AppVersion&) = default;
};

inline constexpr std::string_view kSnapshotSuffix = "-SNAPSHOT";
inline constexpr std::string_view kReleaseAppName = "Velloran";
inline constexpr std::string_view kDevAppName = "Velloran - DEV";

// Dot-separated decimal numbers, each with an optional "+", after trimming
// white space, optionally followed by "-SNAPSHOT"; none for anything else
// (an empty piece, another character, a number beyond 64 bits).
std::optional<AppVersion> parse_app_version(std::string_view text);
// The program's own version.
std::optional<AppVersion> parse_app_version();

// "Velloran" for a release version, "Velloran - DEV" for every other.
std::string app_name(const std::optional<AppVersion>& version);
// The application name of this program.
std::string app_name();

}  // namespace velloran_ui_app::services::version
