#pragma once
// Small projects for the tree tests, built from the client's records.

#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::tree_fixture {

namespace records = velloran_client::records;
using tree::state::TreeSnapshot;

inline records::PathDto path(std::string id, std::optional<std::string> name = std::nullopt,
                             bool modified = false) {
    records::PathDto p;
    p.id = std::move(id);
    p.name = std::move(name);
    if (modified)
        p.modifier = records::PathModifierDto{};
    return p;
}

inline records::PathGroupDto path_group(std::string id, std::string name,
                                        std::vector<std::string> path_ids,
                                        std::vector<records::PathGroupDto> children = {}) {
    return records::PathGroupDto{std::move(id), std::move(name), std::move(path_ids),
                                 std::move(children)};
}

inline records::PartStateDto part(std::string id, std::string name,
                                  std::vector<records::PathDto> paths,
                                  std::vector<records::PathGroupDto> groups = {}) {
    records::PartStateDto state;
    state.part.id = std::move(id);
    state.part.name = std::move(name);
    for (const auto& p : paths)
        state.part.path_ids.push_back(p.id);
    state.part.path_groups = std::move(groups);
    state.paths = std::move(paths);
    return state;
}

inline records::OperationDto operation(std::string id, std::string type, std::string name,
                                       std::optional<std::string> parent = std::nullopt,
                                       bool enabled = true) {
    records::OperationDto op;
    op.id = std::move(id);
    op.type = std::move(type);
    op.name = std::move(name);
    op.enabled = enabled;
    op.effective_enabled = enabled;
    op.parent_group_id = std::move(parent);
    return op;
}

inline records::GroupDto group(std::string id, std::optional<std::string> side = std::nullopt) {
    records::GroupDto g;
    g.id = std::move(id);
    g.type = "group";
    g.side = std::move(side);
    return g;
}

inline records::ToolDto tool(std::string id, records::JsonValue properties) {
    records::ToolDto t;
    t.id = std::move(id);
    t.properties = std::move(properties);
    return t;
}

// Two parts (the first with a path group holding a nested group), a group
// "Roughing" holding a pocket, a top-level contour and one tool.
inline TreeSnapshot two_part_project() {
    TreeSnapshot s;
    s.parts.push_back(
        part("partA", "Lid", {path("a1", "Outline"), path("a2"), path("a3"), path("a4", "Hole")},
             {path_group("gA", "Holes", {"a2"}, {path_group("gA2", "Inner", {"a3"})})}));
    s.parts.push_back(part("partB", "Base", {path("b1", "Rim"), path("b2", "Slot")}));
    s.operations = {operation("grp", "group", "Roughing"),
                    operation("op1", "pocket", "Pocket 1", "grp"),
                    operation("op2", "contour", "Contour 1")};
    s.groups = {group("grp")};
    s.tools = {tool("t1", {{"name", "Flat"}, {"diameter", 6.35}})};
    return s;
}

}  // namespace velloran_ui_app::tree_fixture
