#pragma once
// The recent-files list of the file controller: newest first, at most ten
// files, each once, kept in the "files" key of the "recent" section of the
// settings store. Paths are compared component by component after making
// them absolute and folding "." and "..".
//
// Concurrency: the list's mutex is held while the list changes and is
// saved; the change listener runs after it is released, so it may read the
// list.

#include <filesystem>
#include <vector>

#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::controllers::file {

// Absolute against the current folder (as given when that fails), then
// rebuilt component by component: "." dropped, ".." removing the component
// before it (none at the root).
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Equal component sequences, compared exactly.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts an existing file first (absolute, "." and ".." folded), drops
// other entries naming it and entries beyond ten, saves the list and calls
// the change listener. A file whose metadata cannot be read changes
// nothing.
void remember_recent_file(FileController& controller, const std::filesystem::path& path);

// Writes the list (lossy text of each path) into the store and saves it
// ("recent files").
void save_recent_files(FileController& controller, const std::vector<std::filesystem::path>& list);

// The list as the recent-files menu shows it: drops every entry whose
// file's metadata cannot be read, saving the list when any was dropped, and
// returns a copy of what remains.
std::vector<std::filesystem::path> recent_files_snapshot(FileController& controller);

// The action "clear-recent": empties the list, saves it, then calls the
// change listener.
void clear_recent_files(FileController& controller);

// The list at start-up: the string entries of the section's "files" key in
// order, skipping files whose metadata cannot be read, at most ten.
std::vector<std::filesystem::path> read_recent_files(prefs::SettingsStore& store,
                                                     std::string_view section);

}  // namespace velloran_ui_app::controllers::file
