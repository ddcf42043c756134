/*
 * Finds which tool class a tree of operations works with by following each operation to its preset
 * and on to its tool, and taking the first that resolves. It also hands out a tool lookup that
 * does not keep the project alive.
 */
#include "rid_uri/project/machine_kind.hpp"

#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::project {

std::optional<tool::ToolClass> node_machine_kind(const Project& project,
                                                 const operation::OperationNode& node) {
    // A group answers only through its children, depth first and in order; a preset on the group
    // itself is not asked for here.
    if (const operation::OperationGroup* group = node.as_group()) {
        for (const operation::SharedNode& child : group->children()) {
            if (const auto kind = node_machine_kind(project, *child)) {
                return kind;
            }
        }
        return std::nullopt;
    }
    const std::optional<Uuid> preset_id = node.effective_tool_preset_id();
    if (!preset_id) {
        return std::nullopt;
    }
    const tool::SharedToolPreset preset = project.find_tool_preset(*preset_id);
    // A broken link gives no answer rather than an error, so the search goes on with the next
    // node.
    if (!preset || !preset->tool_id()) {
        return std::nullopt;
    }
    if (const tool::SharedTool found = project.find_tool(*preset->tool_id())) {
        return found->tool_class();
    }
    return std::nullopt;
}

tool::ToolClass default_machine_kind(const Project& project,
                                     const std::vector<operation::SharedNode>& root_nodes) {
    for (const operation::SharedNode& node : root_nodes) {
        if (const auto kind = node_machine_kind(project, *node)) {
            return *kind;
        }
    }
    return tool::ToolClass::Spindle;
}

generation::ToolResolver resolve_tool_by_id(const std::shared_ptr<Project>& project) {
    // Held weakly, so a stored resolver does not prolong the project's life. Once the project is
    // gone, every id resolves to null.
    return [weak = std::weak_ptr<Project>(project)](const Uuid& id) -> tool::SharedTool {
        const std::shared_ptr<Project> alive = weak.lock();
        return alive ? alive->find_tool(id) : nullptr;
    };
}

}  // namespace rid_uri::project
