#include "rid_uri/operation/surface/surface_roughing.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/cancellation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/clearing/offset_rings.hpp"
#include "rid_uri/operation/pocket/depth_groups.hpp"
#include "rid_uri/operation/surface/level_region.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_levels.hpp"
#include "rid_uri/operation/tree_checks.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation {
namespace {

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<SurfaceRoughingOperation, OperationKind::SurfaceRoughing>();

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

constexpr double kMinToolRadius = 0.01;
constexpr double kMinStepover = 0.01;
constexpr double kDefaultDepthStep = 1.0;
// A model whose lowest point, raised by the allowance, is not this far below
// the stock top leaves nothing to rough.
constexpr double kBelowTop = 1e-6;
// The floor's grid step at most (mm): the outline's chords between grid
// edges then stray a few micrometres from it on curves the tool can follow.
constexpr double kMaxFloorStep = 0.25;
// How far the floor must stand above a level to keep the tool off (mm).
constexpr double kLevelSlack = 1e-6;
// How far the planner's arc fitting may move a cut at the default
// tolerance (mm): the region the model blocks is grown by it.
constexpr double kFitMargin = 0.01;
// Halvings of a grid edge that place an outline's vertex on it: a tenth of
// a micrometre on the floor's grid.
constexpr int kCrossingHalvings = 12;
// The estimates of a crossing from the floor's slope tried before the
// edge is halved, each asking the cutter twice at most.
constexpr int kCrossingEstimates = 2;
// How far apart a cut is held against the floor (mm), and how far above
// the level the floor may stand there (mm): a chord between the outline's
// vertices leans that little over it.
constexpr double kCheckStep = 0.25;
constexpr double kCheckSlack = 0.01;
// Floor heights within this of each other are one level face (mm).
constexpr double kPlateauQuantum = 1e-5;
// The level faces given a roughing level of their own, at most: each costs
// a level's clearing.
constexpr size_t kMaxPlateauLevels = 64;
// The most cells a side of the floor's ceiling (RoughingFloor::ceiling):
// 8 MB of heights at most.
constexpr double kMaxCeilingCells = 1024.0;
// How far below the cut the ceiling must lie to spare the cutter's query
// (mm): far more than the rounding of the sums that compare them.
constexpr double kCeilingMargin = 1e-6;

// The bounds' rectangle grown by `margin` on every side, counter-clockwise;
// none when it has no area.
std::optional<lib_polygon::PolygonSet> roughing_rectangle(const SurfaceBounds& b, double margin) {
    const double x0 = b.min.x - margin, y0 = b.min.y - margin;
    const double x1 = b.max.x + margin, y1 = b.max.y + margin;
    auto rect = lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    if (!rect || !(rect->signed_area() > 0.0)) {
        return std::nullopt;
    }
    return lib_polygon::PolygonSet({std::move(*rect)});
}

// A model's box the finishing cutter rides over with its centre, and how
// far past its centre the cutter reaches there.
struct FinishSweep {
    SurfaceBounds bounds;
    double reach = 0.0;
};

// What the enabled surface finishes on the roughing's side sweep: each
// over its model's box, its cutter's tip and corner round the centre and a
// leaning side up to the relief (or its flutes, when shorter) beyond them.
// A finish without a surface or a tool sweeps nothing.
std::vector<FinishSweep> finish_sweeps(const OperationNode& roughing) {
    std::shared_ptr<OperationGroup> top = roughing.core().parent();
    while (top) {
        std::shared_ptr<OperationGroup> up = top->core().parent();
        if (!up) {
            break;
        }
        top = std::move(up);
    }
    std::vector<FinishSweep> out;
    if (!top) {
        return out;
    }
    for (const SharedNode& node : enabled_leaf_nodes(top->children())) {
        const auto* finish = dynamic_cast<const SurfaceFinishOperation*>(node.get());
        if (finish == nullptr || node->core().side() != roughing.core().side()) {
            continue;
        }
        const SurfaceState state = finish->surface_record().snapshot();
        const CamResult<tool::TipProfile> tip = node->core().require_tool();
        if (!state.bounds || !tip) {
            continue;
        }
        double side = state.bounds->max.z - state.bounds->min.z;
        if (const tool::SharedTool own = node->core().tool(); own && own->cutting_height() > 0.0) {
            side = std::fmin(side, own->cutting_height());
        }
        const double reach = std::fmax(tip->tip_radius, 0.0) + std::fmax(tip->ball_radius, 0.0) +
                             std::fmax(tip->taper_slope, 0.0) * std::fmax(side, 0.0);
        if (std::isfinite(reach)) {
            out.push_back({*state.bounds, reach});
        }
    }
    return out;
}

// The cells of the floor's ceiling along one axis that [lo, hi] touches,
// clamped to the grid; empty (first > last) when it lies off the grid.
std::pair<int32_t, int32_t> ceiling_span(double lo, double hi, double origin, double cell,
                                         int32_t count) {
    const double first = std::floor((lo - origin) / cell);
    const double last = std::floor((hi - origin) / cell);
    if (!(last >= 0.0) || !(first < static_cast<double>(count))) {
        return {1, 0};
    }
    return {static_cast<int32_t>(std::fmax(first, 0.0)),
            static_cast<int32_t>(std::fmin(last, static_cast<double>(count - 1)))};
}

// Fills the floor's ceiling (RoughingFloor::ceiling) from its surface,
// cells half the cutter's reach wide.
void build_ceiling(RoughingFloor& floor, double reach) {
    const lib_mesh::Heightfield& mesh = *floor.surface;
    // Over every triangle the cutter may meet: a triangle off the grid would
    // be missed.
    const std::optional<lib_mesh::Bounds3> box = lib_mesh::triangle_bounds(mesh.triangles());
    // A NaN or endless coordinate anywhere: no ceiling, the cutter is asked.
    if (!box || !std::isfinite(box->min.x) || !std::isfinite(box->max.x) ||
        !std::isfinite(box->min.y) || !std::isfinite(box->max.y) || !std::isfinite(box->min.z) ||
        !std::isfinite(box->max.z)) {
        return;
    }
    const double width = std::fmax(box->max.x - box->min.x, box->max.y - box->min.y);
    const double cell = std::fmax(reach / 2.0, width / kMaxCeilingCells);
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        return;
    }
    floor.ceiling_cell = cell;
    floor.ceiling_x0 = box->min.x;
    floor.ceiling_y0 = box->min.y;
    floor.ceiling_columns = static_cast<int32_t>(std::floor((box->max.x - box->min.x) / cell)) + 1;
    floor.ceiling_rows = static_cast<int32_t>(std::floor((box->max.y - box->min.y) / cell)) + 1;
    floor.ceiling.assign(
        static_cast<size_t>(floor.ceiling_columns) * static_cast<size_t>(floor.ceiling_rows),
        -std::numeric_limits<double>::infinity());
    for (const lib_mesh::Triangle& t : mesh.triangles()) {
        const auto [c0, c1] = ceiling_span(std::fmin(std::fmin(t[0].x, t[1].x), t[2].x),
                                           std::fmax(std::fmax(t[0].x, t[1].x), t[2].x),
                                           floor.ceiling_x0, cell, floor.ceiling_columns);
        const auto [r0, r1] = ceiling_span(std::fmin(std::fmin(t[0].y, t[1].y), t[2].y),
                                           std::fmax(std::fmax(t[0].y, t[1].y), t[2].y),
                                           floor.ceiling_y0, cell, floor.ceiling_rows);
        const double top = std::fmax(std::fmax(t[0].z, t[1].z), t[2].z);
        for (int32_t r = r0; r <= r1; ++r) {
            for (int32_t c = c0; c <= c1; ++c) {
                double& held = floor.ceiling[static_cast<size_t>(r) *
                                                 static_cast<size_t>(floor.ceiling_columns) +
                                             static_cast<size_t>(c)];
                held = std::fmax(held, top);
            }
        }
    }
}

