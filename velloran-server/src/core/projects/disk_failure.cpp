#include "velloran_server/core/projects/disk_failure.hpp"

#include <sys/statvfs.h>

#include "velloran_server/core/projects/project_paths.hpp"

namespace velloran_server::core::projects {

std::optional<std::string> disk_failure(const std::filesystem::path& path,
                                        std::string_view error_text) {
    // The folder's file system: the file itself may not exist (yet).
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0)
        return std::nullopt;
    if ((disk.f_flag & ST_RDONLY) != 0)
        return path_display_text(path) + " is on a read-only disk";
    // SQLite says "database or disk is full" where it knows, and "disk I/O
    // error" where a write came short; the room left tells the second. A file
    // system of no blocks at all (/proc, /sys) holds no files to fill it.
    const bool nearly_full =
        disk.f_blocks > 0 &&
        static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < kNearlyFullBytes;
    if (nearly_full || error_text.find("disk is full") != std::string_view::npos)
        return "the disk holding " + path_display_text(path) + " is full";
    return std::nullopt;
}

rid_uri::CamError with_disk_failure(const std::filesystem::path& path, rid_uri::CamError error) {
    auto cause = disk_failure(path, error.to_string());
    if (!cause)
        return error;
    return rid_uri::CamError::storage(*cause + " (" + error.to_string() + ")");
}

}  // namespace velloran_server::core::projects
