#pragma once
// Writing one tool of any kind into the library: its row (the columns of its
// kind only, as an insert-or-update), its origin and machine links, its
// presets and its origin record.

#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::library {

// Everything or nothing: the save runs in a savepoint, so it nests inside a
// caller's transaction and a failing preset leaves no half-saved tool.
[[nodiscard]] CamResult<void> save_library_tool(persistence::Database& db, const tool::Tool& tool);

// Makes a tool's rows in one link table ("tool_origin_id" with "origin_id",
// "tool_machine" with "machine_id") exactly the given ids.
[[nodiscard]] CamResult<void> replace_tool_links(persistence::Database& db, std::string_view table,
                                                 std::string_view column, std::string_view tool_id,
                                                 const std::vector<lib_base::Uuid>& ids);

}  // namespace rid_uri::library
