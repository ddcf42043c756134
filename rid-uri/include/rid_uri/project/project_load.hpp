#pragma once
// The first steps of loading a project file into a new project: the machine
// row (or the default machine), the project row with its settings, the tools
// with their origin ids, and the tool presets, every tool and preset adopted
// by the project. Each step only reads (SELECT) and runs on the caller's
// connection; ids go through the file's uuid map.
//
// A failure names the table and row it met ("... [tool row 7]", the stored
// id, or the row number when the id is unusable); the partly built project is
// released with it.

#include <memory>
#include <optional>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::project {

// "No project row found".
CamError no_project_row_error();

// The machine of a file whose machine table is empty: "Default" with the
// placeholder values of a new project's machine.
Machine default_project_machine();

// The first machine row (further rows are ignored); an id that does not map
// gives a fresh one.
[[nodiscard]] CamResult<Machine> load_project_machine(persistence::Database& db,
                                                      const persistence::UuidMap& map);

// None when "opt_collinear_tolerance" is NULL; otherwise every optimisation
// column, NULL read as 0 or false.
[[nodiscard]] CamResult<std::optional<OptimizationConfig>> read_project_optimization_columns(
    const persistence::RowReader& row);
// Notes, skim lifts, Z datum, XY zero, work offsets, machine positions,
// two-sided settings and fixtures, each applied through its setter.
[[nodiscard]] CamResult<void> read_project_setup_columns(const persistence::RowReader& row,
                                                         Project& project);

// The project from the first project row and the machine.
[[nodiscard]] CamResult<std::shared_ptr<Project>> load_project_row(persistence::Database& db,
                                                                   Machine machine);

// Every tool row with its origin ids, then each adopted by the project.
[[nodiscard]] CamResult<void> load_project_tools(persistence::Database& db,
                                                 const persistence::UuidMap& map, Project& project);

// Every preset row adopted by the project, then each preset whose tool the
// project holds has its feed and chip load completed from each other.
[[nodiscard]] CamResult<void> load_project_tool_presets(persistence::Database& db,
                                                        const persistence::UuidMap& map,
                                                        Project& project);

}  // namespace rid_uri::project
