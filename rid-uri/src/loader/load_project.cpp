/*
 * Rebuilds a project from the database in dependency order: the machine first, then the project
 * row that takes it over, then the steps that fill the project in place. The first error ends the
 * load and is returned, so no partly filled project reaches the caller.
 */
#include "rid_uri/loader/load_project.hpp"

#include <utility>

#include "rid_uri/loader/operation_group_tree.hpp"
#include "rid_uri/project/project_load.hpp"
#include "rid_uri/project/project_load_operations.hpp"
#include "rid_uri/project/project_load_parts.hpp"

namespace rid_uri::loader {

CamResult<std::shared_ptr<project::Project>> load_project(persistence::Database& db,
                                                          const persistence::UuidMap& map) {
    auto machine = project::load_project_machine(db, map);
    if (!machine) {
        return std::unexpected(std::move(machine.error()));
    }
    auto made = project::load_project_row(db, std::move(*machine));
    if (!made) {
        return made;
    }
    project::Project& project = **made;
    using Step =
        CamResult<void> (*)(persistence::Database&, const persistence::UuidMap&, project::Project&);
    for (const Step step :
         {Step{project::load_project_tools}, Step{project::load_project_tool_presets},
          Step{project::load_project_parts}, Step{project::load_operations},
          Step{project::load_waste_areas}, Step{project::load_keep_outs}}) {
        if (auto done = step(db, map, project); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    // Runs after the operations are loaded, since it sorts the root group's children by the faces
    // they cut; a one-sided project is left as it is.
    load_operation_group_tree(project);
    return made;
}

}  // namespace rid_uri::loader
