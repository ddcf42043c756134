#pragma once
// The value a node machines with for each common setting: its own, else its
// own preset's, else per ancestor group that group's settings before that
// group's preset, else the default. The resolvers themselves are members of
// OperationCore (operations) and OperationGroup (what a group hands down);
// this header holds the resolved value of a property key.

#include <string_view>

#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation {

class OperationNode;

// The resolved value of a common key (or of a kind's own key, through its
// settings); "startDepth" and "entriesInWaste" are never inherited (0.0 and
// true when unset); unknown keys and "entryStrategy" answer none.
property::OptionalValue resolved_common_property(const OperationNode& node, std::string_view key);

}  // namespace rid_uri::operation
