#pragma once
// Rows of the project tree as the tree tests write them by hand.

#include <cstdint>
#include <string>
#include <utility>

#include "velloran_qt/tree_row.hpp"

namespace velloran_qt::testing {

inline TreeRow row(uint32_t depth, std::string label, bool has_children = false,
                   bool expanded = false) {
    TreeRow r;
    r.depth = depth;
    r.label = std::move(label);
    r.has_children = has_children;
    r.expanded = expanded;
    return r;
}

// The row with a check box, ticked or not.
inline TreeRow checkable(TreeRow r, bool checked) {
    r.checkable = true;
    r.checked = checked;
    return r;
}

}  // namespace velloran_qt::testing
