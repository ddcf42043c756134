#include "rid_uri/gcode/export_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "lib_base/uuid.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode {
namespace {

namespace fs = std::filesystem;

struct PlannedFile {
    std::string name;
    std::string bytes;
    std::string temp;  // the temporary name once written
    bool placed = false;
};

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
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

bool is_plain_extension(std::string_view extension) {
    if (extension.empty()) {
        return false;
    }
    for (const char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// One path component that names a file in the folder itself.
bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

std::string path_text(const fs::path& folder, std::string_view name) {
    return (folder / name).string();
}

CamError write_error(const fs::path& folder, std::string_view name, int error) {
    return CamError::storage(fmt::format("cannot write {}: {}", path_text(folder, name),
                                         std::generic_category().message(error)));
}

// Writes the bytes whole to a new file of that name in the folder, synced.
int write_new_file(int dir, const std::string& name, std::string_view bytes) {
    Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return errno;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0 || fd.release_close() != 0) {
        return errno;
    }
    return 0;
}

// Moves the temporary file onto its name; without `overwrite` a file that
// appeared meanwhile is not replaced.
int place_file(int dir, const PlannedFile& file, bool overwrite) {
    if (overwrite) {
        return ::renameat(dir, file.temp.c_str(), dir, file.name.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(dir, file.temp.c_str(), dir, file.name.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the no-replace rename: a hard link fails on an
    // existing name the same way.
    if (::linkat(dir, file.temp.c_str(), dir, file.name.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(dir, file.temp.c_str(), 0);
    return 0;
}

// Removes what this export left: its temporary files and the files it placed.
void roll_back(int dir, const std::vector<PlannedFile>& files) {
    for (const PlannedFile& file : files) {
        if (file.placed) {
            ::unlinkat(dir, file.name.c_str(), 0);
        } else if (!file.temp.empty()) {
            ::unlinkat(dir, file.temp.c_str(), 0);
        }
    }
}

CamResult<std::vector<PlannedFile>> plan_files(const GcodeExport& result,
                                               const ExportFileOptions& options) {
    if (!is_plain_extension(options.extension)) {
        return std::unexpected(
            CamError::invalid_argument("extension must be letters and digits, without the dot"));
    }
    std::vector<PlannedFile> files;
    std::vector<std::string_view> stems;
    for (const GcodeProgram& program : result.programs) {
        stems.push_back(program.name);
        files.push_back(PlannedFile{
            program.name + "." + options.extension, joined_lines(program.gcode), {}, false});
    }
    stems.push_back(result.setup_sheet_name);
    files.push_back(PlannedFile{result.setup_sheet_name + ".txt", result.setup_sheet, {}, false});
    if (options.svg) {
        stems.push_back(options.svg->base_name);
        files.push_back(
            PlannedFile{options.svg->base_name + ".svg", options.svg->document, {}, false});
    }
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!is_plain_name(stems[i])) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("the export file name \"{}\" is not one plain path component",
                            sheet::one_line(stems[i]))));
        }
        if (!seen.insert(files[i].name).second) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("two files of the export are named {}", files[i].name)));
        }
    }
    return files;
}

}  // namespace

CamResult<std::vector<fs::path>> write_export_files(const GcodeExport& result,
                                                    const fs::path& folder,
                                                    const ExportFileOptions& options) {
    CamResult<std::vector<PlannedFile>> planned = plan_files(result, options);
    if (!planned) {
        return std::unexpected(std::move(planned.error()));
    }
    std::vector<PlannedFile>& files = *planned;
    if (!options.overwrite) {
        for (const PlannedFile& file : files) {
            struct stat st {};
            // Anything of that name counts, a folder or a dangling link too.
            if (::lstat((folder / file.name).c_str(), &st) == 0) {
                return std::unexpected(CamError::invalid_state(fmt::format(
                    "{} exists; pass overwrite=true to replace it", path_text(folder, file.name))));
            }
        }
    }
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("cannot create {}: {}", folder.string(), made.message())));
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "cannot create {}: {}", folder.string(), std::generic_category().message(errno))));
    }
    const std::string tag = lib_base::Uuid::new_v4().simple();
    for (PlannedFile& file : files) {
        const std::string temp = "." + file.name + "." + tag + ".tmp";
        if (const int error = write_new_file(dir.get(), temp, file.bytes); error != 0) {
            ::unlinkat(dir.get(), temp.c_str(), 0);
            roll_back(dir.get(), files);
            return std::unexpected(write_error(folder, file.name, error));
        }
        file.temp = temp;
    }
    for (PlannedFile& file : files) {
        if (const int error = place_file(dir.get(), file, options.overwrite); error != 0) {
            roll_back(dir.get(), files);
            if (error == EEXIST) {
                return std::unexpected(CamError::invalid_state(fmt::format(
                    "{} exists; pass overwrite=true to replace it", path_text(folder, file.name))));
            }
            return std::unexpected(write_error(folder, file.name, error));
        }
        file.placed = true;
    }
    ::fsync(dir.get());
    std::vector<fs::path> written;
    written.reserve(files.size());
    for (const PlannedFile& file : files) {
        written.push_back(folder / file.name);
    }
    return written;
}

}  // namespace rid_uri::gcode
