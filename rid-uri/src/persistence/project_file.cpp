#include "rid_uri/persistence/project_file.hpp"

#include <fmt/format.h>

namespace rid_uri::persistence {

CamResult<Database> open_project_db(const std::filesystem::path& path) {
    auto db = Database::open(path, OpenOptions{.read_only = false, .uri_names = true});
    if (!db) {
        return db;
    }
    if (auto timeout = db->set_busy_timeout(kProjectBusyTimeout); !timeout) {
        return std::unexpected(std::move(timeout.error()));
    }
    // Checked before the first write: switching the journal mode and the
    // migrations would otherwise change the other program's file.
    const std::string refusal = fmt::format(
        "{} is not a project file: it holds tables but no migration history", path.string());
    if (auto ours = require_migration_history(*db, refusal); !ours) {
        return std::unexpected(std::move(ours.error()));
    }
    if (auto wal = db->execute("PRAGMA journal_mode = WAL"); !wal) {
        return std::unexpected(std::move(wal.error()));
    }
    if (auto off = set_foreign_keys(*db, false); !off) {
        return std::unexpected(std::move(off.error()));
    }
    return db;
}

}  // namespace rid_uri::persistence
