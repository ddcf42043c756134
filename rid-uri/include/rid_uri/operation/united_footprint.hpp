#pragma once
// The footprint of a node that stands for many items, built as one union:
// the region a selector's matches cover, or what a group's operations
// cover, for a top-down preview that must answer in time.

#include <functional>
#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {

// Asked before each item of a long computation; false stops it, which then
// fails with CamError::cancelled().
using KeepGoing = std::function<bool()>;

// The node's footprint as its items make it up: a group's enabled children
// (groups within it walked down), an operation's copies one per selector
// match, any other node's own footprint. The items' rings are united in one
// sweep, not one item after another (the footprint of 12,000 matched paths
// costs one union); a single item's footprint is given as it is.
// `keep_going`, when set, is asked before each item.
[[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> united_footprint(
    const OperationNode& node, const KeepGoing& keep_going = {});

}  // namespace rid_uri::operation
