#pragma once
// Reading a file that a user or a client named: only a regular file, and at
// most a given number of bytes. The file is opened without blocking, so a
// FIFO without a writer or a device cannot hold the caller, its type is
// checked on the opened descriptor itself (a name swapped meanwhile changes
// nothing), and its size is checked before a byte is read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace lib_base {

struct FileReadError {
    enum class Kind : uint8_t {
        // The system refused: the text is its own ("No such file or directory").
        System,
        // A FIFO, a device, a socket or a folder: "a FIFO, not a regular file".
        NotRegular,
        // More bytes than the caller takes: "N bytes, more than the limit of M".
        TooLarge,
    };
    Kind kind = Kind::System;
    std::string message;
};

// What the file at `path` is when it is not a regular file ("a FIFO", "a
// directory", "a character device", "a block device", "a socket"); empty
// for a regular file or a path that cannot be examined. Symbolic links are
// followed.
std::string non_regular_kind(const std::filesystem::path& path);

// The whole file, refused without reading when it is not a regular file or
// holds more than `max_bytes` bytes (also when it grows past them while it
// is read).
[[nodiscard]] std::expected<std::string, FileReadError> read_regular_file(
    const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace lib_base
