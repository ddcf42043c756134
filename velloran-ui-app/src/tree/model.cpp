#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::tree::state {

namespace {

bool is_hidden(const HiddenIds& hidden_ids, const std::string& id) {
    return hidden_ids.get().contains(id);
}

std::string_view operation_icon(std::string_view type) {
    static constexpr std::pair<std::string_view, std::string_view> kIcons[] = {
        {"pocket", "pocket"},
        {"facing", "face"},
        {"clear_outside", "face"},
        {"contour", "contour"},
        {"vcarve", "vcarve"},
        {"chamfer", "chamfer"},
        {"engrave", "engrave"},
        {"bore", "bore"},
        {"drill", "drill"},
        {"laser_contour", "laser-contour"},
        {"laser_engrave", "laser-engrave"},
        {"laser_fill", "laser-fill"},
        {"laser_raster", "laser-raster"},
        {"laser_halftone", "laser-raster"},
        {"laser_stippling", "laser-raster"},
        {"surface_finish", "surface-finish"},
        {"surface_roughing", "surface-roughing"},
        {"group", "group"},
    };
    for (const auto& [name, icon] : kIcons)
        if (name == type)
            return icon;
    return {};
}

// ---- parts ---------------------------------------------------------------

struct PathItem {
    const records::PathDto* path;
};
struct GroupItem;
using PartItem = std::variant<PathItem, GroupItem>;
struct GroupItem {
    const records::PathGroupDto* group;
    std::vector<PartItem> contents;
};

using PathIndex = std::unordered_map<std::string_view, const records::PathDto*>;

void note_group_ids(const records::PathGroupDto& group, std::unordered_set<std::string>& grouped) {
    for (const std::string& id : group.path_ids)
        grouped.insert(id);
    for (const records::PathGroupDto& child : group.children)
        note_group_ids(child, grouped);
}

GroupItem build_part_items(const records::PathGroupDto& group, const PathIndex& paths) {
    GroupItem item{&group, {}};
    for (const std::string& id : group.path_ids) {
        const auto found = paths.find(id);
        if (found != paths.end())
            item.contents.emplace_back(PathItem{found->second});
    }
    for (const records::PathGroupDto& child : group.children)
        item.contents.emplace_back(build_part_items(child, paths));
    return item;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// By name as people read it: a run of digits compares as the number it
// spells ("DRILL 2" before "DRILL 10"), letters without regard to ASCII
// case.
bool reads_before(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = i;
            while (a_end < a.size() && is_digit(a[a_end]))
                ++a_end;
            size_t b_end = j;
            while (b_end < b.size() && is_digit(b[b_end]))
                ++b_end;
            while (i + 1 < a_end && a[i] == '0')
                ++i;
            while (j + 1 < b_end && b[j] == '0')
                ++j;
            if (a_end - i != b_end - j)
                return a_end - i < b_end - j;
            if (const int c = a.substr(i, a_end - i).compare(b.substr(j, b_end - j)); c != 0)
                return c < 0;
            i = a_end;
            j = b_end;
            continue;
        }
        const char x = ascii_lower(a[i]);
        const char y = ascii_lower(b[j]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// The paths among a node's children in name order, each run of them in
// place between the groups; equal names keep the drawing's order.
void order_paths_by_name(std::vector<TreeNode>& children) {
    auto run = children.begin();
    while (run != children.end()) {
        if (run->key.kind != NodeKind::Path) {
            ++run;
            continue;
        }
        auto end = run;
        while (end != children.end() && end->key.kind == NodeKind::Path)
            ++end;
        std::stable_sort(run, end, [](const TreeNode& a, const TreeNode& b) {
            return reads_before(a.label, b.label);
        });
        run = end;
    }
}

TreeNode item_to_node(const std::string& part_id, const PartItem& item, size_t position,
                      const std::set<std::string>& waste) {
    if (const auto* path_item = std::get_if<PathItem>(&item)) {
        const records::PathDto& path = *path_item->path;
        std::string label = properties::path_display_name(path, position);
        std::string marks;
        if (path.modifier)
            marks = "modified";
        if (waste.contains(path.id))
            marks += marks.empty() ? "waste" : ", waste";
        if (!marks.empty())
            label = fmt::format("{} ({})", label, marks);
        return TreeNode{std::move(label), {}, TreeNodeKey::path(part_id, path.id), {}, false,
                        CheckState::None};
    }
    const auto& group_item = std::get<GroupItem>(item);
    const records::PathGroupDto& group = *group_item.group;
    TreeNode node{fmt::format("{} ({} paths)", group.name, collect_group_paths(group).size()),
                  {},
                  TreeNodeKey::path_group(part_id, group.id),
                  {},
                  false,
                  CheckState::None};
    node.children.reserve(group_item.contents.size());
    for (size_t i = 0; i < group_item.contents.size(); ++i)
        node.children.push_back(item_to_node(part_id, group_item.contents[i], i, waste));
    order_paths_by_name(node.children);
    return node;
}

TreeNode part_node(const records::PartStateDto& state, const std::set<std::string>& waste,
                   const HiddenIds& hidden_ids) {
    const records::PartDto& part = state.part;
    PathIndex paths;
    paths.reserve(state.paths.size());
    for (const records::PathDto& path : state.paths)
        paths.emplace(path.id, &path);

    std::vector<PartItem> items;
    std::unordered_set<std::string> grouped;
    for (const records::PathGroupDto& group : part.path_groups) {
        note_group_ids(group, grouped);
        items.emplace_back(build_part_items(group, paths));
    }
    for (const records::PathDto& path : state.paths)
        if (!grouped.contains(path.id))
            items.emplace_back(PathItem{&path});

    TreeNode node{fmt::format("{} ({} paths)", part.name, part.path_ids.size()),
                  {},
                  TreeNodeKey::part(part.id),
                  {},
                  false,
                  is_hidden(hidden_ids, part.id) ? CheckState::Unchecked : CheckState::Checked};
    node.children.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        node.children.push_back(item_to_node(part.id, items[i], i, waste));
    order_paths_by_name(node.children);
    return node;
}

// ---- operations ----------------------------------------------------------

TreeNode operation_node(const records::OperationDto& op, const TreeSnapshot& snapshot,
                        const std::unordered_set<std::string_view>& group_ids,
                        const HiddenIds& hidden_ids) {
    const bool dimmed = !op.effective_enabled;
    if (op.type == "group") {
        return TreeNode{
            fmt::format("{} ({})", group_label(snapshot.operations, op.id),
                        group_child_ids(snapshot.operations, op.id).size()),
            {},
            group_ids.contains(op.id) ? TreeNodeKey::group(op.id) : TreeNodeKey::operation(op.id),
            operation_icon("group"),
            dimmed,
            op.enabled ? CheckState::Checked : CheckState::Unchecked};
    }
    std::string label = op.matched_paths
                            ? fmt::format("{} ({} paths)", op.name, op.matched_paths->size())
                            : op.name;
    const bool checked = op.enabled && !is_hidden(hidden_ids, op.id);
    return TreeNode{
        std::move(label),        {},     TreeNodeKey::operation(op.id),
        operation_icon(op.type), dimmed, checked ? CheckState::Checked : CheckState::Unchecked};
}

// Nests the operations list by parent group: an entry goes under the nearest
// earlier entry with its parent's id; one whose parent comes later, or not
// at all, stays at the top.
std::vector<TreeNode> operation_nodes(const TreeSnapshot& snapshot, const HiddenIds& hidden_ids) {
    const auto& operations = snapshot.operations;
    std::unordered_set<std::string_view> group_ids;
    for (const records::GroupDto& group : snapshot.groups)
        group_ids.insert(group.id);

    std::vector<std::optional<TreeNode>> entries;
    std::vector<std::optional<size_t>> parent(operations.size());
    std::unordered_map<std::string_view, size_t> earlier;
    entries.reserve(operations.size());
    for (size_t i = 0; i < operations.size(); ++i) {
        const records::OperationDto& op = operations[i];
        entries.emplace_back(operation_node(op, snapshot, group_ids, hidden_ids));
        if (op.parent_group_id) {
            const auto found = earlier.find(*op.parent_group_id);
            if (found != earlier.end())
                parent[i] = found->second;
        }
        // The first entry of an id is the one its children nest under.
        earlier.emplace(op.id, i);
    }
    // From the last entry back: each child is moved to the front of its
    // parent's children, which keeps children in list order and carries
    // whole subtrees, since a parent always lies before its children.
    for (size_t i = entries.size(); i-- > 0;) {
        if (!parent[i])
            continue;
        auto& children = entries[*parent[i]]->children;
        children.insert(children.begin(), std::move(*entries[i]));
        entries[i].reset();
    }
    std::vector<TreeNode> top;
    for (auto& entry : entries)
        if (entry)
            top.push_back(std::move(*entry));
    return top;
}

// ---- tools ---------------------------------------------------------------

// Three decimals, then trailing zeros and a trailing point dropped.
std::string diameter_text(double diameter) {
    std::string text = lib_base::format_fixed_half_up(diameter, 3);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

TreeNode tool_node(const records::ToolDto& tool) {
    std::string name;
    std::optional<double> diameter;
    if (tool.properties.is_object()) {
        const auto name_it = tool.properties.find("name");
        if (name_it != tool.properties.end() && name_it->is_string())
            name = name_it->get<std::string>();
        const auto diameter_it = tool.properties.find("diameter");
        if (diameter_it != tool.properties.end() && diameter_it->is_number())
            diameter = diameter_it->get<double>();
    }
    std::string label =
        diameter ? fmt::format("{} ({} mm)", name, diameter_text(*diameter)) : std::move(name);
    return TreeNode{std::move(label), {}, TreeNodeKey::tool(tool.id), {}, false, CheckState::None};
}

TreeNode section(std::string label, TreeSection which, std::vector<TreeNode> children) {
    return TreeNode{
        std::move(label), std::move(children), TreeNodeKey::of_section(which), {}, false,
        CheckState::None};
}

void index_node(const TreeNode& node, TreeIndex& index) {
    if (node.key.kind == NodeKind::Path)
        index.tree_order_paths.push_back(node.key.second);
    for (const TreeNode& child : node.children) {
        index.parent_map.insert_or_assign(child.key, node.key);
        index_node(child, index);
    }
}

}  // namespace

std::string group_label(const std::vector<records::OperationDto>& operations,
                        std::string_view group_id) {
    for (const records::OperationDto& op : operations)
        if (op.type == "group" && op.id == group_id)
            return op.name;
    return std::string(group_id);
}

std::vector<std::string> group_child_ids(const std::vector<records::OperationDto>& operations,
                                         std::string_view group_id) {
    std::vector<std::string> ids;
    for (const records::OperationDto& op : operations)
        if (op.parent_group_id && *op.parent_group_id == group_id)
            ids.push_back(op.id);
    return ids;
}

std::vector<std::string> collect_group_paths(const records::PathGroupDto& group) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    const auto walk = [&](const auto& self, const records::PathGroupDto& g) -> void {
        for (const std::string& id : g.path_ids)
            if (seen.insert(id).second)
                ids.push_back(id);
        for (const records::PathGroupDto& child : g.children)
            self(self, child);
    };
    walk(walk, group);
    return ids;
}

TreeNode build_tree_model(const std::optional<TreeSnapshot>& snapshot,
                          const HiddenIds& hidden_ids) {
    if (!snapshot)
        return TreeNode{"No Project", {}, TreeNodeKey::project(), {}, false, CheckState::None};

    std::vector<TreeNode> parts;
    parts.reserve(snapshot->parts.size());
    for (const records::PartStateDto& part : snapshot->parts)
        parts.push_back(part_node(part, snapshot->waste_path_ids, hidden_ids));
    std::vector<TreeNode> tools;
    tools.reserve(snapshot->tools.size());
    for (const records::ToolDto& tool : snapshot->tools)
        tools.push_back(tool_node(tool));

    TreeNode root{"Project", {}, TreeNodeKey::project(), {}, false, CheckState::None};
    root.children.push_back(section("Parts", TreeSection::Parts, std::move(parts)));
    root.children.push_back(
        section("Operations", TreeSection::Operations, operation_nodes(*snapshot, hidden_ids)));
    root.children.push_back(section("Tools", TreeSection::Tools, std::move(tools)));
    return root;
}

TreeIndex index_tree_model(const TreeNode& root) {
    TreeIndex index;
    index_node(root, index);
    return index;
}

TreeState TreeState::create(const HiddenIds& hidden_ids) {
    TreeState state;
    state.model = build_tree_model(std::nullopt, hidden_ids);
    return state;
}

}  // namespace velloran_ui_app::tree::state
