#pragma once
// Wire records of a project's geometry: `PartDto` with its modifier layer,
// bounding box and path groups, and `PathDto` with its dogbone layer. The
// common rules of operation_record.hpp hold. A modifier layer and the part
// or path it wraps share one id; `base` nests down to the bare record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/wire_enum.hpp"

namespace velloran_server::records {

struct PartSourceDto {
    std::string kind;  // the import kind set by the import route
    std::optional<std::string> origin_path;
};

enum class PartModifierType : uint8_t { Transform, Flip };
std::string_view to_string(PartModifierType type);
template <>
std::optional<PartModifierType> parse_wire<PartModifierType>(std::string_view text);

enum class PivotAnchor : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Center };
std::string_view to_string(PivotAnchor anchor);
template <>
std::optional<PivotAnchor> parse_wire<PivotAnchor>(std::string_view text);
// The engine's anchor values 0 to 4; any other value is a custom point.
std::optional<PivotAnchor> pivot_anchor_from_engine(uint8_t value);

enum class FlipAxis : uint8_t { X, Y };
std::string_view to_string(FlipAxis axis);
template <>
std::optional<FlipAxis> parse_wire<FlipAxis>(std::string_view text);

// All three keys always present; `anchor` null for a custom point, whose
// coordinates are in the layer's input space (non-finite → null).
struct PivotDto {
    std::optional<PivotAnchor> anchor;
    std::optional<double> x;
    std::optional<double> y;
};

// `type`, `label`, `enabled`, then only the keys the layer carries, in the
// order translate_x, translate_y, scale, rotation, pivot, axis.
struct PartModifierDto {
    PartModifierType type = PartModifierType::Transform;
    std::string label;
    bool enabled = true;
    std::optional<double> translate_x;
    std::optional<double> translate_y;
    std::optional<double> scale;
    std::optional<double> rotation;  // degrees, counter-clockwise
    std::optional<PivotDto> pivot;
    std::optional<FlipAxis> axis;
};

struct BoundingBoxDto {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

struct PathGroupDto {
    std::string id;
    std::string name;
    std::vector<std::string> path_ids;
    std::vector<PathGroupDto> children;
};

struct PartDto {
    std::string id;
    std::string name;
    std::optional<PartSourceDto> source;
    std::optional<PartModifierDto> modifier;
    std::shared_ptr<const PartDto> base;  // written only with `modifier`; null otherwise
    std::vector<std::string> path_ids;
    std::vector<PathGroupDto> path_groups;
    std::optional<BoundingBoxDto> bbox;
    double width = 0.0;
    double height = 0.0;
};

enum class DogboneStyle : uint8_t { Corner, Horizontal, Vertical, LongWall, ShortWall };
std::string_view to_string(DogboneStyle style);
template <>
std::optional<DogboneStyle> parse_wire<DogboneStyle>(std::string_view text);

enum class CutSide : uint8_t { Inside, Outside };
std::string_view to_string(CutSide side);
template <>
std::optional<CutSide> parse_wire<CutSide>(std::string_view text);

struct PathModifierDto {
    DogboneStyle style = DogboneStyle::Corner;
    double diameter = 0.0;
    CutSide cut_side = CutSide::Inside;
    double fillet_ratio = 0.0;
    std::vector<Vec3> corner_markers;  // [] when every corner is relieved
};

enum class PathDirection : uint8_t { Cw, Ccw };
std::string_view to_string(PathDirection direction);
template <>
std::optional<PathDirection> parse_wire<PathDirection>(std::string_view text);

struct PathDto {
    std::string id;
    std::optional<std::string> name;
    bool closed = false;
    // Written with keys in ascending byte order (a repeated key: last value).
    std::vector<std::pair<std::string, std::string>> attributes;
    std::optional<PathModifierDto> modifier;
    std::shared_ptr<const PathDto> base;     // written only with `modifier`
    std::optional<PathDirection> direction;  // null for an open path
    double length = 0.0;
};

nlohmann::ordered_json part_to_value(const PartDto& record);
nlohmann::ordered_json pivot_to_value(const PivotDto& record);
nlohmann::ordered_json path_group_to_value(const PathGroupDto& record);
nlohmann::ordered_json path_to_value(const PathDto& record);
nlohmann::ordered_json paths_to_value(const std::vector<PathDto>& records);

void part_to_json(std::string& out, const PartDto& record);
void path_to_json(std::string& out, const PathDto& record);
void path_dtos_to_json(std::string& out, const std::vector<PathDto>& records);

}  // namespace velloran_server::records
