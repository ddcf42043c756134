/*
 * Copies the project's setup into records: keep-out zones, waste areas, two-sided turning and the
 * optimization settings. Each converter is a plain function of its argument, and the list versions
 * call the single one per element and keep the order. Two-valued engine enumerations are mapped by
 * testing one value and taking the other for the rest.
 */
#include "velloran_server/records/setup_builders.hpp"

#include <type_traits>
#include <variant>

namespace velloran_server::records {

namespace engine = rid_uri::project;

records::KeepOutDto keep_out_to_dto(const engine::KeepOut& keep_out) {
    records::KeepOutDto record;
    record.id = keep_out.id.to_string();
    record.name = keep_out.name;
    // The variant's alternative decides both the shape word and which fields are filled; fields of
    // the other shapes keep the record's defaults, so a reader must look at the shape first.
    std::visit(
        [&](const auto& shape) {
            using Shape = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<Shape, engine::KeepOutRectangle>) {
                record.shape = records::KeepOutShape::Rectangle;
                record.x0 = shape.x0;
                record.y0 = shape.y0;
                record.x1 = shape.x1;
                record.y1 = shape.y1;
            } else if constexpr (std::is_same_v<Shape, engine::KeepOutCircle>) {
                // A circle shares x0 and y0 with the rectangle and adds a radius, leaving x1 and
                // y1 untouched.
                record.shape = records::KeepOutShape::Circle;
                record.x0 = shape.x0;
                record.y0 = shape.y0;
                record.radius = shape.radius;
            } else {
                // Takes every remaining alternative, so a new shape added to the variant would
                // land here and compile only if it has a path_id.
                record.shape = records::KeepOutShape::Path;
                record.path_id = shape.path_id.to_string();
            }
        },
        keep_out.shape);
    record.bottom = keep_out.bottom;
    record.top = keep_out.top;
    record.margin = keep_out.margin;
    // Any frame other than Machine is recorded as Work.
    record.frame = keep_out.frame == engine::Frame::Machine ? records::KeepOutFrame::Machine
                                                            : records::KeepOutFrame::Work;
    return record;
}

std::vector<records::KeepOutDto> keep_out_dtos(const std::vector<engine::KeepOut>& list) {
    std::vector<records::KeepOutDto> out;
    out.reserve(list.size());
    for (const auto& keep_out : list)
        out.push_back(keep_out_to_dto(keep_out));
    return out;
}

records::WasteAreaDto waste_area_dto(const engine::WasteArea& area) {
    records::WasteAreaDto record;
    // Only ids are written; whether the paths still exist in the project is not looked up here.
    for (const auto& id : area.path_ids)
        record.path_ids.push_back(id.to_string());
    record.end_depth = area.end_depth;
    record.side = area.side == engine::WasteSide::Outside ? records::WasteSide::Outside
                                                          : records::WasteSide::Inside;
    return record;
}

std::vector<records::WasteAreaDto> waste_area_dtos(const std::vector<engine::WasteArea>& areas) {
    std::vector<records::WasteAreaDto> out;
    out.reserve(areas.size());
    for (const auto& area : areas)
        out.push_back(waste_area_dto(area));
    return out;
}

records::TwoSidedDto two_sided_dto(const engine::TwoSided& two_sided) {
    records::TwoSidedDto record;
    // Anything but SideOverSide is recorded as EndForEnd, so a third kind of turn would need a
    // case of its own.
    record.turn = two_sided.turn == engine::Turn::SideOverSide ? records::TurnMode::SideOverSide
                                                               : records::TurnMode::EndForEnd;
    for (const auto& pin : two_sided.pins)
        record.pins.push_back({pin.x, pin.y});
    record.hole_diameter = two_sided.hole_diameter;
    record.pitch = two_sided.pitch;
    return record;
}

records::OptimizationConfigDto optimization_config_dto(const engine::OptimizationConfig& config) {
    // Designated initializers must follow the order in which the record declares its members. A
    // member added to the record but not listed here compiles and silently keeps its default.
    return records::OptimizationConfigDto{
        .cross_operation_ordering_enabled = config.cross_operation_ordering_enabled,
        .collinear_tolerance = config.collinear_tolerance,
        .arc_fit_xy_tolerance = config.arc_fit_xy_tolerance,
        .arc_fit_z_tolerance = config.arc_fit_z_tolerance,
        .arc_fit_min_arc_length = config.arc_fit_min_arc_length,
        .arc_fit_min_arc_angle = config.arc_fit_min_arc_angle,
        .voxel_resolution = config.voxel_resolution,
        .auto_voxel_resolution = config.auto_voxel_resolution,
    };
}

}  // namespace velloran_server::records
