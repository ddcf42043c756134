#pragma once
// The machining order of one side's cutting groups across operations.
//
// The groups come in tree order. They are reordered so that no group cuts
// before the groups whose material its shank or collet would otherwise meet,
// depth passes and clearing groups keep their places, the groups of one tool
// run in one block (tool changes collapse), cut-outs (outside contours and
// cuts through the stock) run after everything else, again by tool, and
// between those constraints the nearest group comes next. A cut-out within
// the footprint of an enclosing one (a hole drilled through a part, inside
// the contour that cuts the part out) runs before it, so that nothing is
// cut on a part after the cut that frees it. Pause groups are never moved
// and split the list into runs ordered on their own.

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::generation {

using CutOutSet = std::unordered_set<lib_base::Uuid>;

// The group's name marks a depth pass with this text.
inline constexpr std::string_view kDepthPassMarker = " \xE2\x80\x94 pass ";

// The groups in machining order, as copies. `position` is where the tool
// stands before the first group; on return it is where the last group ends.
// A group that still lands before a group it had to follow (a cut-out it
// precedes, no candidate ready, a place held by a depth pass or a clearing)
// lists in its `labels` that group's operation name, else its comment, else
// an empty text, each text once.
// `enclosing` names the cut-outs that cut a part out (contours).
std::vector<toolpath::plan::CuttingGroup> cross_operation_ordering(
    std::span<const toolpath::plan::CuttingGroup> groups, const CutOutSet& cut_outs,
    const std::optional<toolpath::plan::Collet>& collet, Point3D& position,
    const CutOutSet& enclosing = {});

// An operation that cuts through the stock of this thickness: a node that is
// an operation whose tool (when it has one) is no laser and whose effective
// end depth reaches 1e-6 above the stock bottom or lower. A node without an
// end depth never cuts through.
bool cuts_through_stock(const operation::OperationNode& node, double stock_thickness);

// The cut-outs among `operations`: outside contours at any depth, and
// operations that cut through the stock.
CutOutSet cut_out_operations(const std::vector<operation::SharedNode>& operations,
                             double stock_thickness);

// The contours among the cut-outs: the cuts that may cut a part out.
CutOutSet enclosing_cut_outs(const std::vector<operation::SharedNode>& operations,
                             const CutOutSet& cut_outs);

}  // namespace rid_uri::generation
