#include "velloran_client/records/part.hpp"

#include <array>

#include "records/set_aside.hpp"
#include "records/wire_reader_table.hpp"
#include "velloran_wire/part.hpp"

namespace velloran_client::records {

namespace {

constexpr const auto& kPivotAnchors = velloran_wire::kPivotAnchorWords;
constexpr const auto& kFlipAxes = velloran_wire::kFlipAxisWords;

constexpr std::string_view kPaths = "paths";
constexpr std::string_view kPartState = "struct PartStateDto";

}  // namespace

std::span<const std::string_view> enum_names(std::type_identity<PivotAnchor>) {
    return kPivotAnchors;
}
std::string_view to_string(PivotAnchor anchor) {
    return kPivotAnchors[static_cast<size_t>(anchor)];
}
ReadResult<PivotAnchor> pivot_anchor_variant(std::string_view name) {
    return read_value<PivotAnchor>(JsonValue(std::string(name)));
}

std::span<const std::string_view> enum_names(std::type_identity<FlipAxis>) {
    return kFlipAxes;
}
std::string_view to_string(FlipAxis axis) {
    return kFlipAxes[static_cast<size_t>(axis)];
}

const RecordSpec& record_spec(std::type_identity<PivotDto>) {
    static constexpr auto kWire = velloran_wire::pivot_fields<PivotDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PivotDto", "struct PivotDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartModifierDto>) {
    static constexpr auto kWire = velloran_wire::part_modifier_fields<PartModifierDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PartModifierDto", "struct PartModifierDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<BoundingBoxDto>) {
    static constexpr auto kWire = velloran_wire::bounding_box_fields<BoundingBoxDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"BoundingBoxDto", "struct BoundingBoxDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartSource>) {
    static constexpr auto kWire = velloran_wire::part_source_fields<PartSource>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PartSource", "struct PartSource", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartDto>) {
    static constexpr auto kWire = velloran_wire::part_fields<PartDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PartDto", "struct PartDto", kFields};
    return kSpec;
}

std::optional<size_t> part_modifier_field(std::string_view key) {
    return field_number(spec_of<PartModifierDto>(), key);
}

bool PartStateCodec::read_text(TextReader& in, PartStateDto& out) {
    bool paths_seen = false;
    return detail::read_text_setting_aside(in, kPartState, spec_of<PartDto>(), &out.part,
                                           [&](TextReader& at, std::string_view key, bool& taken) {
                                               if (key != kPaths) {
                                                   return true;
                                               }
                                               taken = true;
                                               if (paths_seen) {
                                                   return at.fail("duplicate field `paths`");
                                               }
                                               paths_seen = true;
                                               return read_from(at, out.paths);
                                           });
}

bool PartStateCodec::read_value(ValueReader& in, const JsonValue& value, PartStateDto& out) {
    return detail::read_value_setting_aside(
        in, value, kPartState, spec_of<PartDto>(), &out.part,
        [&](ValueReader& at, std::string_view key, const JsonValue& item, bool& taken) {
            if (key != kPaths) {
                return true;
            }
            taken = true;
            return CodecFor<std::vector<PathDto>>::read_value(at, item, out.paths);
        });
}

ReadResult<PartDto> read_part_value(const JsonValue& value) {
    return read_value<PartDto>(value);
}

ReadResult<std::optional<PartSource>> read_part_source_value(const JsonValue& value) {
    return read_value<std::optional<PartSource>>(value);
}

ReadResult<std::optional<PartModifierDto>> read_part_modifier_value(const JsonValue& value) {
    return read_value<std::optional<PartModifierDto>>(value);
}

ReadResult<std::optional<PivotDto>> read_pivot_value(const JsonValue& value) {
    return read_value<std::optional<PivotDto>>(value);
}

ReadResult<std::optional<BoundingBoxDto>> read_bounding_box_value(const JsonValue& value) {
    return read_value<std::optional<BoundingBoxDto>>(value);
}

ReadResult<std::vector<PathDto>> read_path_list_value(const JsonValue& value) {
    return read_value<std::vector<PathDto>>(value);
}

ReadResult<PartStateDto> read_part_state_value(const JsonValue& value) {
    return read_value<PartStateDto>(value);
}

bool read_part_state(TextReader& in, PartStateDto& out) {
    return read_from(in, out);
}

}  // namespace velloran_client::records
