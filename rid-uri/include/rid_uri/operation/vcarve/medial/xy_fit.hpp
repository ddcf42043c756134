#pragma once
// The plan-view track of one medial branch at one level: as few straight
// lines and circular arcs as the tolerances allow, split at the height
// control points, emitted as the cut's moves.

#include <cstddef>
#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/operation/vcarve/medial/profile.hpp"
#include "rid_uri/operation/vcarve/optimizer.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::operation::vcarve::medial {

// The samples' XY points with a tolerance per sample; a fit test allows each
// sample the smaller of its own tolerance and xy_arc_tolerance.
struct XyFit {
    std::vector<lib_polygon::Vec2> points;
    // One per sample; an index past the end counts as 0.
    std::vector<double> tolerances;
    double xy_arc_tolerance = 0.0;
    double sagitta_threshold = 0.0;

    // Whether samples start..end (inclusive, at least 3) lie on one circular
    // arc: a least-squares, a first-middle-last or a first-third-two-thirds
    // circle that bows more than the sagitta threshold over the chord, meets
    // the middle sample at the arc's middle and holds every sample.
    bool fits_arc(size_t start, size_t end) const;

    // The tolerance sample k is held to.
    double effective_tolerance(size_t k) const;
};

// What one branch at one level needs besides its samples.
struct BranchFit {
    const tool::Tool& tool;
    // The Z the depths count down from.
    double top = 0.0;
    double feed_rate = 0.0;
    Tolerances tolerances;
};

// The moves of the branch's cut in path order, each ending at a sample at the
// height of the control line there; the first move starts at sample 0.
// Counts into every counter but branches, total_points and
// total_control_points.
std::vector<toolpath::plan::ToolMove> fit_branch_moves(std::span<const Sample> samples,
                                                       const ControlPoints& controls,
                                                       const BranchFit& fit,
                                                       OptimizerDiagnostics& diagnostics);

}  // namespace rid_uri::operation::vcarve::medial
