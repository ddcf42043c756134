#include "lib_base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib_base/uuid.hpp"

namespace lib_base {
namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   AtomicWriteOptions options) {
    const bool named = !options.temporary.empty();
    const std::filesystem::path temp =
        named ? options.temporary
              : path.parent_path() / ("." + path.filename().string() + ".tmp-" +
                                      Uuid::new_v4().simple().substr(0, 12));
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (named ? O_TRUNC : O_EXCL);
    const int fd = ::open(temp.c_str(), flags, options.mode);
    if (fd < 0) {
        return std::unexpected("cannot create " + temp.string() + ": " + errno_text(errno));
    }
    // The umask may have widened nothing but can narrow; make the mode exact
    // for restrictive files such as secrets.
    ::fchmod(fd, options.mode);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return std::unexpected("cannot write " + temp.string() + ": " + errno_text(err));
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected("cannot flush " + temp.string() + ": " + errno_text(err));
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected("cannot close " + temp.string() + ": " + errno_text(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected("cannot move " + temp.string() + " to " + path.string() + ": " +
                               errno_text(err));
    }
    // Make the rename itself durable.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path.string() + ": " + errno_text(errno));
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) {
        return std::unexpected("cannot read " + path.string());
    }
    return out.str();
}

}  // namespace lib_base
