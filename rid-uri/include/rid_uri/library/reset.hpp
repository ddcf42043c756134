#pragma once
// Resetting a shipped library item to its default values, taken from a
// private, freshly seeded library in memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::library {

using lib_base::Uuid;
using persistence::Database;
using persistence::SqlValue;

// The values of the named columns of the row with the id, in the order
// given; nothing when there is no such row. Table and column names come from
// the program, never from outside.
[[nodiscard]] CamResult<std::optional<std::vector<SqlValue>>> read_library_row_values(
    Database& db, std::string_view table, const std::vector<std::string>& columns,
    std::string_view id);

// "name = ?1", "diameter = ?2", ... for the columns in order.
std::vector<std::string> sql_assignments(const std::vector<std::string>& columns);

// Makes the destination's rows of one tool in a link table (keyed by tool_id
// and `column`) equal to the source's.
[[nodiscard]] CamResult<void> copy_tool_links(Database& destination, Database& source,
                                              std::string_view table, std::string_view column,
                                              std::string_view tool_id);

// The first column of every row as text; a row whose value is no text ends
// the collection with an error.
[[nodiscard]] CamResult<std::vector<std::string>> first_column_texts(persistence::Statement& stmt);

// Gives a shipped item ("tool", "machine", "material" or "preset") back its
// shipped values, a tool its shipped origin ids and machine links too, and
// clears its modified mark. An item the shipped data no longer holds keeps its
// values. Refused for an item that was not shipped.
[[nodiscard]] CamResult<void> reset_library_item(Database& db, std::string_view entity_type,
                                                 const Uuid& id);

}  // namespace rid_uri::library