// The highest the floor's cutter, of reach `reach`, may rest over (x, y):
// the ceiling of the cells its square touches; +inf without a ceiling.
double ceiling_over(const RoughingFloor& floor, double reach, double x, double y) {
    if (floor.ceiling.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    const auto [c0, c1] = ceiling_span(x - reach, x + reach, floor.ceiling_x0, floor.ceiling_cell,
                                       floor.ceiling_columns);
    const auto [r0, r1] = ceiling_span(y - reach, y + reach, floor.ceiling_y0, floor.ceiling_cell,
                                       floor.ceiling_rows);
    double top = -std::numeric_limits<double>::infinity();
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            top = std::fmax(
                top,
                floor.ceiling[static_cast<size_t>(r) * static_cast<size_t>(floor.ceiling_columns) +
                              static_cast<size_t>(c)]);
        }
    }
    return top;
}

// The points of a segment at most kCheckStep apart, its start included,
// its end not.
void segment_samples(const toolpath::plan::CutSegment& s, std::vector<Point3D>& out) {
    if (!s.is_arc()) {
        const double length = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
        const int n = std::max(1, static_cast<int>(std::ceil(std::fmin(length / kCheckStep, 1e6))));
        for (int k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / n;
            out.push_back({s.start.x + (s.end.x - s.start.x) * t,
                           s.start.y + (s.end.y - s.start.y) * t, s.start.z});
        }
        return;
    }
    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
    const double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
    const double a1 = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x);
    double sweep = s.clockwise ? a0 - a1 : a1 - a0;
    if (!(sweep > 1e-12)) {
        sweep += 2.0 * std::numbers::pi;
    }
    const int n = std::max(1, static_cast<int>(std::ceil(std::fmin(r * sweep / kCheckStep, 1e6))));
    for (int k = 0; k < n; ++k) {
        const double a = a0 + (s.clockwise ? -sweep : sweep) * static_cast<double>(k) / n;
        out.push_back({s.center.x + r * std::cos(a), s.center.y + r * std::sin(a), s.start.z});
    }
}

