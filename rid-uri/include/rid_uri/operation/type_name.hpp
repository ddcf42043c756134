#pragma once
// The type text of an operation's kind as project files and the server's
// records carry it ("contour", "pocket", "facing", ...). A kind registers
// how its nodes are named when it is defined (the pocket's text follows its
// mode, so the namer sees the node); a node of a kind that registered
// nothing, and every group, has no type text.

#include <optional>
#include <string_view>
#include <typeindex>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {

// Gives a static text (or none) for a node of the kind it was registered for.
using OperationTypeNamer = std::optional<std::string_view> (*)(const OperationNode& node);

// Registers the namer of one concrete kind (`typeid` of the node class),
// replacing an earlier one. Safe to call from any thread.
void register_operation_type_name(std::type_index kind, OperationTypeNamer namer);

// The node's type text through the namer of its concrete kind; none when its
// kind registered none.
std::optional<std::string_view> operation_type_name(const OperationNode& node);

// Registers the type text of kind K (to_string(K)) for nodes of class Kind;
// answers true so that a kind can do it while its file is initialised.
template <typename Kind, OperationKind K>
bool register_kind_type_name() {
    register_operation_type_name(
        typeid(Kind),
        [](const OperationNode&) -> std::optional<std::string_view> { return to_string(K); });
    return true;
}

}  // namespace rid_uri::operation
