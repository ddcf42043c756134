#pragma once
// Bookkeeping of the library: where an entity came from and whether the user
// changed it, the default machine, the machines the user turned on, and the
// writer of one tool preset row. None opens a transaction of its own except
// save_library_preset, which writes inside a savepoint.

#include <optional>
#include <string>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::library {

using lib_base::Uuid;
using persistence::Database;

// Entity types as library_metadata stores them: "tool", "preset", "machine",
// "material".
[[nodiscard]] CamResult<std::optional<std::string>> library_item_origin(
    Database& db, std::string_view entity_type, const Uuid& id);
// After a save of a user edit: an entity without a record becomes the user's
// own; a default one is marked modified; any other stays as it is.
[[nodiscard]] CamResult<void> mark_library_item_modified(Database& db, std::string_view entity_type,
                                                         const Uuid& id);
[[nodiscard]] CamResult<void> delete_library_metadata(Database& db, std::string_view entity_type,
                                                      const Uuid& id);

// The default machine; none when unset or not an id.
[[nodiscard]] CamResult<std::optional<Uuid>> get_default_machine(Database& db);
// Only an enabled machine can be the default ("the default machine must be
// enabled"); none clears it.
[[nodiscard]] CamResult<void> set_default_machine(Database& db, const std::optional<Uuid>& id);

[[nodiscard]] CamResult<bool> machine_is_enabled(Database& db, const Uuid& machine_id);
// Turning off the default machine also clears the default.
[[nodiscard]] CamResult<void> set_machine_enabled(Database& db, const Uuid& machine_id, bool on);

// Writes the preset's row whole (replacing one with its id) and marks it
// modified. A preset missing a required value is refused with "Cannot save
// preset '<name>': " and the missing values, and nothing is written. The
// row and its record are written together or not at all.
[[nodiscard]] CamResult<void> save_library_preset(Database& db, const tool::ToolPreset& preset);

}  // namespace rid_uri::library
