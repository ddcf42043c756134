/*
 * Gives an operation its links to paths, which the core keeps as ids and not as pointers. Setters
 * write an id to the core, and getters search the project's parts for it again on each call. A
 * path that the project no longer holds therefore comes back as null or is left out of a list,
 * without an error.
 */
#include "rid_uri/operation/operation_node.hpp"

#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

path::PathPtr ProjectLink::find_path(const Uuid& path_id) const {
    for (const part::SharedPart& part : parts()) {
        if (auto found = part->path(path_id)) {
            return found;
        }
    }
    return nullptr;
}

path::PathPtr find_path(const ProjectLink& project, const Uuid& id) {
    return project.find_path(id);
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> OperationNode::plan_additional() const {
    return std::vector<toolpath::plan::CuttingGroup>{};
}

void OperationNode::add_island(const path::Path& island) {
    core().add_island(island.id());
}

void OperationNode::remove_island(const path::Path& island) {
    core().remove_island(island.id());
}

void OperationNode::clear_islands() {
    core().set_island_ids({});
}

std::string OperationNode::display_name() const {
    std::string n = name();
    return n.empty() ? std::string("Operation") : n;
}

path::PathPtr OperationNode::edge() const {
    const auto id = core().edge_id();
    if (!id) {
        return nullptr;
    }
    const auto link = project();
    return link ? find_path(*link, *id) : nullptr;
}

void OperationNode::set_edge(const path::Path* edge) {
    core().set_edge_id(edge != nullptr ? std::optional<Uuid>(edge->id()) : std::nullopt);
}

// Ids that no part can resolve are skipped, so the result may be shorter than the core's id list.
// The islands found keep the order of that list.
std::vector<path::PathPtr> OperationNode::islands() const {
    std::vector<path::PathPtr> found;
    const auto link = project();
    if (!link) {
        return found;
    }
    for (const Uuid& id : core().island_ids()) {
        if (auto island = find_path(*link, id)) {
            found.push_back(std::move(island));
        }
    }
    return found;
}

}  // namespace rid_uri::operation
