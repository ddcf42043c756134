#include "velloran_client/records/part.hpp"

#include <array>

#include "records/set_aside.hpp"

namespace velloran_client::records {

namespace {

constexpr std::array<std::string_view, 5> kPivotAnchors = {"TOP_LEFT", "TOP_RIGHT", "BOTTOM_LEFT",
                                                           "BOTTOM_RIGHT", "CENTER"};
constexpr std::array<std::string_view, 2> kFlipAxes = {"X", "Y"};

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
    static constexpr FieldSpec kFields[] = {
        field<&PivotDto::anchor>("anchor"),
        field<&PivotDto::x>("x"),
        field<&PivotDto::y>("y"),
    };
    static constexpr RecordSpec kSpec{"PivotDto", "struct PivotDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartModifierDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PartModifierDto::type>("type"),
        field<&PartModifierDto::label>("label"),
        field<&PartModifierDto::enabled>("enabled"),
        field<&PartModifierDto::translate_x>("translate_x"),
        field<&PartModifierDto::translate_y>("translate_y"),
        field<&PartModifierDto::scale>("scale"),
        field<&PartModifierDto::rotation>("rotation"),
        field<&PartModifierDto::pivot>("pivot"),
        field<&PartModifierDto::axis>("axis"),
    };
    static constexpr RecordSpec kSpec{"PartModifierDto", "struct PartModifierDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<BoundingBoxDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&BoundingBoxDto::min_x>("min_x"),
        field<&BoundingBoxDto::min_y>("min_y"),
        field<&BoundingBoxDto::max_x>("max_x"),
        field<&BoundingBoxDto::max_y>("max_y"),
    };
    static constexpr RecordSpec kSpec{"BoundingBoxDto", "struct BoundingBoxDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartSource>) {
    static constexpr FieldSpec kFields[] = {
        field<&PartSource::kind>("kind"),
        field<&PartSource::origin_path>("origin_path"),
    };
    static constexpr RecordSpec kSpec{"PartSource", "struct PartSource", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PartDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PartDto::id>("id"),
        field<&PartDto::name>("name"),
        field<&PartDto::source>("source"),
        field<&PartDto::modifier>("modifier"),
        field<&PartDto::base>("base"),
        field<&PartDto::path_ids>("path_ids"),
        field<&PartDto::path_groups>("path_groups"),
        field<&PartDto::bbox>("bbox"),
        field<&PartDto::width>("width"),
        field<&PartDto::height>("height"),
    };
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
