#pragma once
// The library database: the user's machines, tools, presets, materials and
// fixtures in one SQLite file, with a record of which rows were shipped as
// defaults and whether the user changed them.
//
// Concurrency: a library connection serves one thread at a time; the server
// holds its library lock around every call that takes one.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::library {

using lib_base::Uuid;
using persistence::Database;

// The library's 31 migrations, in version order.
std::span<const persistence::Migration> library_migrations();

// Opens the library for the server's start-up: read-write, created when
// missing, waiting up to 5 s on locks, in WAL mode; brings it to the current
// schema, switches foreign keys on and applies the seed sections it has not
// received. A failure leaves the file as it was. A SQLite database of another
// program is refused before anything is written to it.
[[nodiscard]] CamResult<Database> open_library(const std::filesystem::path& path);

// A private, fully seeded library in memory (foreign keys off): the shipped
// values that reset to default takes rows from.
[[nodiscard]] CamResult<Database> open_default_library();

// The text a library stores for an id: 36 lower-case hyphenated characters.
std::string uuid_text(const Uuid& id);
// Binds an optional id as its text, or NULL for none.
[[nodiscard]] CamResult<void> bind_uuid(persistence::Statement& stmt, int index,
                                        const std::optional<Uuid>& id);

}  // namespace rid_uri::library
