/*
 * Lists the tools that enabled operations use but that the machine's tool table holds in no
 * pocket, each with the names of those operations; laser tools are left out.
 */
#include "rid_uri/gcode/tool_pockets.hpp"

#include <algorithm>

#include "rid_uri/operation/aggregator.hpp"

namespace rid_uri::gcode {

std::vector<PocketlessTool> tools_in_no_pocket(const project::Project& project) {
    const project::SharedMachine machine = project.machine();
    // Without a machine or a tool table there is nothing to compare with, so no tool is reported.
    if (machine == nullptr || !machine->tool_table) {
        return {};
    }
    std::vector<operation::SharedNode> operations;
    operation::flatten_enabled_operations(project.root_group()->children(), operations);
    std::vector<PocketlessTool> out;
    for (const operation::SharedNode& node : operations) {
        const tool::SharedTool tool = node->core().tool();
        if (tool == nullptr || tool->tool_class() == tool::ToolClass::Laser ||
            machine->tool_table->pocket_of(*tool).has_value()) {
            continue;
        }
        // Matched by id, so tools that share a name stay apart.
        const lib_base::Uuid id = tool->id();
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const PocketlessTool& p) { return p.tool_id == id; });
        if (it == out.end()) {
            out.push_back(PocketlessTool{tool->name(), {node->name()}, id});
        } else {
            it->operation_names.push_back(node->name());
        }
    }
    return out;
}

}  // namespace rid_uri::gcode
