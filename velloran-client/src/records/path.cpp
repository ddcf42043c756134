#include "velloran_client/records/path.hpp"

#include <algorithm>
#include <array>

namespace velloran_client::records {

namespace {

constexpr std::array<std::string_view, 5> kDogboneStyles = {"CORNER", "HORIZONTAL", "VERTICAL",
                                                            "LONG_WALL", "SHORT_WALL"};
constexpr std::array<std::string_view, 2> kCutSides = {"INSIDE", "OUTSIDE"};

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
    static constexpr FieldSpec kFields[] = {
        field<&PathModifierDto::style>("style", Absence::Required),
        field<&PathModifierDto::diameter>("diameter"),
        field<&PathModifierDto::cut_side>("cut_side"),
        field<&PathModifierDto::fillet_ratio>("fillet_ratio", Absence::NullGivesDefault),
        field<&PathModifierDto::corner_markers>("corner_markers", Absence::NullGivesDefault),
    };
    static constexpr RecordSpec kSpec{"PathModifierDto", "struct PathModifierDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathDto::id>("id"),
        field<&PathDto::name>("name"),
        field<&PathDto::closed>("closed"),
        field<&PathDto::attributes>("attributes"),
        field<&PathDto::modifier>("modifier"),
        field<&PathDto::base>("base"),
        field<&PathDto::direction>("direction"),
        field<&PathDto::length>("length"),
    };
    static constexpr RecordSpec kSpec{"PathDto", "struct PathDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathGroupDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathGroupDto::id>("id"),
        field<&PathGroupDto::name>("name"),
        field<&PathGroupDto::path_ids>("path_ids"),
        field<&PathGroupDto::children>("children"),
    };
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