// The cut held against the floor: as it is where the tool keeps the
// allowance all along it, else the stretches where it does, as open
// polylines. The clearing's rings follow the level's outline, but a
// sliver the outline's chaining or the clearing makes is not trusted: a
// cut into the model is never emitted.
[[nodiscard]] CamResult<void> keep_above_floor(const CuttingPath& cut,
                                               const lib_mesh::MeshDropCutter& cutter,
                                               const RoughingFloor& floor, double z,
                                               std::vector<CuttingPath>& out) {
    std::vector<Point3D> samples;
    for (const toolpath::plan::CutSegment& s : cut.segments()) {
        segment_samples(s, samples);
    }
    if (!cut.segments().empty()) {
        samples.push_back(cut.segments().back().end);
    }
    std::vector<bool> clear(samples.size());
    bool all = true;
    const double reach = cutter.reach();
    // Where the model's highest corner within the cutter's reach lies that
    // far below the cut, the cutter cannot rest higher: it is not asked.
    const double clear_below = z + kCheckSlack - floor.z_offset - floor.allowance - kCeilingMargin;
    // Where the cutter surely rests that far above it, the cut is not
    // clear there: the search ends at the first touch that says so.
    const double blocked_above =
        z + kCheckSlack - floor.z_offset - floor.allowance + kCeilingMargin;
    // Each sample asks first what held the cutter up at the one before.
    lib_mesh::MeshDropCutter::Hint hint;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (ceiling_over(floor, reach, samples[i].x, samples[i].y) <= clear_below) {
            clear[i] = true;
            continue;
        }
        // Where the cutter surely rests no higher than that, the search
        // for its height ends sooner.
        const double h =
            cutter.height_above(samples[i].x, samples[i].y, clear_below, blocked_above, hint) +
            floor.z_offset + floor.allowance;
        clear[i] = !(h > z + kCheckSlack);
        all = all && clear[i];
    }
    if (all) {
        out.push_back(cut);
        return {};
    }
    std::vector<Point3D> run;
    const auto end_run = [&]() -> CamResult<void> {
        if (run.size() >= 2) {
            auto segments =
                toolpath::plan::CuttingLine::from_vertices(run, std::nullopt, std::nullopt);
            if (!segments) {
                return std::unexpected(std::move(segments.error()));
            }
            auto line = toolpath::plan::CuttingLine::create(std::move(*segments));
            if (!line) {
                return std::unexpected(std::move(line.error()));
            }
            out.emplace_back(*line);
        }
        run.clear();
        return {};
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        if (clear[i]) {
            run.push_back(samples[i]);
        } else if (auto ended = end_run(); !ended) {
            return ended;
        }
    }
    return end_run();
}

}  // namespace

RoughingParams surface_roughing_params(const tool::TipProfile& tool, double stepover,
                                       std::optional<double> depth_of_cut,
                                       const RoughingState& roughing) {
    RoughingParams p;
    p.tool_radius = std::fmax(tool.tip_radius + tool.ball_radius, kMinToolRadius);
    p.tool_diameter = 2.0 * p.tool_radius;
    p.stepover = std::fmax(stepover * p.tool_diameter, kMinStepover);
    p.depth_step = depth_of_cut && *depth_of_cut > 0.0 ? *depth_of_cut : kDefaultDepthStep;
    p.finish_allowance = roughing.finish_allowance;
    p.slice_step = roughing.slice_step;
    return p;
}

CamResult<std::vector<double>> roughing_levels(double bottom, double depth_step) {
    auto levels = surface_levels_above(0.0, bottom, depth_step, "Roughing", "depthOfCut");
    if (levels) {
        levels->push_back(bottom);
    }
    return levels;
}

CamResult<std::optional<lib_polygon::PolygonSet>> roughing_centres(
    const lib_polygon::PolygonSet& area, double tool_radius) {
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    auto inset = lib_polygon::polygon_offset(area, -tool_radius, options);
    if (!inset) {
        return std::unexpected(CamError::from_polygon_error(inset.error()));
    }
    if (inset->polygons().empty()) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return std::optional<lib_polygon::PolygonSet>(std::move(*inset));
}

