/*
 * Turns medial-axis branches into V-carve cuts, going through the branches once for each depth
 * level. At each level a branch is trimmed to where the tool tip fits, sampled as position,
 * radius, Z and running length, reduced to control points, fitted with moves and wrapped as a
 * cutting group. Groups come out shallow level first and, inside a level, in the order of the
 * input branches. A branch that leaves nothing to cut at a level is skipped, whereas an error ends
 * the run and drops the groups made so far.
 */
#include "rid_uri/operation/vcarve/medial/consolidate.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "rid_uri/operation/vcarve/medial/xy_fit.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::vcarve::medial {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::MoveType;
using toolpath::plan::SegmentArc;
using toolpath::plan::ToolMove;

// A branch earlier levels already cut to its bottom is left alone.
constexpr double kReached = 1e-9;

// A branch vertex with its radius, before any depth is known; twice r is the width later looked up
// on the tool.
struct BranchPoint {
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;
};

// Where the radius passes `min_radius` between p and q.
BranchPoint crossing(const BranchPoint& p, const BranchPoint& q, double min_radius) {
    double t = 0.5;
    // Nearly equal radii would divide by almost zero, so the midpoint is taken. Otherwise the
    // radius is taken as linear: from 0.2 to 1.0 with a minimum of 0.25, t is 0.05 / 0.8 = 0.0625,
    // close to p.
    if (!(std::abs(q.r - p.r) < 1e-12)) {
        t = std::clamp((min_radius - p.r) / (q.r - p.r), 0.0, 1.0);
    }
    return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), min_radius};
}

// The branch cut back at both ends to where the tool's tip fits.
std::vector<BranchPoint> trimmed(std::vector<BranchPoint> points, double min_radius) {
    if (!(min_radius > 0.0)) {
        return points;
    }
    auto fits = [&](const BranchPoint& p) { return p.r >= min_radius; };
    const auto first = std::find_if(points.begin(), points.end(), fits);
    if (first == points.end()) {
        return {};
    }
    // The base of a reverse iterator lies one past the element found, hence the - 1. Only the ends
    // are cut: a narrow stretch between first and last stays, so radii below the minimum can still
    // occur inside the result.
    const auto last = std::find_if(points.rbegin(), points.rend(), fits).base() - 1;
    std::vector<BranchPoint> kept;
    // Room for the last - first + 1 points kept, plus one crossing at either end.
    kept.reserve(static_cast<size_t>(last - first) + 3);
    if (first != points.begin()) {
        kept.push_back(crossing(*(first - 1), *first, min_radius));
    }
    kept.insert(kept.end(), first, last + 1);
    if (last + 1 != points.end()) {
        kept.push_back(crossing(*last, *(last + 1), min_radius));
    }
    return kept;
}

[[nodiscard]] CamResult<void> check_levels(std::span<const double> levels) {
    double previous = 0.0;
    for (size_t k = 0; k < levels.size(); ++k) {
        const double level = levels[k];
        // The negated comparisons also refuse a NaN level. Zero can only come first, and a
        // repeated level such as 1, 1 fails, since each level must lie strictly below the one
        // before it.
        if (!(level >= 0.0) || (k > 0 && !(level > previous))) {
            return std::unexpected(CamError::invalid_argument(
                "V-carve depth levels must ascend and be at least 0, got " +
                lib_base::format_short(level) +
                (k > 0 ? " after " + lib_base::format_short(previous) : std::string())));
        }
        previous = level;
    }
    return {};
}

// The branch's cut from its moves: the first sample no lower than the level's
// floor, then each move's target, arcs keeping their centres.
[[nodiscard]] CamResult<CuttingGroup> cut_of(const Sample& first, double start_z,
                                             const std::vector<ToolMove>& moves) {
    std::vector<Point3D> vertices;
    // Entry i describes the segment from vertex i to vertex i + 1, so a straight move has to push
    // an empty entry to keep the two lists in step.
    std::vector<std::optional<SegmentArc>> arcs;
    vertices.reserve(moves.size() + 1);
    arcs.reserve(moves.size());
    vertices.push_back({first.x, first.y, start_z});
    for (const ToolMove& move : moves) {
        vertices.push_back(move.target);
        if (move.type == MoveType::ArcCw || move.type == MoveType::ArcCcw) {
            // An arc move has to carry its centre here; the flag is true for clockwise.
            arcs.push_back(SegmentArc{*move.arc_center, move.type == MoveType::ArcCw});
        } else {
            arcs.push_back(std::nullopt);
        }
    }
    auto segments = CuttingLine::from_vertices(
        vertices, std::span<const std::optional<SegmentArc>>(arcs), std::nullopt);
    if (!segments) {
        return std::unexpected(std::move(segments.error()));
    }
    auto line = CuttingLine::create(std::move(*segments));
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    return CuttingGroup::create({toolpath::plan::CuttingPath(*line)});
}

}  // namespace

