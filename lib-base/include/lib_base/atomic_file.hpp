#pragma once
// Files that must not be left half-written: written under a temporary name
// in the same folder, flushed to disk, then moved into place.

#include <sys/types.h>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lib_base {

struct AtomicWriteOptions {
    // Permission bits of the new file (before the umask is applied to 0666
    // files; 0600 files stay 0600).
    mode_t mode = 0644;
    // The temporary file, when the caller's file format names it (it must
    // lie in the target's folder for the rename); created or truncated.
    // Empty: a unique hidden name beside the target, created afresh.
    std::filesystem::path temporary = {};
};

// Writes `bytes` to `path` through a temporary file and a rename. On failure
// the old file, if any, is left as it was, and the error says what failed.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                                 std::string_view bytes,
                                                                 AtomicWriteOptions options = {});

// Reads a whole file; the error says what failed.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace lib_base