CamResult<std::optional<RoughingFloor>> roughing_floor(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    lib_polygon::PolygonSet centres, const RoughingParams& params) {
    const double r = params.tool_radius;
    if (centres.polygons().empty()) {
        return std::optional<RoughingFloor>{};
    }
    const lib_polygon::BoundingBox box = centres.bounds();
    const SurfaceBounds inner{{box.min_x, box.min_y, 0.0}, {box.max_x, box.max_y, 0.0}};
    const double step = std::fmin(params.slice_step, kMaxFloorStep);
    const double pad = std::isfinite(step) && step > 0.0 ? step : 1.0;
    // The grid reaches one step past the centres' rectangle, so that where
    // the floor stands over a level along the rectangle's side its outline
    // closes outside it, not on it; one more ring, without height, closes
    // it there.
    auto xs = stepped_positions(inner.min.x - pad, inner.max.x + pad, step);
    if (!xs) {
        return std::unexpected(xs.error());
    }
    auto ys = stepped_positions(inner.min.y - pad, inner.max.y + pad, step);
    if (!ys) {
        return std::unexpected(ys.error());
    }
    RoughingFloor floor;
    floor.surface = std::move(surface);
    floor.z_offset = translate_z;
    floor.allowance = params.finish_allowance;
    floor.grown = {r, params.finish_allowance, 0.0, 0.0};
    floor.centres = std::move(centres);
    floor.xs.push_back(xs->front() - pad);
    floor.xs.insert(floor.xs.end(), xs->begin(), xs->end());
    floor.xs.push_back(xs->back() + pad);
    floor.ys.push_back(ys->front() - pad);
    floor.ys.insert(floor.ys.end(), ys->begin(), ys->end());
    floor.ys.push_back(ys->back() + pad);
    const size_t nx = floor.xs.size();
    const size_t ny = floor.ys.size();
    std::vector<size_t> rows(ny - 2);
    for (size_t j = 0; j < rows.size(); ++j) {
        rows[j] = j + 1;
    }
    // Rows in parallel, each with a cutter (and its scratch) of its own
    // over the one index; a row asks the run's check before it starts.
    floor.cutter = std::make_shared<const lib_mesh::MeshDropCutter>(floor.surface, floor.grown);
    const CancellationContext* const run = CancellationContext::current();
    const std::vector<std::vector<double>> heights =
        lib_polygon::Execution::available().map(rows, [&](size_t j) {
            const CancellationScope asked(run);
            std::vector<double> row(nx, kNoHeight);
            if (!check_cancelled()) {
                return row;
            }
            const lib_mesh::MeshDropCutter cutter(*floor.cutter);
            // Each node asks first what held the cutter up at the one before.
            lib_mesh::MeshDropCutter::Hint hint;
            for (size_t i = 1; i + 1 < nx; ++i) {
                const double h = cutter.height(floor.xs[i], floor.ys[j], hint);
                if (!std::isnan(h)) {
                    row[i] = h + floor.z_offset + floor.allowance;
                }
            }
            return row;
        });
    if (auto go_on = check_cancelled(); !go_on) {
        return std::unexpected(std::move(go_on.error()));
    }
    build_ceiling(floor, floor.cutter->reach());
    floor.heights.assign(nx * ny, kNoHeight);
    for (size_t j = 0; j < heights.size(); ++j) {
        std::copy(heights[j].begin(), heights[j].end(),
                  floor.heights.begin() + static_cast<std::ptrdiff_t>((j + 1) * nx));
    }
    return std::optional<RoughingFloor>(std::move(floor));
}

