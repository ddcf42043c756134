#pragma once
// What a failed write of a project file says when its disk is the cause:
// the disk is full, or read-only, and which file it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/error.hpp"

namespace velloran_server::core::projects {

// Less room than this left on a disk after a failed write: the disk is full.
inline constexpr uint64_t kNearlyFullBytes = 4ull << 20;

// Why a write of the file at `path` that failed with `error_text` failed
// when its disk is the cause: "the disk holding <path> is full" or "<path>
// is on a read-only disk"; none otherwise.
std::optional<std::string> disk_failure(const std::filesystem::path& path,
                                        std::string_view error_text);

// `error` with the disk's cause in front when disk_failure finds one.
rid_uri::CamError with_disk_failure(const std::filesystem::path& path, rid_uri::CamError error);

}  // namespace velloran_server::core::projects
