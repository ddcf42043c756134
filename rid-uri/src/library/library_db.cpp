/*
 * Opens the library database, either the user's file or an in-memory one holding the shipped data,
 * and returns it by value. Both paths run the same migrations before seeding, since the seed rows
 * need their tables. Foreign keys are turned on at each open of a file because SQLite keeps that
 * switch per connection, not in the file.
 */
#include "rid_uri/library/library_db.hpp"

#include <chrono>

#include <fmt/format.h>

#include "rid_uri/library/seed.hpp"

namespace rid_uri::library {

CamResult<Database> open_library(const std::filesystem::path& path) {
    auto db = Database::open(path);
    if (!db) {
        return db;
    }
    // Set before the first query, so that a lock held by another connection is waited on for up to
    // 5 seconds.
    if (auto timeout = db->set_busy_timeout(std::chrono::milliseconds(5000)); !timeout) {
        return std::unexpected(std::move(timeout.error()));
    }
    // Checked before the first write, which would change the other program's
    // file.
    const std::string refusal = fmt::format(
        "{} is not a library database: it holds tables but no migration history", path.string());
    if (auto ours = persistence::require_migration_history(*db, refusal); !ours) {
        return std::unexpected(std::move(ours.error()));
    }
    if (auto wal = db->execute("PRAGMA journal_mode = WAL"); !wal) {
        return std::unexpected(std::move(wal.error()));
    }
    if (auto migrated = persistence::run_migrations(*db, library_migrations()); !migrated) {
        return std::unexpected(std::move(migrated.error()));
    }
    // Deleting a tool or machine takes its presets and links by cascade.
    if (auto on = persistence::set_foreign_keys(*db, true); !on) {
        return std::unexpected(std::move(on.error()));
    }
    if (auto seeded = apply_outstanding_seed_sections(*db); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    return db;
}

// Builds a new database on each call; it is gone once the returned object is destroyed.
CamResult<Database> open_default_library() {
    auto db = Database::open_in_memory();
    if (!db) {
        return db;
    }
    if (auto migrated = persistence::run_migrations(*db, library_migrations()); !migrated) {
        return std::unexpected(std::move(migrated.error()));
    }
    if (auto seeded = apply_default_seed_data(*db); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    return db;
}

std::string uuid_text(const Uuid& id) {
    return id.to_string();
}

// An empty id becomes SQL NULL.
CamResult<void> bind_uuid(persistence::Statement& stmt, int index, const std::optional<Uuid>& id) {
    return id ? stmt.bind_text(index, uuid_text(*id)) : stmt.bind_null(index);
}

}  // namespace rid_uri::library