namespace {

// The floor's heights at the midpoints a grid edge's halvings have asked
// the cutter for, kept for the levels after: one node per midpoint, the
// first the edge's own, each with the nodes of the halves it led to (-1
// until asked). A halving for another level takes the same midpoints for
// as long as it makes the same choices, so it asks the cutter only where
// its way parts from theirs; along a steep wall the floor rises through
// many levels on one grid edge, and their halvings are mostly the same.
// A node's height is only compared with the level that asked it and the
// lower ones after: where the floor surely stands above that level, it is
// a height between the level and the floor, which compares alike.
struct CrossingNode {
    double height = 0.0;
    std::array<int32_t, 2> half{-1, -1};  // below the level, at or above it
};
// A grid edge's halvings, and the crossing last placed on it (at the level
// `placed_level`, NaN before any), which the edge's other triangle asks for
// again.
struct EdgeCrossings {
    std::vector<CrossingNode> nodes;
    double placed_level = std::numeric_limits<double>::quiet_NaN();
    lib_polygon::Vec2 placed;
};
using CrossingHalvings = std::map<std::array<double, 4>, EdgeCrossings>;

// The floor's height at a grid point, NaN where it is not one.
double floor_height_at(const RoughingFloor& floor, lib_polygon::Vec2 p) {
    const auto i = std::lower_bound(floor.xs.begin(), floor.xs.end(), p.x);
    const auto j = std::lower_bound(floor.ys.begin(), floor.ys.end(), p.y);
    if (i == floor.xs.end() || j == floor.ys.end() || *i != p.x || *j != p.y) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto column = static_cast<size_t>(i - floor.xs.begin());
    const auto row = static_cast<size_t>(j - floor.ys.begin());
    return floor.heights[row * floor.xs.size() + column];
}

// Where the floor crosses `level` on the grid edge from `below` to `above`,
// found from its slope: the floor is estimated to cross where the line
// through two of its known heights does, and asked on either side of that
// estimate, as far apart as the halvings would leave them. When the two
// straddle the level, the point below it is the crossing, as the halvings
// would place it to the same width; none when the estimates do not land so
// (the floor bends or falls in a cliff within the edge), the edge then
// being halved. Both ends must hold heights of their own. `rises_above`
// is where the cutter (in the mesh's Z) surely rests above the level.
std::optional<lib_polygon::Vec2> estimated_crossing(const lib_mesh::MeshDropCutter& cutter,
                                                    lib_mesh::MeshDropCutter::Hint& hint,
                                                    const RoughingFloor& floor,
                                                    lib_polygon::Vec2 below,
                                                    lib_polygon::Vec2 above, double level,
                                                    double rises_above) {
    const double low = floor_height_at(floor, below) - level;
    const double high = floor_height_at(floor, above) - level;
    if (!(low < 0.0) || !(high >= 0.0) || !(low > kNoHeight / 2.0)) {
        return std::nullopt;
    }
    const auto point = [&](double t) {
        return lib_polygon::Vec2{below.x + (above.x - below.x) * t,
                                 below.y + (above.y - below.y) * t};
    };
    const auto height = [&](double t) {
        const lib_polygon::Vec2 p = point(t);
        return cutter.height(p.x, p.y, hint) + floor.z_offset + floor.allowance - level;
    };
    // The last estimate's heights are only compared with the level (what
    // they would give the next is never asked): each search ends at the
    // first touch surely above it, and answers a height above it there.
    const auto compared = [&](double t) {
        const lib_polygon::Vec2 p = point(t);
        return cutter.height_above(p.x, p.y, -std::numeric_limits<double>::infinity(), rises_above,
                                   hint) +
               floor.z_offset + floor.allowance - level;
    };
    const double width = std::ldexp(1.0, -kCrossingHalvings);
    // The bracket along the edge (0 at `below`, 1 at `above`) with the
    // floor at its ends less the level.
    double lo = 0.0, f_lo = low, hi = 1.0, f_hi = high;
    // First the floor where the line through the ends' heights meets the
    // level, which narrows the bracket; then the curve through the three.
    const double first_guess = -low / (high - low);
    if (!(first_guess > 0.0 && first_guess < 1.0)) {
        return std::nullopt;
    }
    const double f_first = height(first_guess);
    if (std::isnan(f_first)) {
        return std::nullopt;
    }
    (f_first >= 0.0 ? hi : lo) = first_guess;
    (f_first >= 0.0 ? f_hi : f_lo) = f_first;
    // The parabola in the height through the three, where it gives 0.
    const auto through_three = [](double ta, double fa, double tb, double fb, double tc,
                                  double fc) {
        return ta * fb * fc / ((fa - fb) * (fa - fc)) + tb * fa * fc / ((fb - fa) * (fb - fc)) +
               tc * fa * fb / ((fc - fa) * (fc - fb));
    };
    double guess = through_three(0.0, low, first_guess, f_first, 1.0, high);
    for (int k = 0; k < kCrossingEstimates && hi - lo > width; ++k) {
        if (!std::isfinite(guess)) {
            return std::nullopt;
        }
        const bool last = k + 1 == kCrossingEstimates;
        const double from = std::clamp(guess - width / 2.0, lo, hi - width);
        const double first = last ? compared(from) : height(from);
        if (std::isnan(first)) {
            return std::nullopt;
        }
        if (first >= 0.0) {
            // The crossing lies before the estimate: next on the line
            // through the bracket's ends.
            hi = from, f_hi = first;
            guess = lo - f_lo * (hi - lo) / (f_hi - f_lo);
            continue;
        }
        lo = from, f_lo = first;
        const double to = from + width;
        const double second = last ? compared(to) : height(to);
        if (std::isnan(second)) {
            return std::nullopt;
        }
        if (second >= 0.0) {
            return point(from);
        }
        // Both below: the crossing lies beyond, on the line through them.
        lo = to, f_lo = second;
        guess = from - first * (to - from) / (second - first);
    }
    return std::nullopt;
}

CamResult<std::optional<CuttingGroup>> level_group(const RoughingFloor& floor,
                                                   const RoughingParams& params, double z,
                                                   CrossingHalvings& halvings) {
    // The outline where the floor rises through the level, placed on each
    // grid edge by halving it against the cutter, on the side the tool may
    // take.
    const lib_mesh::MeshDropCutter cutter(*floor.cutter);
    // Each query asks first what held the cutter up at the one before: the
    // outline's crossings come one beside another.
    lib_mesh::MeshDropCutter::Hint hint;
    const double level = z + kLevelSlack;
    // Where the cutter surely rests that far above the level (in the
    // mesh's Z), a halving's midpoint rises through it, and through every
    // lower level: its search ends at the first touch that says so.
    const double rises_above = level - floor.z_offset - floor.allowance + kCeilingMargin;
    // The two triangles on either side of a grid edge ask for its crossing
    // alike, and the levels below ask for its midpoints again: each is
    // asked of the cutter once.
    const LevelCrossing crossing = [&](lib_polygon::Vec2 below, lib_polygon::Vec2 above) {
        EdgeCrossings& edge = halvings[std::array<double, 4>{below.x, below.y, above.x, above.y}];
        if (edge.placed_level == level) {
            return edge.placed;
        }
        std::vector<CrossingNode>& nodes = edge.nodes;
        // An edge halved for a level before is halved again from what that
        // asked (along a wall the floor falls in a cliff, which no estimate
        // finds); any other is estimated first.
        if (nodes.empty()) {
            if (const std::optional<lib_polygon::Vec2> found =
                    estimated_crossing(cutter, hint, floor, below, above, level, rises_above)) {
                edge.placed_level = level;
                edge.placed = *found;
                return *found;
            }
        }
        // The node of this halving's midpoint (-1 until asked), and the
        // node and half it was reached from.
        int32_t at = nodes.empty() ? -1 : 0;
        int32_t from = -1;
        size_t side = 0;
        for (int i = 0; i < kCrossingHalvings; ++i) {
            const lib_polygon::Vec2 mid{(below.x + above.x) / 2.0, (below.y + above.y) / 2.0};
            if (at < 0) {
                at = static_cast<int32_t>(nodes.size());
                nodes.push_back(
                    {cutter.height_above(mid.x, mid.y, -std::numeric_limits<double>::infinity(),
                                         rises_above, hint) +
                     floor.z_offset + floor.allowance});
                if (from >= 0) {
                    nodes[static_cast<size_t>(from)].half[side] = at;
                }
            }
            const bool rises = nodes[static_cast<size_t>(at)].height >= level;
            (rises ? above : below) = mid;
            from = at;
            side = rises ? 1 : 0;
            at = nodes[static_cast<size_t>(at)].half[side];
        }
        edge.placed_level = level;
        edge.placed = below;
        return below;
    };
    auto blocked = grid_level_region(floor.xs, floor.ys, floor.heights, level, &crossing);
    if (!blocked) {
        return std::unexpected(std::move(blocked.error()));
    }
    if (auto go_on = check_cancelled(); !go_on) {
        return std::unexpected(std::move(go_on.error()));
    }
    // Only the edges this level crossed are kept for the next: a wall
    // rises through level after level on the same edges, and the edges of
    // every level together would hold far more.
    std::erase_if(halvings, [&](const auto& entry) { return entry.second.placed_level != level; });
    lib_polygon::PolygonSet centres = floor.centres;
    if (!blocked->polygons().empty()) {
        // Grown by what fitting the cuts with arcs may move them, so that the
        // allowance is kept after it too.
        auto kept_off = lib_polygon::polygon_offset(*blocked, kFitMargin, {});
        if (!kept_off) {
            return std::unexpected(CamError::from_polygon_error(kept_off.error()));
        }
        auto rest =
            lib_polygon::polygon_difference_checked(floor.centres.polygons(), kept_off->polygons());
        if (!rest) {
            return std::unexpected(CamError::from_polygon_error(rest.error()));
        }
        centres = std::move(*rest);
    }
    if (centres.polygons().empty()) {
        return std::nullopt;
    }
    const pocket::OffsetClearingStrategy inside_out{toolpath::plan::ClearingOrder::InsideOut,
                                                    lib_polygon::Execution::serial()};
    auto cuts =
        pocket::clearing::clear_area(inside_out, centres, params.tool_diameter, params.stepover);
    if (!cuts) {
        return std::unexpected(std::move(cuts.error()));
    }
    if (cuts->empty()) {
        return std::nullopt;
    }
    std::vector<CuttingPath> held;
    held.reserve(cuts->size());
    for (const CuttingPath& cut : *cuts) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        if (auto kept = keep_above_floor(cut, cutter, floor, z, held); !kept) {
            return std::unexpected(std::move(kept.error()));
        }
    }
    if (held.empty()) {
        return std::nullopt;
    }
    std::vector<CuttingPath> moved;
    moved.reserve(held.size());
    for (const CuttingPath& cut : held) {
        auto at_level = pocket::cut_at_depth(cut, z);
        if (!at_level) {
            return std::unexpected(std::move(at_level.error()));
        }
        moved.push_back(std::move(*at_level));
    }
    auto group = CuttingGroup::create(std::move(moved));
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    // A helix down to the level keeps its centre where the level's cuts
    // may: the levels above stand back from the model no less.
    group->entry_region = std::move(centres);
    return std::optional<CuttingGroup>(std::move(*group));
}

}  // namespace

