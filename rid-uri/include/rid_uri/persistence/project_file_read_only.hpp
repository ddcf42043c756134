#pragma once
// Opening a project file for reading only.

#include <filesystem>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

// Opens an existing project file for reading only, as a file on a read-only
// disk must be read: nothing is written, no lock is taken and no
// write-ahead log or shared-memory file is made or read (the file as its
// last writer closed it), foreign keys off.
[[nodiscard]] CamResult<Database> open_project_db_read_only(const std::filesystem::path& path);

}  // namespace rid_uri::persistence
