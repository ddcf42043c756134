#pragma once
// A set of files that belong together (a job's programs and its setup
// sheet) written into one folder all or nothing: each file is first written
// whole to a new temporary file beside its name and synced, then every one
// is renamed onto its name; on any failure the temporary files and the
// files already placed are removed, and an older file a placed one had
// replaced is put back, so no half-written program and no partial set is
// left for a machine to run, and no earlier export is lost.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace lib_base {

struct SetFile {
    // One path component in the folder; the caller has checked it.
    std::string name;
    std::string_view bytes;
};

struct FileSetError {
    enum class Stage { OpenFolder, Write, Place };
    Stage stage = Stage::Write;
    // The file that failed; empty for the folder.
    std::string name;
    // The system's error number (EEXIST: a file of that name appeared
    // without `overwrite`).
    int error = 0;
    // The system's text of `error`.
    std::string message() const;
};

// Writes every file into `folder`, which must exist. Without `overwrite` a
// file of one of the names that appears meanwhile is not replaced (the set
// fails with EEXIST). Each file is created with mode 0644 (less the umask).
[[nodiscard]] std::expected<void, FileSetError> write_file_set(const std::filesystem::path& folder,
                                                               std::span<const SetFile> files,
                                                               bool overwrite);

}  // namespace lib_base
