#include "lib_base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib_base/byte_size.hpp"

namespace lib_base {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return S_ISREG(mode) ? "" : "not a regular file";
}

FileReadError not_regular(const std::string& kind) {
    return {FileReadError::Kind::NotRegular, kind + ", not a regular file"};
}

FileReadError too_large(uint64_t size, uint64_t max_bytes) {
    return {FileReadError::Kind::TooLarge,
            std::to_string(size) + " bytes, more than the limit of " + byte_size_text(max_bytes)};
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string non_regular_kind(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return kind_of(info.st_mode);
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                            uint64_t max_bytes) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // A socket cannot be opened at all: say what it is.
        if (error == ENXIO || error == EOPNOTSUPP) {
            if (const std::string kind = non_regular_kind(path); !kind.empty()) {
                return std::unexpected(not_regular(kind));
            }
        }
        return std::unexpected(FileReadError{FileReadError::Kind::System, errno_text(error)});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(FileReadError{FileReadError::Kind::System, errno_text(errno)});
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(not_regular(kind_of(info.st_mode)));
    }
    if (static_cast<uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(too_large(static_cast<uint64_t>(info.st_size), max_bytes));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::string chunk(kReadChunk, '\0');
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileReadError{FileReadError::Kind::System, errno_text(errno)});
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (bytes.size() + static_cast<uint64_t>(got) > max_bytes) {
            return std::unexpected(too_large(bytes.size() + static_cast<uint64_t>(got), max_bytes));
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace lib_base
