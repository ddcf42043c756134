#pragma once
// Loading a whole project from a project file: the machine and project rows,
// tools and presets, parts with their paths and path groups, the operations,
// waste areas and keep-outs, then the operation group tree, each table read
// in that order by its own loader. The connection must be at the current
// schema and the uuid map read from the same file state. The project is not
// bound to its file here: the opening caller binds it.

#include <memory>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::loader {

// Only reads. The first failure ends the load (its message names the table
// and row it met) and releases the partly built project.
[[nodiscard]] CamResult<std::shared_ptr<project::Project>> load_project(
    persistence::Database& db, const persistence::UuidMap& map);

}  // namespace rid_uri::loader
