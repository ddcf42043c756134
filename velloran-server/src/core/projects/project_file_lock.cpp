#include "velloran_server/core/projects/project_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "velloran_server/core/projects/project_paths.hpp"

namespace velloran_server::core::projects {

namespace {

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

std::expected<ProjectFileLock, ProjectFileLock::Failure> ProjectFileLock::acquire(
    const std::filesystem::path& path) {
    bool read_only = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        read_only = true;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0)
        return std::unexpected(Failure{Refusal::Unreadable, errno_text(errno)});
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(
            Failure{Refusal::Unreadable, error != 0 ? errno_text(error) : "not a regular file"});
    }
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::unexpected(Failure{Refusal::HeldElsewhere, held_elsewhere_message(path)});
        return std::unexpected(Failure{Refusal::Unreadable, errno_text(error)});
    }
    return ProjectFileLock(fd, identity_of(info), read_only);
}

ProjectFileLock::ProjectFileLock(ProjectFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_), read_only_(other.read_only_) {}

ProjectFileLock& ProjectFileLock::operator=(ProjectFileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        identity_ = other.identity_;
        read_only_ = other.read_only_;
    }
    return *this;
}

ProjectFileLock::~ProjectFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// The held locks by session address; guarded by the mutex. The lock itself
// is closed outside it.
struct HeldFiles {
    std::mutex mutex;
    std::map<const session::ProjectSession*, ProjectFileLock> locks;
};

// Never destroyed: a session that outlives the statics (one a static owner
// ends at exit) still lets go of its file through it.
HeldFiles& held_files() {
    static HeldFiles& held = *new HeldFiles;
    return held;
}

}  // namespace

void hold_project_file(const session::ProjectSession& session,
                       std::optional<ProjectFileLock> lock) {
    std::optional<ProjectFileLock> earlier;
    HeldFiles& held = held_files();
    std::lock_guard guard(held.mutex);
    const auto it = held.locks.find(&session);
    if (it != held.locks.end()) {
        earlier = std::move(it->second);
        held.locks.erase(it);
    }
    if (lock)
        held.locks.emplace(&session, std::move(*lock));
}

std::optional<FileIdentity> held_file_identity(const session::ProjectSession& session) {
    HeldFiles& held = held_files();
    std::lock_guard guard(held.mutex);
    const auto it = held.locks.find(&session);
    if (it == held.locks.end())
        return std::nullopt;
    return it->second.identity();
}

bool held_file_read_only(const session::ProjectSession& session) {
    HeldFiles& held = held_files();
    std::lock_guard guard(held.mutex);
    const auto it = held.locks.find(&session);
    return it != held.locks.end() && it->second.read_only();
}

std::string held_elsewhere_message(const std::filesystem::path& path) {
    return path_display_text(path) + " is open in another Velloran server; close it there first";
}

}  // namespace velloran_server::core::projects
