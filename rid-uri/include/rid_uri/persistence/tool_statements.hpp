#pragma once
// The statement texts of stored tool rows, shared by the project file and the
// library: an insert-or-update that leaves the columns it does not list as
// they are, and the stored kind word of each spindle kind.

#include <string>
#include <string_view>

#include "rid_uri/error.hpp"

namespace rid_uri::persistence {

// "INSERT INTO tool (<columns>) VALUES (<values>) ON CONFLICT(id) DO UPDATE
// SET c = excluded.c, ..." for every listed column but id, in list order.
std::string tool_upsert_statement(std::string_view columns, std::string_view values);

// "FlatEndmill" gives "flat_endmill", ... "TwistDrill" "drill"; any other
// name fails with "No discriminator registered for tool: " and the name.
[[nodiscard]] CamResult<std::string> tool_type_discriminator(std::string_view kind_name);

}  // namespace rid_uri::persistence
