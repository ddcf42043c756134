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

// Moves the temporary file onto its name; without `overwrite` a file that
// appeared meanwhile is not replaced.
int place_file(int dir, const Placing& file, bool overwrite) {
    const char* name = file.file->name.c_str();
    if (overwrite)
        return ::renameat(dir, file.temp.c_str(), dir, name) == 0 ? 0 : errno;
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

// Removes what this set left: its temporary files and the files it placed.
void roll_back(int dir, const std::vector<Placing>& files) {
    for (const Placing& file : files) {
        if (file.placed)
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
        placing.push_back(Placing{&file, {}, false});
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
        if (const int error = place_file(dir.get(), file, overwrite); error != 0) {
            roll_back(dir.get(), placing);
            return std::unexpected(
                FileSetError{FileSetError::Stage::Place, file.file->name, error});
        }
        file.placed = true;
    }
    ::fsync(dir.get());
    return {};
}

}  // namespace lib_base