std::vector<Sample> branch_samples(const BranchRecord& branch, const tool::Tool& tool, double top,
                                   double level, double min_radius) {
    const path::SharedSegments segments = branch.path ? branch.path->segments() : nullptr;
    if (!segments || segments->empty() || branch.radii.empty()) {
        return {};
    }
    std::vector<BranchPoint> points;
    points.reserve(segments->size() + 1);
    // When there are fewer radii than vertices, the last known radius is carried on. The first
    // call cannot reach points.back() on an empty list, because branches without radii have
    // already returned.
    auto radius = [&](size_t i) {
        return i < branch.radii.size() ? branch.radii[i] : points.back().r;
    };
    points.push_back({segments->front().start.x, segments->front().start.y, radius(0)});
    for (const path::PathSegment& segment : *segments) {
        points.push_back({segment.end.x, segment.end.y, radius(points.size())});
    }
    // Trimming comes before lengths are summed, so s = 0 lies at the first point kept and not at
    // the start of the untrimmed branch.
    points = trimmed(std::move(points), min_radius);
    if (points.size() < 2) {
        return {};
    }
    std::vector<Sample> samples;
    samples.reserve(points.size());
    double s = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const BranchPoint& p = points[i];
        if (i > 0) {
            s += std::hypot(p.x - points[i - 1].x, p.y - points[i - 1].y);
        }
        // No height cuts a width narrower than the tip: the tip stays on top.
        double depth = tool.height_for_width(2.0 * p.r).value_or(-1.0);
        if (!(depth >= 0.0)) {
            depth = 0.0;
        }
        // The level caps the depth, and rounding down to whole steps keeps the sample from going
        // deeper than its width allows. Were the step 0.01, a depth of 1.237 under a level of 2
        // would give z = top - 1.23.
        depth = std::min(depth, level);
        const double z = top - std::floor(depth / kDepthStep) * kDepthStep;
        samples.push_back({p.x, p.y, p.r, z, s});
    }
    return samples;
}

CamResult<std::vector<CuttingGroup>> consolidate_medial_axis(MedialAxisOptimizer& optimizer,
                                                             std::span<const BranchRecord> branches,
                                                             std::span<const double> levels,
                                                             const ConsolidationContext& context,
                                                             double min_radius) {
    // The loop below takes the previous level as depth already cut, which holds only for ascending
    // levels.
    if (auto checked = check_levels(levels); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const tool::Tool& tool = *context.tool;
    const Tolerances& tolerances = optimizer.tolerances();
    const BranchFit fit{tool, context.top, context.feed_rate, tolerances};
    std::vector<CuttingGroup> groups;
    for (size_t k = 0; k < levels.size(); ++k) {
        const double previous = k > 0 ? levels[k - 1] : 0.0;
        const double floor_z = context.top - levels[k];
        for (const BranchRecord& branch : branches) {
            // With levels 1, 2 and 3, a branch 1.5 deep is cut at 1 and again at 2, then skipped
            // at 3 because level 2 already covered it.
            if (branch.max_depth <= previous + kReached) {
                continue;
            }
            const std::vector<Sample> samples =
                branch_samples(branch, tool, context.top, levels[k], min_radius);
            if (samples.size() < 2) {
                continue;
            }
            const ControlPoints controls = z_control_points(samples, tolerances);
            auto group = optimizer.with_diagnostics(
                [&](OptimizerDiagnostics& diagnostics) -> CamResult<std::optional<CuttingGroup>> {
                    diagnostics.branches += 1;
                    diagnostics.total_points += samples.size();
                    diagnostics.total_control_points += controls.indices.size();
                    const std::vector<ToolMove> moves =
                        fit_branch_moves(samples, controls, fit, diagnostics);
                    if (moves.empty()) {
                        return std::nullopt;
                    }
                    // The control line may start above the first sample, as merging control points
                    // can raise the first height, so the start is read from the line and not from
                    // the sample's own Z.
                    const double start_z =
                        std::max(ControlLine(samples, controls).at(samples[0].s), floor_z);
                    auto cut = cut_of(samples[0], start_z, moves);
                    if (!cut) {
                        return std::unexpected(std::move(cut.error()));
                    }
                    return std::optional<CuttingGroup>(std::move(*cut));
                });
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            // Two layers are told apart: an outer error has returned above, while an empty
            // optional means the fit produced no moves and adds no group.
            if (*group) {
                groups.push_back(std::move(**group));
            }
        }
    }
    return groups;
}

}  // namespace rid_uri::operation::vcarve::medial