CamResult<std::optional<CuttingGroup>> roughing_level_group(const RoughingFloor& floor,
                                                            const RoughingParams& params,
                                                            double z) {
    CrossingHalvings halvings;
    return level_group(floor, params, z, halvings);
}

std::shared_ptr<SurfaceRoughingOperation> SurfaceRoughingOperation::create(lib_base::Uuid id,
                                                                           std::string name,
                                                                           SurfaceState surface) {
    auto op = std::shared_ptr<SurfaceRoughingOperation>(
        new SurfaceRoughingOperation(id, std::move(name)));
    op->settings_.surface().replace(std::move(surface));
    return op;
}

std::string SurfaceRoughingOperation::fmt() const {
    const RoughingState r = settings_.state();
    return fmt::format(
        "SurfaceRoughingOperation {{ core: OperationCore {{ id: {}, name: {} }}, surface: Surface "
        "{{ state: {} }}, state: RoughingState {{ finish_allowance: {}, slice_step: {} }} }}",
        id().to_string(), debug_quoted(name()), surface_state_debug(settings_.surface().snapshot()),
        lib_base::format_short(r.finish_allowance), lib_base::format_short(r.slice_step));
}

SharedNode SurfaceRoughingOperation::duplicate() const {
    auto copy = create(lib_base::Uuid::new_v4(), name() + " (Copy)");
    copy->core().copy_from(core_);
    // The surface state (the height field shared), then the roughing
    // settings.
    copy->settings_.copy_from(settings_);
    return copy;
}

