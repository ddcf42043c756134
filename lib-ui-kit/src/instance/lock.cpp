/*
 * Guards a data directory with an exclusive flock on a file named after the app. The descriptor is
 * the lock's whole state: acquire opens and locks it, a move passes it on and leaves -1 behind,
 * and the object that still owns it closes it. Contention is given as Busy, a normal outcome,
 * while other failures become an I/O error.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "instance/os_error.hpp"
#include "lib_base/log.hpp"
#include "lib_ui_kit/instance.hpp"

namespace lib_ui_kit::instance {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<LockOutcome, IoError> acquire_instance_lock(const std::filesystem::path& data_dir,
                                                          std::string_view app_name) {
    const auto path = data_dir / (std::string(app_name) + ".lock");
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected(IoError{ec, ec.message()});
    }
    // Close-on-exec keeps the descriptor out of programs this process executes; an inherited copy
    // would keep the lock held after this one closed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(last_os_error());
    // flock locks belong to the open file: a second open of the same file,
    // in this process or another, is refused while this one holds it.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Copied at once, since close may overwrite errno.
        const int error = errno;
        if (error == EINTR)
            continue;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Busy{};
        return std::unexpected(os_error(error));
    }
    return Held{InstanceLock(fd)};
}

void release_instance_lock(InstanceLock lock) {
    // Leaves -1 in `lock`, so its destructor does not close the same descriptor again.
    const int fd = std::exchange(lock.fd_, -1);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_UN) != 0) {
        lib_base::log::debug(kInstanceTarget, "cannot release the instance lock: {}",
                             last_os_error().message);
    }
    // Closing releases the lock even when the unlock failed.
    ::close(fd);
}

}  // namespace lib_ui_kit::instance
