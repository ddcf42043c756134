#include "rid_uri/persistence/project_file.hpp"

#include <string>

#include <fmt/format.h>

#include "rid_uri/persistence/journal_sink.hpp"
#include "rid_uri/persistence/project_file_read_only.hpp"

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
    if (auto discarded = discard_journal_of_another_file(*db); !discarded) {
        return std::unexpected(std::move(discarded.error()));
    }
    return db;
}

namespace {

// The "file:" URI of a path: the characters a URI gives a meaning escaped.
std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file:";
    for (const char c : path.string()) {
        switch (c) {
            case '%':
                uri += "%25";
                break;
            case '?':
                uri += "%3f";
                break;
            case '#':
                uri += "%23";
                break;
            default:
                uri += c;
        }
    }
    return uri;
}

}  // namespace

CamResult<Database> open_project_db_read_only(const std::filesystem::path& path) {
    auto db = Database::open(file_uri(path) + "?mode=ro&immutable=1",
                             OpenOptions{.read_only = true, .uri_names = true});
    if (!db) {
        return db;
    }
    const std::string refusal = fmt::format(
        "{} is not a project file: it holds tables but no migration history", path.string());
    if (auto ours = require_migration_history(*db, refusal); !ours) {
        return std::unexpected(std::move(ours.error()));
    }
    if (auto off = set_foreign_keys(*db, false); !off) {
        return std::unexpected(std::move(off.error()));
    }
    return db;
}

}  // namespace rid_uri::persistence
