#include "lib_base/file_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "lib_base/uuid.hpp"

namespace lib_base {
namespace {

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the failure a close can carry.
    int release_close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

struct Placing {
    const SetFile* file = nullptr;
    std::string temp;  // the temporary name once written
    bool placed = false;
    // The older file the set replaced, kept under this name until the whole
    // set stands, so that a failure can put it back.
    std::string older;
};

// Writes the bytes whole to a new file of that name in the folder, synced.
int write_new_file(int dir, const std::string& name, std::string_view bytes) {
    Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return errno;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0 || fd.release_close() != 0)
        return errno;
    return 0;
}

// Moves the temporary file onto its name, replacing an older file of that
// name; the older file is kept aside (`older`) for a roll-back.
int replace_file(int dir, Placing& file, const std::string& aside) {
    const char* name = file.file->name.c_str();
    struct stat existing {};
    if (::fstatat(dir, name, &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return errno;
        return ::renameat(dir, file.temp.c_str(), dir, name) == 0 ? 0 : errno;
    }
    // A folder is never replaced by a file, as a plain rename would refuse.
    if (S_ISDIR(existing.st_mode))
        return EISDIR;
    // One atomic swap: the older file takes the temporary name.
    if (::renameat2(dir, file.temp.c_str(), dir, name, RENAME_EXCHANGE) == 0) {
        file.older = file.temp;
        return 0;
    }
    if (errno == ENOENT)
        return ::renameat(dir, file.temp.c_str(), dir, name) == 0 ? 0 : errno;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the swap: the older file is moved aside first.
    if (::renameat(dir, name, dir, aside.c_str()) != 0) {
        if (errno != ENOENT)
            return errno;
        return ::renameat(dir, file.temp.c_str(), dir, name) == 0 ? 0 : errno;
    }
    if (::renameat(dir, file.temp.c_str(), dir, name) != 0) {
        const int error = errno;
        ::renameat(dir, aside.c_str(), dir, name);
        return error;
    }
    file.older = aside;
    return 0;
}

// Moves the temporary file onto its name; without `overwrite` a file that
// appeared meanwhile is not replaced.
int place_file(int dir, Placing& file, bool overwrite, const std::string& aside) {
    if (overwrite)
        return replace_file(dir, file, aside);
    const char* name = file.file->name.c_str();
    if (::renameat2(dir, file.temp.c_str(), dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name the same way.
    if (::linkat(dir, file.temp.c_str(), dir, name, 0) != 0)
        return errno;
    ::unlinkat(dir, file.temp.c_str(), 0);
    return 0;
}

// Undoes what this set did: its temporary files go, each file it placed
// goes, and an older file it replaced is put back under its name.
void roll_back(int dir, const std::vector<Placing>& files) {
    for (const Placing& file : files) {
        if (file.placed && !file.older.empty())
            ::renameat(dir, file.older.c_str(), dir, file.file->name.c_str());
        else if (file.placed)
            ::unlinkat(dir, file.file->name.c_str(), 0);
        else if (!file.temp.empty())
            ::unlinkat(dir, file.temp.c_str(), 0);
    }
}

}  // namespace

std::string FileSetError::message() const {
    return std::generic_category().message(error);
}

std::expected<void, FileSetError> write_file_set(const std::filesystem::path& folder,
                                                 std::span<const SetFile> files, bool overwrite) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return std::unexpected(FileSetError{FileSetError::Stage::OpenFolder, "", errno});
    std::vector<Placing> placing;
    placing.reserve(files.size());
    for (const SetFile& file : files)
        placing.push_back(Placing{&file, {}, false, {}});
    const std::string tag = Uuid::new_v4().simple();
    for (Placing& file : placing) {
        const std::string temp = "." + file.file->name + "." + tag + ".tmp";
        if (const int error = write_new_file(dir.get(), temp, file.file->bytes); error != 0) {
            ::unlinkat(dir.get(), temp.c_str(), 0);
            roll_back(dir.get(), placing);
            return std::unexpected(
                FileSetError{FileSetError::Stage::Write, file.file->name, error});
        }
        file.temp = temp;
    }
    for (Placing& file : placing) {
        const std::string aside = "." + file.file->name + "." + tag + ".old";
        if (const int error = place_file(dir.get(), file, overwrite, aside); error != 0) {
            roll_back(dir.get(), placing);
            return std::unexpected(
                FileSetError{FileSetError::Stage::Place, file.file->name, error});
        }
        file.placed = true;
    }
    // The whole set stands: the older files it replaced can go.
    for (const Placing& file : placing) {
        if (!file.older.empty())
            ::unlinkat(dir.get(), file.older.c_str(), 0);
    }
    ::fsync(dir.get());
    return {};
}

}  // namespace lib_base
