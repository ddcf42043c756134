#pragma once
// Opening a project file into a project bound to that file. The plain open
// loads what the file holds. The restore replays the file's recovery journal
// (the statements an autosave kept instead of writing the rows) inside a
// transaction, loads the project from the result and rolls the transaction
// back: the project carries the unsaved changes while the file, journal and
// all, stays as it was last saved, ready for another restore or a discard.
//
// Both run on the caller's thread on a connection of their own, opened and
// migrated first and closed before they return. The binding describes the
// file as it is on disk: its uuid map and row ids as read before any replay.

#include <filesystem>
#include <memory>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::loader {

// The file's project with the file's own uuid map. "File not found: " and
// the path when its metadata cannot be read.
[[nodiscard]] CamResult<std::shared_ptr<project::Project>> open_project_file(
    const std::filesystem::path& path);

// The file's project with its recovery journal replayed, the file left
// unchanged. A journal statement that a save does not write fails with "the
// recovery journal holds a statement a save does not write: " and the
// statement; one that fails when run names its seq after SQLite's text.
// Nothing partial is returned.
[[nodiscard]] CamResult<std::shared_ptr<project::Project>> replay_recovery_journal(
    const std::filesystem::path& path);

// Whether a journaled statement begins, byte for byte, with "INSERT ",
// "UPDATE " or "DELETE FROM ": the only statements a save writes.
bool is_journal_statement(std::string_view sql);

}  // namespace rid_uri::loader
