#pragma once
// The contour's generate step: tool-centre offsets of the edge path, each
// turned to the cut direction and started at the entry point, cut in level
// loops (path by path for straight cutters, level by level with shoulder
// passes for tools whose width changes with height) or as helices with a
// finish turn, a bottom loop and a spring loop; holding tabs on the cuts
// that reach them; the region a contour sweeps.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/operation/contour/tab_planner.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

class ContourOperation;

// Which face a generate call cuts: the whole job, or one face of a job
// whose tabs are split between its two faces (the tabs each face keeps).
using ContourFace = TabFace;

// What one generate call works from, resolved once.
struct ContourPassParams {
    Tabs tabs;  // mode OFF when unset
    tool::SharedTool tool;
    double offset = 0.0;       // mm, the user's extra clearance
    double tool_radius = 0.0;  // mm, at the full cut depth
    double start_depth = 0.0;  // own start depth, 0 when unset
    double end_depth = 0.0;    // negative; a split face stops the tab height short
    double depth_per_pass = 0.0;
    double finish_allowance = 0.0;
    // Signed distance of the tool centre from the edge, negative inward.
    double offset_distance = 0.0;
    bool spring = true;
    // Every loop runs counter-clockwise (else clockwise).
    bool counter_clockwise = false;
    ContourSide side = ContourSide::Outside;
    ContourFace face = ContourFace::Whole;

    bool tabs_on() const { return tabs.mode != TabMode::Off; }
    // The height a cut rises to over a tab: the end depth plus the tab
    // height for the whole job, the start depth on a split face (the face
    // leaves its tabs whole); none without tabs.
    std::optional<double> tab_top() const;
};

// One offset path of a helical descent, with what its cuts need.
struct HelixLoop {
    path::BasePath path;  // oriented and restarted
    Point3D start_point;  // the path's first point
    std::vector<TabInterval> intervals;
    ContourPassParams params;

    bool tabs_active() const { return params.tabs_on(); }
};

// The parameters in order, the first failure returned: the edge path, the
// project, the tool preset and its tool (InvalidArgument), then the depth
// of cut, horizontal and vertical feeds (InvalidState). A stored offset or
// end depth that is not a finite number fails with its check's message.
[[nodiscard]] CamResult<ContourPassParams> contour_pass_params(const ContourOperation& op,
                                                               ContourFace face);

// The path run counter-clockwise or clockwise as asked (kept when it
// already does), restarted at its point nearest the entry point, else at
// its own start, under the path's own id (callers orient loops they made).
// "Can only reorder closed paths" for an open path.
[[nodiscard]] CamResult<path::BasePath> orient_loop(const path::Path& path, bool counter_clockwise,
                                                    const std::optional<Point3D>& entry);

// A group of the one cut, flagged inside when the side is Inside.
[[nodiscard]] CamResult<toolpath::plan::CuttingGroup> group_for_cut(toolpath::plan::CuttingPath cut,
                                                                    ContourSide side);

// The edge offset by the params' distance, each outline oriented and
// restarted. "Path offset resulted in empty path - offset may be too large"
// when nothing is left.
[[nodiscard]] CamResult<std::vector<path::BasePath>> contour_offset_paths(
    const path::Path& edge, const ContourPassParams& params, const std::optional<Point3D>& entry);

// The offset paths of a helical descent with their tab intervals.
[[nodiscard]] CamResult<std::vector<HelixLoop>> helix_loops(const ContourOperation& op,
                                                            ContourFace face);

// The loop at the bottom of a helix at z: plain without tabs; else rising
// over the loop's intervals, on the offset for the tool's width at the tab
// top when that lies more than 0.001 mm from the loop.
[[nodiscard]] CamResult<toolpath::plan::CuttingPath> bottom_loop_cut(const ContourOperation& op,
                                                                     const HelixLoop& loop,
                                                                     double z, bool tabs);

// The generate step for one face.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate_contour(
    const ContourOperation& op, ContourFace face);

// The edge as one counter-clockwise polygon; none when it makes none.
std::optional<lib_polygon::PolygonSet> contour_edge_outline(const path::Path& edge);

// The outline offset by `outer` minus the outline offset by `inner` (round
// corners, miter limit 2, unverified); none when either offset or the
// difference fails. With one side on a simple outline the band is the
// offset's rings and the outline's, put together without the difference.
std::optional<lib_polygon::PolygonSet> outline_band(const lib_polygon::PolygonSet& outline,
                                                    double outer, double inner,
                                                    lib_polygon::Execution execution);

// The region the contour's tool sweeps cutting `cut_depth` deep: the band
// beside the edge on the contour's side united with the band the tool
// centre's offset covers. None when the edge path, project, preset or tool
// is missing, or an offset or boolean fails.
std::optional<lib_polygon::PolygonSet> contour_swept_region(const ContourOperation& op,
                                                            double cut_depth,
                                                            lib_polygon::Execution execution);

}  // namespace rid_uri::operation
