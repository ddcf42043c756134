#include "rid_uri/operation/surface/surface_roughing.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/depth_groups.hpp"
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
// A model whose lowest point is not this far below the stock top leaves
// nothing to rough.
constexpr double kBelowTop = 1e-6;

lib_polygon::OffsetOptions serial_offset() {
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    return options;
}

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

CamResult<std::optional<CuttingGroup>> roughing_level_group(
    const lib_mesh::Heightfield& surface, double translate_z, const SurfaceBounds& bounds,
    const lib_polygon::PolygonSet& rectangle, const RoughingParams& params, double z) {
    // A section that reaches the bounds is closed along them, so a base
    // plate under the model is kept, not cut through.
    auto section =
        surface_slice_region(surface, translate_z, bounds, params.slice_step, z, SliceEdge::Closed);
    if (!section) {
        return std::unexpected(std::move(section.error()));
    }
    lib_polygon::PolygonSet area = rectangle;
    if (!section->polygons().empty()) {
        auto grown =
            lib_polygon::polygon_offset(*section, params.finish_allowance, serial_offset());
        if (!grown) {
            return std::unexpected(CamError::from_polygon_error(grown.error()));
        }
        if (!grown->polygons().empty()) {
            auto rest =
                lib_polygon::polygon_difference_checked(rectangle.polygons(), grown->polygons());
            if (!rest) {
                return std::unexpected(CamError::from_polygon_error(rest.error()));
            }
            area = std::move(*rest);
        }
    }
    if (area.polygons().empty()) {
        return std::nullopt;
    }
    auto centres = lib_polygon::polygon_offset(area, -params.tool_radius, serial_offset());
    if (!centres) {
        return std::unexpected(CamError::from_polygon_error(centres.error()));
    }
    if (centres->polygons().empty()) {
        return std::nullopt;
    }
    const pocket::OffsetClearingStrategy inside_out{toolpath::plan::ClearingOrder::InsideOut,
                                                    lib_polygon::Execution::serial()};
    auto cuts =
        pocket::clearing::clear_area(inside_out, *centres, params.tool_diameter, params.stepover);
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
    auto levels = roughing_levels(bottom, params.depth_step);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    const std::optional<lib_polygon::PolygonSet> rectangle = roughing_rectangle(*state.bounds);
    std::vector<CuttingGroup> groups;
    if (!rectangle) {
        return groups;
    }
    for (const double z : *levels) {
        auto group = roughing_level_group(*state.surface, state.translate_z, *state.bounds,
                                          *rectangle, params, z);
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
