#pragma once
// An operation tree as text: "Name [child, child]" down the groups.

#include <string>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::test_support {

inline std::string tree_text(const operation::OperationNode& node) {
    std::string text = node.name();
    const operation::OperationGroup* group = node.as_group();
    if (group == nullptr) {
        return text;
    }
    text += " [";
    bool first = true;
    for (const auto& child : group->children()) {
        text += first ? "" : ", ";
        text += tree_text(*child);
        first = false;
    }
    return text + "]";
}

}  // namespace rid_uri::test_support
