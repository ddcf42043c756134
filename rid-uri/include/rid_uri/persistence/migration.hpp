#pragma once
// Versioned schema migrations with a checksummed history, kept in the
// database itself in the layout of Flyway's schema-history table. Project
// files and the library database each bring their schema up to date with
// their own table of migrations through run_migrations.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

// A migration written as code: it gets the connection inside the run's
// transaction and answers success or the error that ends the run.
using MigrationCode = CamResult<void> (*)(Database& db);

// One entry of a migration table. Tables are built into the program, in
// version order; a released entry never changes (files keep the checksum of
// its script).
struct Migration {
    uint32_t version = 0;
    // For a script its file name ("V1__initial_schema.sql"); for code a
    // dotted name ("db.migration.V15__Migrate_laser_state_to_columns").
    std::string_view name;
    // The script (statements separated by ";", "--" comments allowed) or code.
    std::variant<std::string_view, MigrationCode> body;
};

// What one run did.
struct MigrationRun {
    // Versions applied by this run, in table order.
    std::vector<uint32_t> applied;
    // Versions recorded in the file's history that the table does not hold:
    // the file was written by a newer program, which may have columns this
    // one does not know about. Ascending, each once.
    std::vector<uint32_t> unknown_versions;
};

// Brings the database up to date: every migration of the table without a
// successful history row is applied and recorded, all in one transaction that
// is rolled back on any failure. A recorded script whose text changed fails
// with "Migration checksum mismatch for migration version " and its version.
[[nodiscard]] CamResult<MigrationRun> run_migrations(Database& db,
                                                     std::span<const Migration> migrations);

// Switches enforcement of declared foreign keys on or off.
[[nodiscard]] CamResult<void> set_foreign_keys(Database& db, bool on);

// The checksum recorded for a script: the CRC-32 of its lines without their
// line breaks (and without a leading byte-order mark), as a signed value.
int32_t migration_checksum(std::string_view text);

// The history description of a migration name: "V78__add_waste_areas.sql"
// gives "add waste areas".
std::string migration_description(std::string_view name);

// A database that holds tables but no migration history belongs to some
// other program: refuses it with `refusal` before anything is written to it.
// An empty database passes.
[[nodiscard]] CamResult<void> require_migration_history(Database& db, std::string_view refusal);

}  // namespace rid_uri::persistence
