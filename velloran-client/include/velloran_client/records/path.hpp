#pragma once
// A part's 2-D paths (metadata only: geometry is served on demand), their
// dogbone layers, and the named groups that organise them, with the three
// edits the project replica applies to a part's list of path groups.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/boxed.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

// Which way a dogbone relief opens.
enum class DogboneStyle : uint8_t { Corner, Horizontal, Vertical, LongWall, ShortWall };
std::span<const std::string_view> enum_names(std::type_identity<DogboneStyle>);
std::string_view to_string(DogboneStyle style);
std::optional<DogboneStyle> parse_dogbone_style(std::string_view text);

// Which side of the path the tool cuts away (the waste side).
enum class CutSide : uint8_t { Inside, Outside };
std::span<const std::string_view> enum_names(std::type_identity<CutSide>);
std::string_view to_string(CutSide side);
std::optional<CutSide> parse_cut_side(std::string_view text);

inline constexpr double kDefaultFilletRatio = 0.125;

// One dogbone layer. `style` is the one required key of these records.
struct PathModifierDto {
    DogboneStyle style = DogboneStyle::Corner;
    double diameter = 0.0;  // mm
    CutSide cut_side = CutSide::Inside;
    // Of `diameter`; null reads as the default too.
    double fillet_ratio = kDefaultFilletRatio;
    // Corners to relieve (X and Y count); empty: every eligible corner.
    std::vector<Vec3> corner_markers;
    friend bool operator==(const PathModifierDto&, const PathModifierDto&) = default;
};

// One path's metadata. A path with a dogbone layer presents the layer in
// `modifier` and the path it wraps in `base`, one level per layer down to
// the bare path; every level carries the same id.
struct PathDto {
    std::string id;
    std::optional<std::string> name;
    bool closed = false;
    StringMap attributes;  // kept from the imported source, sorted by key
    std::optional<PathModifierDto> modifier;
    Boxed<PathDto> base;
    std::optional<std::string> direction;  // "CW" or "CCW" as sent, unchecked
    double length = 0.0;                   // mm
    friend bool operator==(const PathDto&, const PathDto&) = default;
};

// A named collection of a part's paths with nested sub-groups.
struct PathGroupDto {
    std::string id;
    std::string name;
    std::vector<std::string> path_ids;  // direct members, in insertion order
    std::vector<PathGroupDto> children;
    friend bool operator==(const PathGroupDto&, const PathGroupDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<PathModifierDto>);
const RecordSpec& record_spec(std::type_identity<PathDto>);
const RecordSpec& record_spec(std::type_identity<PathGroupDto>);

// One path from answer text (the reader standing at it) and from a value.
[[nodiscard]] bool read_path(TextReader& in, PathDto& out);
ReadResult<PathDto> read_path_value(const JsonValue& value);
// An optional modifier: null gives none.
[[nodiscard]] bool read_path_modifier(TextReader& in, std::optional<PathModifierDto>& out);
ReadResult<std::optional<PathModifierDto>> read_path_modifier_value(const JsonValue& value);
[[nodiscard]] ReadResult<PathGroupDto> read_path_group_value(const JsonValue& value);
ReadResult<std::vector<PathGroupDto>> read_path_group_list_value(const JsonValue& value);

// The edits of a part's top-level path groups: every group of `groups` with
// that id (compared byte for byte) is changed; nested children are not
// looked at; an id that matches nothing changes nothing.
void set_path_group_members(std::vector<PathGroupDto>& groups, std::string_view group_id,
                            const std::vector<std::string>& path_ids);
void remove_path_group(std::vector<PathGroupDto>& groups, std::string_view group_id);
void rename_path_group(std::vector<PathGroupDto>& groups, std::string_view group_id,
                       std::string_view name);

}  // namespace velloran_client::records
