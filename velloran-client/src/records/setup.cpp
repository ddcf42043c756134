#include "velloran_client/records/setup.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/operation.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

const RecordSpec& record_spec(std::type_identity<Vec2>) {
    static constexpr auto kWire = velloran_wire::vec2_fields<Vec2>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"Vec2", "struct Vec2", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<TwoSidedDto>) {
    static constexpr auto kWire = wire::two_sided_fields<TwoSidedDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"TwoSidedDto", "struct TwoSidedDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<WasteAreaDto>) {
    static constexpr auto kWire = wire::waste_area_fields<WasteAreaDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"WasteAreaDto", "struct WasteAreaDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<KeepOutDto>) {
    static constexpr auto kWire = wire::keep_out_fields<KeepOutDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"KeepOutDto", "struct KeepOutDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<OptimizationConfigDto>) {
    using O = OptimizationConfigDto;
    static constexpr auto kWire = wire::optimization_fields<O>();
    static constexpr auto kFields = wire_field_specs<kWire>(
        wire::optimization_field<&O::arc_fit_z_tolerance>().name, wire::kArcFitZToleranceAlias);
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
