#include "velloran_client/records/setup.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<Vec2>) {
    static constexpr FieldSpec kFields[] = {
        field<&Vec2::x>("x"),
        field<&Vec2::y>("y"),
    };
    static constexpr RecordSpec kSpec{"Vec2", "struct Vec2", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<TwoSidedDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&TwoSidedDto::turn>("turn"),
        field<&TwoSidedDto::pins>("pins"),
        field<&TwoSidedDto::hole_diameter>("hole_diameter"),
        field<&TwoSidedDto::pitch>("pitch"),
    };
    static constexpr RecordSpec kSpec{"TwoSidedDto", "struct TwoSidedDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<WasteAreaDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&WasteAreaDto::path_ids>("path_ids"),
        field<&WasteAreaDto::end_depth>("end_depth"),
        field<&WasteAreaDto::side>("side"),
    };
    static constexpr RecordSpec kSpec{"WasteAreaDto", "struct WasteAreaDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<KeepOutDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&KeepOutDto::id>("id"),           field<&KeepOutDto::name>("name"),
        field<&KeepOutDto::shape>("shape"),     field<&KeepOutDto::x0>("x0"),
        field<&KeepOutDto::y0>("y0"),           field<&KeepOutDto::x1>("x1"),
        field<&KeepOutDto::y1>("y1"),           field<&KeepOutDto::radius>("radius"),
        field<&KeepOutDto::path_id>("path_id"), field<&KeepOutDto::bottom>("bottom"),
        field<&KeepOutDto::top>("top"),         field<&KeepOutDto::margin>("margin"),
        field<&KeepOutDto::frame>("frame"),
    };
    static constexpr RecordSpec kSpec{"KeepOutDto", "struct KeepOutDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<OptimizationConfigDto>) {
    using O = OptimizationConfigDto;
    static constexpr FieldSpec kFields[] = {
        field<&O::cross_operation_ordering_enabled>("cross_operation_ordering_enabled"),
        field<&O::collinear_tolerance>("collinear_tolerance"),
        field<&O::arc_fit_xy_tolerance>("arc_fit_xy_tolerance"),
        field<&O::arc_fit_z_tolerance>("arc_fit_z_tolerance", Absence::Defaulted,
                                       "arc_fit_ztolerance"),
        field<&O::arc_fit_min_arc_length>("arc_fit_min_arc_length"),
        field<&O::arc_fit_min_arc_angle>("arc_fit_min_arc_angle"),
        field<&O::voxel_resolution>("voxel_resolution"),
        field<&O::auto_voxel_resolution>("auto_voxel_resolution"),
    };
    static constexpr RecordSpec kSpec{"OptimizationConfigDto", "struct OptimizationConfigDto",
                                      kFields};
    return kSpec;
}

std::optional<size_t> keep_out_field(std::string_view key) {
    return field_number(spec_of<KeepOutDto>(), key);
}

std::optional<size_t> optimization_config_field(std::string_view key) {
    return field_number(spec_of<OptimizationConfigDto>(), key);
}

ReadResult<Vec2> read_vec2(const JsonValue& value) {
    return read_value<Vec2>(value);
}

ReadResult<Vec3> read_vec3(const JsonValue& value) {
    return read_value<Vec3>(value);
}

ReadResult<TwoSidedDto> read_two_sided(const JsonValue& value) {
    return read_value<TwoSidedDto>(value);
}

ReadResult<WasteAreaDto> read_waste_area(const JsonValue& value) {
    return read_value<WasteAreaDto>(value);
}

ReadResult<KeepOutDto> read_keep_out(const JsonValue& value) {
    return read_value<KeepOutDto>(value);
}

ReadResult<OptimizationConfigDto> read_optimization_config(const JsonValue& value) {
    return read_value<OptimizationConfigDto>(value);
}

}  // namespace velloran_client::records
