#pragma once
// The two questions the server asks of a project file's recovery journal,
// by path, each on a connection of its own that is closed before it
// returns: whether the journal holds unsaved changes, and emptying it.
// Neither touches a session; the callers order them against the project's
// own writers (the file's opening lock, or the session's journal_lock).
//
// Writing the journal, replaying it and emptying it inside a save belong to
// the project file's own code.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velloran_server::core::recovery {

inline constexpr std::string_view kRecoveryTarget = "velloran_server::core::recovery";

// What the journal of a file holds.
enum class RecoveryJournalState {
    // No file at the path, or a journal without statements.
    NoChanges,
    // At least one recorded statement.
    HasChanges,
    // The file exists but could not be opened, migrated or queried (logged).
    // An open must not go on as if it were clean: its last close would empty
    // a journal nobody was offered.
    Unreadable,
};

// Asks the file at `path`: a missing file answers NoChanges without a word;
// a file that cannot be read logs the warning "could not read the recovery
// journal of <path>: <error>" and answers Unreadable. A file of an older
// schema is migrated in place by the question.
RecoveryJournalState recovery_journal_has_changes(const std::filesystem::path& path);

// The same question for the open route, which refuses a file it cannot ask:
// whether the journal holds changes, or the text of the warning above
// ("could not read the recovery journal of <path>: <error>"), which is
// logged as well.
[[nodiscard]] std::expected<bool, std::string> read_recovery_journal(
    const std::filesystem::path& path);

// Empties the journal in one transaction when it holds changes; nothing is
// opened otherwise. A failure is rolled back and logged as "could not empty
// the recovery journal of <path>: <error>"; the journal then keeps its rows.
void empty_recovery_journal(const std::filesystem::path& path);

}  // namespace velloran_server::core::recovery
