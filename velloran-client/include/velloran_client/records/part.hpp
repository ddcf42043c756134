#pragma once
// A project's parts as the client holds them: a part with its outermost
// modifier layer and, in `base`, the part that layer wraps (one record per
// layer down to the bare part, all with the same id), the layer's pivot and
// bounding box, the part's import source, and an element of the project
// state's `parts`: the part with all its paths. Values are held as sent,
// unchecked: a layer's `type` and a source's `kind` are free texts; only the
// pivot anchor and the flip axis are read as enumerations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/boxed.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path.hpp"

namespace velloran_client::records {

// A named point of the bounding box of a layer's input, y pointing up.
enum class PivotAnchor : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Center };
std::span<const std::string_view> enum_names(std::type_identity<PivotAnchor>);
std::string_view to_string(PivotAnchor anchor);
// The anchor a name gives, or the unknown-variant error listing the five.
[[nodiscard]] ReadResult<PivotAnchor> pivot_anchor_variant(std::string_view name);

// X mirrors across the X axis (Y values change sign); Y across the Y axis.
enum class FlipAxis : uint8_t { X, Y };
std::span<const std::string_view> enum_names(std::type_identity<FlipAxis>);
std::string_view to_string(FlipAxis axis);

// With an anchor, that point of the input's box (following the geometry);
// without, the custom point (x, y), a missing coordinate meaning 0. Held as
// sent, also when both are given.
struct PivotDto {
    std::optional<PivotAnchor> anchor;
    std::optional<double> x;
    std::optional<double> y;
    friend bool operator==(const PivotDto&, const PivotDto&) = default;
};

// One modifier layer. The server writes "transform" layers with the four
// transform values and a pivot, "flip" layers with an axis and a pivot; the
// record reads every field whatever the type.
struct PartModifierDto {
    std::string type;
    std::string label;
    bool enabled = false;
    std::optional<double> translate_x;
    std::optional<double> translate_y;
    std::optional<double> scale;     // 1.0 is 100 %
    std::optional<double> rotation;  // degrees, counter-clockwise
    std::optional<PivotDto> pivot;
    std::optional<FlipAxis> axis;
    friend bool operator==(const PartModifierDto&, const PartModifierDto&) = default;
};

// Project millimetres, held as sent (a minimum above its maximum too).
struct BoundingBoxDto {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    friend bool operator==(const BoundingBoxDto&, const BoundingBoxDto&) = default;
};

// Where a part was imported from; `kind` as sent ("dxf", "svg", "gerber",
// "excellon").
struct PartSource {
    std::string kind;
    std::optional<std::string> origin_path;
    friend bool operator==(const PartSource&, const PartSource&) = default;
};

// One layer of a part: a bare part has neither `modifier` nor `base`.
// `path_ids`, `bbox`, `width` and `height` are this layer's; `source` is
// set on the top layer of an imported part only.
struct PartDto {
    std::string id;
    std::string name;
    std::optional<PartSource> source;
    std::optional<PartModifierDto> modifier;
    Boxed<PartDto> base;
    std::vector<std::string> path_ids;
    std::vector<PathGroupDto> path_groups;  // the roots of the part's group tree
    std::optional<BoundingBoxDto> bbox;     // none without drawable geometry
    double width = 0.0;                     // mm
    double height = 0.0;                    // mm
    friend bool operator==(const PartDto&, const PartDto&) = default;
};

// An element of the project state's `parts`: the part's keys and, beside
// them in the same object, `paths`. Read from an object only: `paths` as it
// comes, the part from the other members after the object ends, so a bad
// `paths` is reported before a bad part value wherever they stand.
struct PartStateDto {
    PartDto part;
    std::vector<PathDto> paths;
    friend bool operator==(const PartStateDto&, const PartStateDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<PivotDto>);
const RecordSpec& record_spec(std::type_identity<PartModifierDto>);
const RecordSpec& record_spec(std::type_identity<BoundingBoxDto>);
const RecordSpec& record_spec(std::type_identity<PartSource>);
const RecordSpec& record_spec(std::type_identity<PartDto>);

// The number of the field a layer's key names (1 to 9, in declared order);
// none for any other key.
std::optional<size_t> part_modifier_field(std::string_view key);

struct PartStateCodec {
    static bool read_text(TextReader& in, PartStateDto& out);
    static bool read_value(ValueReader& in, const JsonValue& value, PartStateDto& out);
};
template <>
struct DefaultCodec<PartStateDto> {
    using type = PartStateCodec;
};

// From parsed values (event payloads and their members). The optional ones
// give none for null.
[[nodiscard]] ReadResult<PartDto> read_part_value(const JsonValue& value);
ReadResult<std::optional<PartSource>> read_part_source_value(const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<PartModifierDto>> read_part_modifier_value(
    const JsonValue& value);
ReadResult<std::optional<PivotDto>> read_pivot_value(const JsonValue& value);
[[nodiscard]] ReadResult<std::optional<BoundingBoxDto>> read_bounding_box_value(
    const JsonValue& value);
// A JSON array of paths, in order; anything else fails expecting "a
// sequence".
[[nodiscard]] ReadResult<std::vector<PathDto>> read_path_list_value(const JsonValue& value);
ReadResult<PartStateDto> read_part_state_value(const JsonValue& value);

// One `parts` element from answer text, the reader standing at it.
[[nodiscard]] bool read_part_state(TextReader& in, PartStateDto& out);

}  // namespace velloran_client::records
