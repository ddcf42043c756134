#include "rid_uri/loader/import_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "lib_base/unicode.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::loader {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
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

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string_view last;
    bool found = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t next = text.find('/', pos);
        if (next == std::string::npos) {
            next = text.size();
        }
        const std::string_view part(text.data() + pos, next - pos);
        if (!part.empty() && part != ".") {
            last = part;
            found = true;
        }
        pos = next + 1;
    }
    if (!found || last == "..") {
        return std::nullopt;
    }
    return lib_base::unicode::lossy_utf8(last);
}

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
    // Non-blocking so that a FIFO cannot hold the open; the type is checked
    // on the opened descriptor itself.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(errno_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(errno_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("not a regular file"));
    }
    const std::string too_large = "larger than " + std::to_string(kMaxImportFileBytes) + " bytes";
    if (static_cast<std::uint64_t>(info.st_size) > kMaxImportFileBytes) {
        return std::unexpected(too_large);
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
            return std::unexpected(errno_text(errno));
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxImportFileBytes) {
            return std::unexpected(too_large);
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

CamResult<std::string> read_import_file(const std::filesystem::path& path) {
    const std::string name = path_file_name(path).value_or("");
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(CamError::load("Cannot read '" + name + "': " + bytes.error()));
    }
    if (!lib_base::unicode::is_valid_utf8(*bytes)) {
        return std::unexpected(
            CamError::load("Cannot read '" + name + "': stream did not contain valid UTF-8"));
    }
    return std::move(*bytes);
}

std::string import_name_from_path(const std::filesystem::path& path) {
    const std::string text =
        path_file_name(path).value_or(lib_base::unicode::lossy_utf8(path.native()));
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

CamResult<std::shared_ptr<part::Part>> part_from_drawing(std::string name,
                                                         std::vector<path::BasePath> paths) {
    part::PathMap map;
    for (path::BasePath& p : paths) {
        const lib_base::Uuid id = p.id();
        map.insert_or_assign(id, std::make_shared<path::BasePath>(std::move(p)));
    }
    auto made = part::BasePart::from_paths(std::move(name), map);
    if (!made) {
        return std::unexpected(made.error());
    }
    return std::shared_ptr<part::Part>(std::move(*made));
}

}  // namespace rid_uri::loader
