#pragma once
// The project tree's vocabulary, model and state. The model is rebuilt whole
// from a snapshot of the project on every refresh, never edited in place;
// nodes are addressed across rebuilds by their keys, which carry ids, never
// names, so that expansion and selection survive renames.
//
// Concurrency: build_tree_model reads `hidden_ids` through its own lock, one
// short copy per lookup; the caller holds the tree lock around it (lock
// order: tree lock, then any observable's lock).

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"

namespace velloran_ui_app::tree::state {

namespace records = velloran_client::records;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::tree::state";

enum class TreeSection : uint8_t { Parts = 0, Operations = 1, Tools = 2 };

// Which kind of node a key names; the order is the order of keys.
enum class NodeKind : uint8_t {
    Project = 0,
    Section = 1,
    Part = 2,
    PathGroup = 3,
    Path = 4,
    // A machining operation, or a group operation without a group record.
    Operation = 5,
    // An operation group whose group record exists.
    Group = 6,
    Tool = 7,
};

// Names a node across rebuilds. `id` is the part id of Part, PathGroup and
// Path keys and the one id of Operation, Group and Tool keys; `second` is
// the path-group or path id. Unused fields stay empty, so the member-wise
// order is the order by kind, section, then the ids byte-wise.
struct TreeNodeKey {
    NodeKind kind = NodeKind::Project;
    TreeSection section = TreeSection::Parts;
    std::string id;
    std::string second;

    static TreeNodeKey project() { return {}; }
    static TreeNodeKey of_section(TreeSection section) {
        return {NodeKind::Section, section, {}, {}};
    }
    static TreeNodeKey part(std::string part_id) {
        return {NodeKind::Part, {}, std::move(part_id), {}};
    }
    static TreeNodeKey path_group(std::string part_id, std::string group_id) {
        return {NodeKind::PathGroup, {}, std::move(part_id), std::move(group_id)};
    }
    static TreeNodeKey path(std::string part_id, std::string path_id) {
        return {NodeKind::Path, {}, std::move(part_id), std::move(path_id)};
    }
    static TreeNodeKey operation(std::string id) {
        return {NodeKind::Operation, {}, std::move(id), {}};
    }
    static TreeNodeKey group(std::string id) { return {NodeKind::Group, {}, std::move(id), {}}; }
    static TreeNodeKey tool(std::string id) { return {NodeKind::Tool, {}, std::move(id), {}}; }

    friend auto operator<=>(const TreeNodeKey&, const TreeNodeKey&) = default;
    friend bool operator==(const TreeNodeKey&, const TreeNodeKey&) = default;
};

enum class CheckState : uint8_t { Unchecked = 0, Checked = 1, None = 2 };

enum class Expansion : uint8_t { Leaf = 0, Expanded = 1, Collapsed = 2 };

// One node of the model; owns its subtree.
struct TreeNode {
    std::string label;
    std::vector<TreeNode> children;
    TreeNodeKey key;
    // An icon name; empty: no icon.
    std::string_view icon;
    // Drawn in the disabled colour.
    bool dimmed = false;
    CheckState check = CheckState::None;
    friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// One visible row, in pre-order over the expanded nodes.
struct TreeRow {
    std::string label;
    TreeNodeKey key;
    std::string_view icon;
    uint64_t depth = 0;
    bool dimmed = false;
    bool selected = false;
    Expansion expansion = Expansion::Leaf;
    CheckState check = CheckState::None;
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

// The project as the tree reads it.
struct TreeSnapshot {
    // Each part with its paths.
    std::vector<records::PartStateDto> parts;
    // Groups included (type "group"), in the server's order.
    std::vector<records::OperationDto> operations;
    std::vector<records::GroupDto> groups;
    // The distinct tools the operations use, in order of first use.
    std::vector<records::ToolDto> tools;
    std::set<std::string> waste_path_ids;
};

// The ids the user switched off in the tree: shared with the canvas.
using HiddenIds = lib_ui_kit::Observable<std::set<std::string>>;

// Everything the tree keeps between refreshes, under the tree lock.
struct TreeState {
    TreeNode model;
    // Path ids in pre-order over the model, collapsed branches included.
    std::vector<std::string> tree_order_paths;
    std::string selection_fingerprint;
    std::optional<TreeSnapshot> snapshot;
    std::optional<std::string> path_anchor;
    std::optional<std::string> operation_anchor;
    std::optional<std::string> drag_source;
    std::optional<TreeNodeKey> focused_node;
    std::optional<TreeNodeKey> last_clicked_node;
    // Consumed by the next composition.
    std::optional<TreeNodeKey> reveal_key;
    // Every node but the root to its parent.
    std::map<TreeNodeKey, TreeNodeKey> parent_map;
    // Expansion overrides of the default.
    std::map<TreeNodeKey, bool> expanded;
    uint64_t reveal_serial = 0;
    // Set while a click from the tree is applied, so it does not scroll.
    bool tree_click = false;

    // The "No Project" model and everything else empty.
    static TreeState create(const HiddenIds& hidden_ids);
};

TreeNode build_tree_model(const std::optional<TreeSnapshot>& snapshot, const HiddenIds& hidden_ids);

// The name of the first "group" record with that id (possibly empty), else
// the id itself.
std::string group_label(const std::vector<records::OperationDto>& operations,
                        std::string_view group_id);
// The ids of the direct children of the group, groups included, in order.
std::vector<std::string> group_child_ids(const std::vector<records::OperationDto>& operations,
                                         std::string_view group_id);
// The group's paths then its descendants', depth-first, each id once.
std::vector<std::string> collect_group_paths(const records::PathGroupDto& group);

struct TreeIndex {
    std::map<TreeNodeKey, TreeNodeKey> parent_map;
    std::vector<std::string> tree_order_paths;
};
TreeIndex index_tree_model(const TreeNode& root);

}  // namespace velloran_ui_app::tree::state