CamResult<std::vector<double>> roughing_levels_to(double lowest, std::optional<double> end_depth,
                                                  double depth_step) {
    // Down to the end depth when one is set, the tool running past the
    // model over air; else to the model's lowest point less the allowance.
    const double last = end_depth ? *end_depth : lowest;
    if (!(last < -kBelowTop)) {
        return std::vector<double>{};
    }
    auto levels = roughing_levels(last, depth_step);
    if (!levels || !end_depth || !(lowest > last + kBelowTop) || !(lowest < -kBelowTop)) {
        return levels;
    }
    // Above a deeper end depth the model's lowest point keeps a level of its
    // own, so that its floor is left with the allowance, not a step more.
    const auto at = std::find_if(levels->begin(), levels->end(),
                                 [&](double z) { return z < lowest + kBelowTop; });
    if (at == levels->end() || std::fabs(*at - lowest) > kBelowTop) {
        levels->insert(at, lowest);
    }
    return levels;
}

void add_plateau_levels(const RoughingFloor& floor, const RoughingParams& params,
                        std::vector<double>& levels) {
    if (levels.empty() || floor.xs.size() < 3 || floor.ys.size() < 3) {
        return;
    }
    // A level face of the model holds the floor at one height wherever the
    // tool's end lies flat on it: counted by height, the grid points of
    // each such face (by quantised height: their count and the first
    // height itself, which becomes the level).
    std::map<double, std::pair<size_t, double>> counts;
    for (const double h : floor.heights) {
        if (h != kNoHeight && h < -kBelowTop && h > levels.back() + kBelowTop) {
            auto& [count, first] = counts[std::round(h / kPlateauQuantum) * kPlateauQuantum];
            if (count++ == 0) {
                first = h;
            }
        }
    }
    const double cell = (floor.xs[2] - floor.xs[1]) * (floor.ys[2] - floor.ys[1]);
    const double least = std::numbers::pi * params.tool_radius * params.tool_radius;
    size_t added = 0;
    for (const auto& [key, face] : counts) {
        const auto [count, h] = face;
        if (static_cast<double>(count) * cell < least || added >= kMaxPlateauLevels) {
            continue;
        }
        const auto at =
            std::find_if(levels.begin(), levels.end(), [&](double z) { return z < h + kBelowTop; });
        if (at != levels.end() && std::fabs(*at - h) <= kBelowTop) {
            continue;
        }
        if (at != levels.begin() && std::fabs(*(at - 1) - h) <= kBelowTop) {
            continue;
        }
        levels.insert(at, h);
        ++added;
    }
}

