#pragma once
// The branches of a region's medial axis turned into V-carve cuts: per depth
// level and branch, the tool centre follows the branch as deep as the local
// radius lets the V touch both walls, along few lines and arcs.

#include <memory>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/vcarve/medial/profile.hpp"
#include "rid_uri/operation/vcarve/optimizer.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation::vcarve::medial {

// One branch, oriented so that its radii rise from its start.
struct BranchRecord {
    // One per path point; a short list repeats its last value.
    std::vector<double> radii;
    path::PathPtr path;
    // The deepest the tool goes along the branch (mm, positive down).
    double max_depth = 0.0;
};

struct ConsolidationContext {
    std::shared_ptr<const tool::Tool> tool;
    // Written into every move.
    double feed_rate = 0.0;
    // The Z the depths count down from.
    double top = 0.0;
};

// Depths are rounded down to this step (mm).
inline constexpr double kDepthStep = 0.05;

// The samples of one branch at one level (cumulative depth `level`): its
// points trimmed at both ends to where the radius reaches `min_radius`, each
// at the V height of its radius, no deeper than the level. Fewer than two
// samples when the branch has nothing to cut.
std::vector<Sample> branch_samples(const BranchRecord& branch, const tool::Tool& tool, double top,
                                   double level, double min_radius);

// One cutting group of one open cut per branch and level, level by level and
// within a level in branch order. The levels are cumulative depths, ascending
// and at least 0 (InvalidArgument otherwise); a branch whose max depth the
// previous level already reached is skipped. Counts into the optimizer's
// diagnostics under its lock.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> consolidate_medial_axis(
    MedialAxisOptimizer& optimizer, std::span<const BranchRecord> branches,
    std::span<const double> levels, const ConsolidationContext& context, double min_radius);

}  // namespace rid_uri::operation::vcarve::medial
