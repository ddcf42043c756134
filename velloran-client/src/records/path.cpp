#include "velloran_client/records/path.hpp"

#include <algorithm>
#include <array>

#include "records/wire_reader_table.hpp"
#include "velloran_wire/part.hpp"

namespace velloran_client::records {

namespace {

constexpr const auto& kDogboneStyles = velloran_wire::kDogboneStyleWords;
constexpr const auto& kCutSides = velloran_wire::kCutSideWords;

template <class E, size_t N>
std::optional<E> parse_name(const std::array<std::string_view, N>& names, std::string_view text) {
    const auto it = std::find(names.begin(), names.end(), text);
    if (it == names.end()) {
        return std::nullopt;
    }
    return static_cast<E>(it - names.begin());
}

}  // namespace

std::span<const std::string_view> enum_names(std::type_identity<DogboneStyle>) {
    return kDogboneStyles;
}
std::string_view to_string(DogboneStyle style) {
    return kDogboneStyles[static_cast<size_t>(style)];
}
std::optional<DogboneStyle> parse_dogbone_style(std::string_view text) {
    return parse_name<DogboneStyle>(kDogboneStyles, text);
}

std::span<const std::string_view> enum_names(std::type_identity<CutSide>) {
    return kCutSides;
}
std::string_view to_string(CutSide side) {
    return kCutSides[static_cast<size_t>(side)];
}
std::optional<CutSide> parse_cut_side(std::string_view text) {
    return parse_name<CutSide>(kCutSides, text);
}

const RecordSpec& record_spec(std::type_identity<PathModifierDto>) {
    static constexpr auto kWire = velloran_wire::path_modifier_fields<PathModifierDto>();
    static constexpr auto kFields = with_fields(
        wire_field_specs<kWire>(),
        std::array{
            field<&PathModifierDto::style>(wire_key<kWire, &PathModifierDto::style>,
                                           Absence::Required),
            field<&PathModifierDto::fillet_ratio>(wire_key<kWire, &PathModifierDto::fillet_ratio>,
                                                  Absence::NullGivesDefault),
            field<&PathModifierDto::corner_markers>(
                wire_key<kWire, &PathModifierDto::corner_markers>, Absence::NullGivesDefault),
        });
    static constexpr RecordSpec kSpec{"PathModifierDto", "struct PathModifierDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathDto>) {
    static constexpr auto kWire = velloran_wire::path_fields<PathDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PathDto", "struct PathDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathGroupDto>) {
    static constexpr auto kWire = velloran_wire::path_group_fields<PathGroupDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PathGroupDto", "struct PathGroupDto", kFields};
    return kSpec;
}

bool read_path(TextReader& in, PathDto& out) {
    return read_from(in, out);
}

ReadResult<PathDto> read_path_value(const JsonValue& value) {
    return read_value<PathDto>(value);
}

bool read_path_modifier(TextReader& in, std::optional<PathModifierDto>& out) {
    return read_from(in, out);
}

ReadResult<std::optional<PathModifierDto>> read_path_modifier_value(const JsonValue& value) {
    return read_value<std::optional<PathModifierDto>>(value);
}

ReadResult<PathGroupDto> read_path_group_value(const JsonValue& value) {
    return read_value<PathGroupDto>(value);
}

ReadResult<std::vector<PathGroupDto>> read_path_group_list_value(const JsonValue& value) {
    return read_value<std::vector<PathGroupDto>>(value);
}

void set_path_group_members(std::vector<PathGroupDto>& groups, std::string_view group_id,
                            const std::vector<std::string>& path_ids) {
    for (PathGroupDto& group : groups) {
        if (group.id == group_id) {
            group.path_ids = path_ids;
        }
    }
}

void remove_path_group(std::vector<PathGroupDto>& groups, std::string_view group_id) {
    std::erase_if(groups, [&](const PathGroupDto& group) { return group.id == group_id; });
}

void rename_path_group(std::vector<PathGroupDto>& groups, std::string_view group_id,
                       std::string_view name) {
    for (PathGroupDto& group : groups) {
        if (group.id == group_id) {
            group.name = std::string(name);
        }
    }
}

}  // namespace velloran_client::records
