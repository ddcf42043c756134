#pragma once
// The per-user data directory (log, library database, preferences, crash
// reports, server token) and the process log set up in it.

#include <expected>
#include <filesystem>
#include <string>

namespace velloran {

// "Velloran" under APPDATA when that is set, else ".velloran" in the home
// folder. Where APPDATA is set and only the old home folder exists, the old
// folder is moved into place (a failed move leaves the old one in use).
// Worked out afresh on each call; never fails; creates nothing.
std::filesystem::path resolve_data_dir();

// "library.db" in the data directory.
std::filesystem::path default_library_db_path();

// Creates the path's parent folder with its ancestors; nothing for a bare
// file name. "cannot create {}: {}" on failure.
[[nodiscard]] std::expected<void, std::string> ensure_parent_dir(const std::filesystem::path& path);

// Makes the data directory (readable by its owner alone, since it holds the
// token and the hand-off socket) and installs the process logger writing
// "velloran.log" there at the level VELLORAN_LOG gives. Cannot fail: a log
// file that cannot be opened leaves standard error alone.
void set_up_log(const std::filesystem::path& data_dir);

}  // namespace velloran
