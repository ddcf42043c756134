#pragma once
// The rows the project tree widget draws, as the logic sends them through
// set_tree: one record per visible row, in display order, with its depth
// instead of a parent link. The widget keeps the list until the next one so
// that a press can read a row's flags. Plain data; no Qt.

#include <cstdint>
#include <string>
#include <vector>

namespace velloran_qt {

// Which context menu a row offers.
enum class TreeMenuKind : uint8_t {
    None = 0,
    Operation = 1,
    Group = 2,
    Part = 3,
    Path = 4,
    // Only "New Group...".
    NewGroup = 5,
};

// A group an operation can be moved to: `id` comes back as the menu
// command's argument, `name` is the entry's text.
struct MoveTarget {
    std::string id{};
    std::string name{};
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

struct TreeRow {
    // 0 = top level; a row's parent is the nearest earlier row one level up.
    uint32_t depth = 0;
    std::string label{};
    // Set for a collapsed node too, which has no child rows.
    bool has_children = false;
    bool expanded = false;
    bool checkable = false;
    // Meaningful only when `checkable`.
    bool checked = false;
    // Drawn in the palette's disabled colours.
    bool dimmed = false;
    bool selected = false;
    TreeMenuKind menu = TreeMenuKind::None;
    // An icon name under ":/icons/"; empty: no icon.
    std::string icon{};
    // Operation rows: enables "Remove from Group".
    bool in_group = false;
    // Path rows: enables "Unmark Waste".
    bool waste = false;
    // Operation rows: the "Move to Group" entries, in menu order.
    std::vector<MoveTarget> groups{};
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

}  // namespace velloran_qt
