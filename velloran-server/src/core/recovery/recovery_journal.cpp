#include "velloran_server/core/recovery/recovery_journal.hpp"

#include <cstdint>
#include <expected>
#include <system_error>

#include <fmt/core.h>

#include "lib_base/log.hpp"
#include "rid_uri/persistence/journal_sink.hpp"
#include "rid_uri/persistence/project_file.hpp"

namespace velloran_server::core::recovery {

namespace {

using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::persistence::Database;

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

[[nodiscard]] CamResult<Database> open_migrated(const std::filesystem::path& path) {
    auto db = rid_uri::persistence::open_project_db(path);
    if (!db)
        return std::unexpected(std::move(db.error()));
    if (auto migrated =
            rid_uri::persistence::run_migrations(*db, rid_uri::persistence::project_migrations());
        !migrated) {
        return std::unexpected(std::move(migrated.error()));
    }
    return db;
}

[[nodiscard]] CamResult<int64_t> count_statements(const std::filesystem::path& path) {
    auto db = open_migrated(path);
    if (!db)
        return std::unexpected(std::move(db.error()));
    auto count = db->prepare("SELECT COUNT(*) FROM recovery_statement");
    if (!count)
        return std::unexpected(std::move(count.error()));
    auto row = count->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return std::unexpected(CamError::storage("COUNT(*) answered no row"));
    auto value = count->value_at(0);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (const auto* number = std::get_if<int64_t>(&*value))
        return *number;
    return std::unexpected(CamError::storage("COUNT(*) answered a value that is not a number"));
}

[[nodiscard]] CamResult<void> empty_journal(const std::filesystem::path& path) {
    if (!file_exists(path))
        return std::unexpected(CamError::storage("File not found: " + path.string()));
    auto db = open_migrated(path);
    if (!db)
        return std::unexpected(std::move(db.error()));
    // Rolled back by the guard unless the commit succeeds.
    auto transaction = rid_uri::persistence::Transaction::begin(*db);
    if (!transaction)
        return std::unexpected(std::move(transaction.error()));
    if (auto cleared = rid_uri::persistence::clear_recovery_journal(*db); !cleared)
        return cleared;
    return transaction->commit();
}

}  // namespace

std::expected<bool, std::string> read_recovery_journal(const std::filesystem::path& path) {
    if (!file_exists(path))
        return false;
    const auto count = count_statements(path);
    if (!count) {
        std::string message = fmt::format("could not read the recovery journal of {}: {}",
                                          path.string(), count.error().to_string());
        lib_base::log::warn(kRecoveryTarget, "{}", message);
        return std::unexpected(std::move(message));
    }
    return *count > 0;
}

RecoveryJournalState recovery_journal_has_changes(const std::filesystem::path& path) {
    const auto has = read_recovery_journal(path);
    if (!has)
        return RecoveryJournalState::Unreadable;
    return *has ? RecoveryJournalState::HasChanges : RecoveryJournalState::NoChanges;
}

void empty_recovery_journal(const std::filesystem::path& path) {
    if (recovery_journal_has_changes(path) != RecoveryJournalState::HasChanges)
        return;
    if (auto emptied = empty_journal(path); !emptied) {
        lib_base::log::warn(kRecoveryTarget, "could not empty the recovery journal of {}: {}",
                            path.string(), emptied.error().to_string());
    }
}

}  // namespace velloran_server::core::recovery
