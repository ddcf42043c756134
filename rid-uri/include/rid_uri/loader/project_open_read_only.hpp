#pragma once
// Opening a project file that may not be written: one on a read-only disk.

#include <filesystem>
#include <memory>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::loader {

// The file's project, read without writing anything (no lock, no side
// files): its recovery journal is not read. A file written by an older
// program, which would need its schema brought up to date, fails with
// "<path> is on a read-only disk and was written by an older version of
// Velloran; copy it to a writable folder to open it".
[[nodiscard]] CamResult<std::shared_ptr<project::Project>> open_project_file_read_only(
    const std::filesystem::path& path);

}  // namespace rid_uri::loader
