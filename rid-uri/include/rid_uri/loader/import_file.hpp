#pragma once
// What every drawing import shares: reading the source file, the part's
// default name from the file's path, and one part made of imported paths.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::loader {

// The path's last component as text (invalid UTF-8 replaced by U+FFFD), or
// none when it ends in ".." or is a bare root.
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The whole of a regular file of at most `max_bytes` bytes (each format's
// reader names its own bound), or the failure's text: the file system's
// message, "a FIFO, not a regular file" (or a directory, a device, a
// socket), or "N bytes, more than the limit of 64 MiB". A file that is too
// large is refused from its size, before any of it is read.
[[nodiscard]] std::expected<std::string, std::string> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// The whole file as UTF-8 text, at most `max_bytes` bytes. Failures are
// Load: "Cannot read '" + the file name (never its directory) + "': " + the
// reason, for bytes that are not UTF-8 "stream did not contain valid
// UTF-8".
[[nodiscard]] CamResult<std::string> read_import_file(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes);

// The file name without its last extension ("board.top.gbr" gives
// "board.top", ".svg" gives ""). Never fails.
std::string import_name_from_path(const std::filesystem::path& path);

// One part of the paths, ordered by id and cleaned; fails only when the
// cleaning fails.
[[nodiscard]] CamResult<std::shared_ptr<part::Part>> part_from_drawing(
    std::string name, std::vector<path::BasePath> paths);

}  // namespace rid_uri::loader
