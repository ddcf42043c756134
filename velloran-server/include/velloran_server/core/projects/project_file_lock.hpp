#pragma once
// The hold a server keeps on each project file it has open: an exclusive
// flock(2) lock that another process (a second server) meets when it opens
// the same file, and the file's identity (its device and inode), by which
// two paths to one file, through a symbolic or a hard link, are known as
// one file. The lock is released when the object goes.
//
// The lock is flock's, not the POSIX record locks SQLite takes on the same
// file, so the two never meet; the descriptor stays open for the life of
// the object, and a moved-from object holds nothing.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velloran_server::core::session {
class ProjectSession;
}

namespace velloran_server::core::projects {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file `path` names (links followed); none when it
// cannot be asked.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

class ProjectFileLock {
  public:
    enum class Refusal : uint8_t {
        // Another process holds the file's lock.
        HeldElsewhere,
        // The file cannot be opened at all (missing, a folder, no access):
        // the loader reports it in its own words.
        Unreadable,
    };
    struct Failure {
        Refusal refusal = Refusal::Unreadable;
        std::string message;
    };

    // Opens the file for reading and writing, or for reading only where its
    // disk or its permissions allow no more, and takes its lock without
    // waiting.
    [[nodiscard]] static std::expected<ProjectFileLock, Failure> acquire(
        const std::filesystem::path& path);

    ProjectFileLock(ProjectFileLock&& other) noexcept;
    ProjectFileLock& operator=(ProjectFileLock&& other) noexcept;
    ProjectFileLock(const ProjectFileLock&) = delete;
    ProjectFileLock& operator=(const ProjectFileLock&) = delete;
    ~ProjectFileLock();

    const FileIdentity& identity() const { return identity_; }
    // Whether the file could only be opened for reading: it sits on a
    // read-only disk (or the server may not write it).
    bool read_only() const { return read_only_; }

  private:
    ProjectFileLock(int fd, FileIdentity identity, bool read_only)
        : fd_(fd), identity_(identity), read_only_(read_only) {}

    int fd_ = -1;
    FileIdentity identity_;
    bool read_only_ = false;
};

// The locks the open projects hold on their files, by session, for the
// server's whole process (file locks are the process's). A session holds
// at most one; it gives it back when it is destroyed.
//
// Takes the lock for the session, replacing (and so releasing) the one it
// held; none releases it.
void hold_project_file(const session::ProjectSession& session, std::optional<ProjectFileLock> lock);
// What the session's lock tells: the identity of its file, and whether the
// file could be opened for reading only. None and false without a lock.
std::optional<FileIdentity> held_file_identity(const session::ProjectSession& session);
bool held_file_read_only(const session::ProjectSession& session);

// The refusal of an open or a save that meets another process's lock:
// "<path> is open in another Velloran server; close it there first".
std::string held_elsewhere_message(const std::filesystem::path& path);

}  // namespace velloran_server::core::projects
