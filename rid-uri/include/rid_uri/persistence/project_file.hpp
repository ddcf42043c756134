#pragma once
// Opening a project file. Every caller opens it with open_project_db and
// then brings it to the current version with
// run_migrations(db, project_migrations()) before reading or writing it.

#include <filesystem>
#include <span>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

// How long a statement waits for another connection's lock on the file.
inline constexpr std::chrono::milliseconds kProjectBusyTimeout{5000};

// Opens the project file read-write, creating it when it does not exist,
// waiting up to 5 s on locks, in WAL journal mode, with foreign keys off.
// A SQLite database of some other program (tables but no migration history)
// is refused before anything is written to it.
[[nodiscard]] CamResult<Database> open_project_db(const std::filesystem::path& path);

// The project file's 95 migrations, in version order.
std::span<const Migration> project_migrations();

}  // namespace rid_uri::persistence
