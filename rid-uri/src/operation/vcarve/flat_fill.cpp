#include "rid_uri/operation/vcarve/flat_fill.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"

namespace rid_uri::operation::vcarve {
namespace {

// The stepover of a floor that stays, as a fraction of the bit's width.
constexpr double kDefaultFloorStepover = 0.05;

// How deep the carve goes below its start: minus the end depth, else the
// depth of cut; none when neither is set.
std::optional<double> carve_depth(const VCarveOperation& op) {
    if (const std::optional<double> end = op.end_depth()) {
        return -*end;
    }
    return op.core().effective_depth_of_cut();
}

}  // namespace

double flat_bottom_radius(const VCarveOperation& op) {
    if (!op.vcarve().state().flat_bottom) {
        return 0.0;
    }
    const tool::SharedToolPreset preset = op.core().effective_tool_preset();
    const auto link = op.project();
    if (!preset || !link || !op.edge()) {
        return 0.0;
    }
    const tool::SharedTool bit = preset->tool_id() ? link->find_tool(*preset->tool_id()) : nullptr;
    if (!bit) {
        return 0.0;
    }
    const std::optional<double> depth = carve_depth(op);
    if (!depth || !(*depth > 0.0)) {
        return 0.0;
    }
    // fmin takes the depth when the height is not a number.
    return 0.5 * bit->diameter_at(std::fmin(*depth, bit->cutting_height()));
}

CamResult<std::shared_ptr<pocket::PocketOperation>> flat_fill(const VCarveOperation& op) {
    using Fill = std::shared_ptr<pocket::PocketOperation>;
    if (flat_bottom_radius(op) <= 0.0) {
        return Fill{};
    }
    const path::PathPtr edge = op.edge();
    const auto link = op.project();
    if (!edge || !link) {
        return Fill{};
    }
    // The floor is cut with the preset the carve cuts with, its own or its
    // group's: a group's preset must not leave the floor uncut.
    const tool::SharedToolPreset preset = op.core().effective_tool_preset();
    if (!preset || !preset->tool_id()) {
        return Fill{};
    }
    const tool::SharedTool bit = link->find_tool(*preset->tool_id());
    if (!bit) {
        return Fill{};
    }
    // fmin takes the other side of a NaN.
    const double floor_depth = std::fmin(bit->cutting_height(), carve_depth(op).value_or(0.0));
    const std::vector<path::PathPtr> islands = op.islands();

    Fill fill = pocket::PocketOperation::create(pocket::PocketKind::Pocket, Uuid::new_v4(),
                                                op.name() + " (flat fill)", edge, islands);
    OperationCore& core = fill->core();
    fill->set_project(link);
    fill->clearing().set_fixed_shape(pocket::FixedShape{edge, islands});
    core.set_tool_preset_id(preset->id());
    const double start = op.core().start_depth().value_or(0.0);
    core.set_start_depth(start);
    core.set_end_depth(start - floor_depth);
    core.set_depth_of_cut(op.core().effective_depth_of_cut().value_or(floor_depth));
    core.set_h_feed_rate(op.core().effective_h_feed_rate());
    core.set_v_feed_rate(op.core().effective_v_feed_rate());
    core.set_rpm(op.core().effective_rpm());
    core.set_direction(op.core().effective_direction());
    core.set_stepover(op.core().effective_stepover());
    const VCarveKeys keys = op.vcarve().state();
    if (!op.vcarve().rough_floor()) {
        core.set_depth_of_cut(floor_depth);
        core.set_stepover(keys.floor_stepover.value_or(kDefaultFloorStepover));
    }
    fill->clearing().set_clearing_strategy(pocket::OffsetClearingStrategy{
        toolpath::plan::ClearingOrder::InsideOut, lib_polygon::Execution::serial()});

    if (!fill->core().tool() || !fill->edge()) {
        return Fill{};
    }
    auto radius = pocket::clearing_tool_radius(*fill);
    if (!radius) {
        return std::unexpected(std::move(radius.error()));
    }
    auto region = pocket::clearable_region(*fill, *radius);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    for (const lib_polygon::Polygon& p : region->polygons()) {
        if (p.signed_area() > 0.0) {
            return fill;
        }
    }
    return Fill{};
}

}  // namespace rid_uri::operation::vcarve