CamResult<lib_polygon::PolygonSet> SurfaceRoughingOperation::roughing_area(
    const SurfaceBounds& bounds, const RoughingParams& params) const {
    // The clearing rounds its rings' corners to a radius c, whose arc
    // crosses a square corner's diagonal (1 − 1/√2)·c in from both sides: a
    // rectangle of centres stands that far past the one it must cover, so
    // that its rounded ring still takes the tool's centre over the corners.
    const double corner =
        pocket::clearing::offset_corner_radius(params.tool_diameter, params.stepover);
    const double rounding = (1.0 - std::numbers::sqrt2 / 2.0) * corner;
    // Every later finish rides its cutter over its model's box with the
    // centre, the cutter reaching past the box's sides; stock left there at
    // its full height is what the finish would plough through. So the
    // roughing clears that band too, whatever its boundary says: the tool's
    // centre reaches as far past the box as the finish's cutter does past
    // its own, less its own radius, which reaches the rest.
    lib_polygon::PolygonSet swept;
    for (const FinishSweep& finish : finish_sweeps(*this)) {
        const double margin = std::fmax(params.tool_radius, finish.reach) + rounding;
        if (std::optional<lib_polygon::PolygonSet> band =
                roughing_rectangle(finish.bounds, margin)) {
            auto joined = lib_polygon::polygon_union_checked(swept.polygons(), band->polygons());
            if (!joined) {
                return std::unexpected(CamError::from_polygon_error(joined.error()));
            }
            swept = std::move(*joined);
        }
    }
    // The edge's region less its islands, around the model as well: the
    // stock between the model and the boundary is roughed too.
    if (const path::PathPtr boundary = edge()) {
        const std::vector<path::PathPtr> holes = islands();
        lib_polygon::PolygonSet area = path::paths_to_region(*boundary, holes);
        if (area.polygons().empty()) {
            return std::unexpected(CamError::invalid_argument(
                "Surface roughing boundary encloses no area; choose a closed path as its edge"));
        }
        if (swept.polygons().empty()) {
            return area;
        }
        auto joined = lib_polygon::polygon_union_checked(area.polygons(), swept.polygons());
        if (!joined) {
            return std::unexpected(CamError::from_polygon_error(joined.error()));
        }
        // The islands stay uncut inside the band as well; a finish that
        // meets the stock left there is found once the job is planned.
        lib_polygon::PolygonSet kept_out;
        for (const path::PathPtr& island : holes) {
            if (!island) {
                continue;
            }
            const lib_polygon::PolygonSet inside = path::paths_to_region(*island, {});
            auto added = lib_polygon::polygon_union_checked(kept_out.polygons(), inside.polygons());
            if (!added) {
                return std::unexpected(CamError::from_polygon_error(added.error()));
            }
            kept_out = std::move(*added);
        }
        if (kept_out.polygons().empty()) {
            return std::move(*joined);
        }
        auto rest =
            lib_polygon::polygon_difference_checked(joined->polygons(), kept_out.polygons());
        if (!rest) {
            return std::unexpected(CamError::from_polygon_error(rest.error()));
        }
        return std::move(*rest);
    }
    // Without one, the model's box with the tool's centre reaching all of
    // it, the tool running past the model over air: the finish's ball rides
    // out to the box's sides and corners too, and a tool kept inside the box
    // would leave it the stock's full height beyond them.
    std::optional<lib_polygon::PolygonSet> rect =
        roughing_rectangle(bounds, params.tool_radius + rounding);
    if (!rect) {
        return swept;
    }
    if (swept.polygons().empty()) {
        return std::move(*rect);
    }
    auto joined = lib_polygon::polygon_union_checked(rect->polygons(), swept.polygons());
    if (!joined) {
        return std::unexpected(CamError::from_polygon_error(joined.error()));
    }
    return std::move(*joined);
}

double SurfaceRoughingOperation::deepest_cut(const SurfaceState& state) const {
    if (const std::optional<double> end = end_depth()) {
        return *end;
    }
    const double bottom = state.bounds ? state.bounds->min.z + state.translate_z : 0.0;
    return bottom + settings_.state().finish_allowance;
}

std::string SurfaceRoughingOperation::coarse_mesh_effect(double chord) const {
    const double allowance = settings_.state().finish_allowance;
    std::string text = "the roughing may come up to " + surface_millimetres(chord) +
                       " mm nearer the model than its allowance of " +
                       surface_millimetres(allowance) + " mm";
    if (chord > allowance) {
        text += ", and cut up to " + surface_millimetres(chord - allowance) + " mm into it";
    }
    return text;
}

CamResult<std::vector<CuttingGroup>> SurfaceRoughingOperation::generate() const {
    const SurfaceState state = settings_.surface().snapshot();
    if (!state.surface || !state.bounds) {
        return std::vector<CuttingGroup>{};
    }
    if (auto below = surface_below_stock_floor(*this, state)) {
        return std::unexpected(std::move(*below));
    }
    const double bottom = state.bounds->min.z + state.translate_z;
    const std::optional<double> end = end_depth();
    if (!end && bottom >= -kBelowTop) {
        return std::vector<CuttingGroup>{};
    }
    auto tool = core_.require_tool();
    if (!tool) {
        return std::unexpected(std::move(tool.error()));
    }
    const RoughingParams params = surface_roughing_params(
        *tool, core_.effective_stepover(), core_.effective_depth_of_cut(), settings_.state());
    // The last level over the model leaves the allowance over its lowest
    // point.
    auto levels = roughing_levels_to(bottom + params.finish_allowance, end, params.depth_step);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    std::vector<CuttingGroup> groups;
    if (levels->empty()) {
        return groups;
    }
    auto area = roughing_area(*state.bounds, params);
    if (!area) {
        return std::unexpected(std::move(area.error()));
    }
    auto centres = roughing_centres(*area, params.tool_radius);
    if (!centres) {
        return std::unexpected(std::move(centres.error()));
    }
    if (!*centres) {
        return groups;
    }
    auto floor = roughing_floor(state.surface, state.translate_z, std::move(**centres), params);
    if (!floor) {
        return std::unexpected(std::move(floor.error()));
    }
    if (!*floor) {
        return groups;
    }
    add_plateau_levels(**floor, params, *levels);
    // Top down: the halvings kept from a level are compared with the
    // levels below it alone (CrossingNode).
    assert(std::is_sorted(levels->rbegin(), levels->rend()));
    CrossingHalvings halvings;
    for (const double z : *levels) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        auto group = level_group(**floor, params, z, halvings);
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        if (*group) {
            groups.push_back(std::move(**group));
        }
    }
    return groups;
}

}  // namespace rid_uri::operation
