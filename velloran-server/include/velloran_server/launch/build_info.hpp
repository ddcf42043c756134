#pragma once
// What this build is: its version number and the system it was built for,
// as the version option and the diagnostics document name them.

#include <string_view>

#include "lib_base/version.hpp"

namespace velloran_server::launch {

inline constexpr std::string_view kBuildVersion = lib_base::kProgramVersion;

#if defined(_WIN32)
inline constexpr std::string_view kBuildOs = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kBuildOs = "macos";
#else
inline constexpr std::string_view kBuildOs = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace velloran_server::launch
