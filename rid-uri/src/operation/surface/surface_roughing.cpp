#include "rid_uri/operation/surface/surface_roughing.hpp"

#include <array>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/depth_groups.hpp"
#include "rid_uri/operation/surface/level_region.hpp"
#include "rid_uri/operation/surface/surface_levels.hpp"
#include "rid_uri/operation/type_name.hpp"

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

// The bounds' rectangle, counter-clockwise; none when it has no area.
std::optional<lib_polygon::PolygonSet> roughing_rectangle(const SurfaceBounds& b) {
    auto rect = lib_polygon::Polygon::create(
        {{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}});
    if (!rect || !(rect->signed_area() > 0.0)) {
        return std::nullopt;
    }
    return lib_polygon::PolygonSet({std::move(*rect)});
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

CamResult<std::optional<RoughingFloor>> roughing_floor(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceBounds& bounds, const RoughingParams& params) {
    const double r = params.tool_radius;
    const SurfaceBounds inner{{bounds.min.x + r, bounds.min.y + r, bounds.min.z},
                              {bounds.max.x - r, bounds.max.y - r, bounds.max.z}};
    std::optional<lib_polygon::PolygonSet> centres = roughing_rectangle(inner);
    if (!centres) {
        return std::optional<RoughingFloor>{};
    }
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
    floor.centres = std::move(*centres);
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
    // over the one index.
    floor.cutter = std::make_shared<const lib_mesh::MeshDropCutter>(floor.surface, floor.grown);
    const std::vector<std::vector<double>> heights =
        lib_polygon::Execution::available().map(rows, [&](size_t j) {
            const lib_mesh::MeshDropCutter cutter(*floor.cutter);
            std::vector<double> row(nx, kNoHeight);
            for (size_t i = 1; i + 1 < nx; ++i) {
                const double h = cutter.height(floor.xs[i], floor.ys[j]);
                if (!std::isnan(h)) {
                    row[i] = h + floor.z_offset + floor.allowance;
                }
            }
            return row;
        });
    floor.heights.assign(nx * ny, kNoHeight);
    for (size_t j = 0; j < heights.size(); ++j) {
        std::copy(heights[j].begin(), heights[j].end(),
                  floor.heights.begin() + static_cast<std::ptrdiff_t>((j + 1) * nx));
    }
    return std::optional<RoughingFloor>(std::move(floor));
}

CamResult<std::optional<CuttingGroup>> roughing_level_group(const RoughingFloor& floor,
                                                            const RoughingParams& params,
                                                            double z) {
    // The outline where the floor rises through the level, placed on each
    // grid edge by halving it against the cutter, on the side the tool may
    // take.
    const lib_mesh::MeshDropCutter cutter(*floor.cutter);
    const double level = z + kLevelSlack;
    // The two triangles on either side of a grid edge ask for its crossing
    // alike; it is found once.
    std::map<std::array<double, 4>, lib_polygon::Vec2> found;
    const LevelCrossing crossing = [&](lib_polygon::Vec2 below, lib_polygon::Vec2 above) {
        const std::array<double, 4> key{below.x, below.y, above.x, above.y};
        if (const auto it = found.find(key); it != found.end()) {
            return it->second;
        }
        for (int i = 0; i < kCrossingHalvings; ++i) {
            const lib_polygon::Vec2 mid{(below.x + above.x) / 2.0, (below.y + above.y) / 2.0};
            const double h = cutter.height(mid.x, mid.y) + floor.z_offset + floor.allowance;
            (h >= level ? above : below) = mid;
        }
        found.emplace(key, below);
        return below;
    };
    auto blocked = grid_level_region(floor.xs, floor.ys, floor.heights, level, &crossing);
    if (!blocked) {
        return std::unexpected(std::move(blocked.error()));
    }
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
    std::vector<CuttingPath> moved;
    moved.reserve(cuts->size());
    for (const CuttingPath& cut : *cuts) {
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

CamResult<std::vector<CuttingGroup>> SurfaceRoughingOperation::generate() const {
    const SurfaceState state = settings_.surface().snapshot();
    if (!state.surface || !state.bounds) {
        return std::vector<CuttingGroup>{};
    }
    const double bottom = state.bounds->min.z + state.translate_z;
    if (bottom >= -kBelowTop) {
        return std::vector<CuttingGroup>{};
    }
    auto tool = core_.require_tool();
    if (!tool) {
        return std::unexpected(std::move(tool.error()));
    }
    const RoughingParams params = surface_roughing_params(
        *tool, core_.effective_stepover(), core_.effective_depth_of_cut(), settings_.state());
    // The last level leaves the allowance over the model's lowest point.
    const double lowest = bottom + params.finish_allowance;
    if (lowest >= -kBelowTop) {
        return std::vector<CuttingGroup>{};
    }
    auto levels = roughing_levels(lowest, params.depth_step);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    auto floor = roughing_floor(state.surface, state.translate_z, *state.bounds, params);
    if (!floor) {
        return std::unexpected(std::move(floor.error()));
    }
    std::vector<CuttingGroup> groups;
    if (!*floor) {
        return groups;
    }
    for (const double z : *levels) {
        auto group = roughing_level_group(**floor, params, z);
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
