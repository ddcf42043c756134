#pragma once
// An operation with a path selector is not planned itself: it stands for
// one copy of itself per matched region, each an ordinary operation with an
// explicit edge and islands. The planner, the region query and the server
// expand it; the copies are never added to the project.

#include <memory>
#include <optional>
#include <vector>

#include "rid_uri/operation/operation.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/point3d.hpp"

namespace rid_uri::operation {

// One path a selector matched, with the part that holds it.
struct SelectorMatch {
    part::SharedPart part;
    path::PathPtr path;
};

// The paths the selector matches among `parts`: the parts in the order
// given, each part's paths in id order, those passing the path tests and the
// part-name patterns.
std::vector<SelectorMatch> selector_matches(const selector::PathSelector& rule,
                                            const std::vector<part::SharedPart>& parts);

// The paths the node's selector matches: the project's parts in order, each
// part's paths in id order, those passing the path tests and the part-name
// patterns. Empty without a selector or a project.
std::vector<path::PathPtr> selector_matched_paths(const OperationNode& node);

// One copy per region (kinds that work on regions: outlines with the
// outlines inside them as islands; other kinds: one per matched path), in
// region order. Each copy keeps the operation's name and project, gets a
// new id, no selector, the region's edge and islands; manual tabs go to the
// copy whose edge passes nearest each position. Empty when nothing matches.
std::vector<std::shared_ptr<Operation>> expand_selector_matches(const Operation& operation);

// The plan distance from the position to the nearest point of the node's
// edge path; none without an edge or when the path has no nearest point.
std::optional<double> tab_distance_to_edge(const rid_uri::Point3D& position,
                                           const OperationNode& node);

}  // namespace rid_uri::operation
