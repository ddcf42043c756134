#pragma once
// The small records of a project's setup that the project record carries:
// a point in the plane, how a two-sided stock turns over, the stock marked
// as waste, the places no move may enter and the toolpath optimisation
// settings. Their values are held as the server sent them: the texts of the
// server's fixed word sets (`turn`, `side`, `shape`, `frame`) unchecked, the
// numbers unchecked. Each record has the object and the field-order array
// forms; every key may be missing.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

// Millimetres; an absent coordinate is 0.0.
struct Vec2 {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct TwoSidedDto {
    std::string turn;        // "END_FOR_END" or "SIDE_OVER_SIDE" as sent
    std::vector<Vec2> pins;  // the registration pins, any number
    double hole_diameter = 0.0;
    double pitch = 0.0;  // of the spoilboard holes the pins sit in
    friend bool operator==(const TwoSidedDto&, const TwoSidedDto&) = default;
};

struct WasteAreaDto {
    std::vector<std::string> path_ids;  // closed paths; nested ones fill even-odd
    double end_depth = 0.0;             // below the stock top (negative)
    std::string side;                   // "INSIDE" or "OUTSIDE" as sent
    friend bool operator==(const WasteAreaDto&, const WasteAreaDto&) = default;
};

// A clamp, a vice jaw, a tool setter: a rectangle from (x0, y0) to (x1, y1),
// a circle about (x0, y0) of `radius`, or the inside of the path `path_id`,
// by `shape`; from `bottom` to `top` above the spoilboard, grown by
// `margin`, placed from the work or the machine zero by `frame`.
struct KeepOutDto {
    std::string id;  // empty for one the server has not stored yet
    std::string name;
    std::string shape;  // "RECTANGLE", "CIRCLE" or "PATH" as sent
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double radius = 0.0;
    std::optional<std::string> path_id;
    double bottom = 0.0;
    double top = 0.0;
    double margin = 0.0;
    std::string frame;  // "WORK" or "MACHINE" as sent
    friend bool operator==(const KeepOutDto&, const KeepOutDto&) = default;
};

// `arc_fit_z_tolerance` is also read under the key "arc_fit_ztolerance";
// both keys in one object are one field given twice.
struct OptimizationConfigDto {
    bool cross_operation_ordering_enabled = false;
    double collinear_tolerance = 0.0;
    double arc_fit_xy_tolerance = 0.0;
    double arc_fit_z_tolerance = 0.0;
    double arc_fit_min_arc_length = 0.0;
    double arc_fit_min_arc_angle = 0.0;  // degrees
    double voxel_resolution = 0.0;       // mm
    // On: the resolution is worked out at each generation and
    // `voxel_resolution` is not used.
    bool auto_voxel_resolution = false;
    friend bool operator==(const OptimizationConfigDto&, const OptimizationConfigDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<Vec2>);
const RecordSpec& record_spec(std::type_identity<TwoSidedDto>);
const RecordSpec& record_spec(std::type_identity<WasteAreaDto>);
const RecordSpec& record_spec(std::type_identity<KeepOutDto>);
const RecordSpec& record_spec(std::type_identity<OptimizationConfigDto>);

// The number of the field a key names (1 for the first in declared order),
// compared byte for byte; none for any other key.
std::optional<size_t> keep_out_field(std::string_view key);
std::optional<size_t> optimization_config_field(std::string_view key);

// The readers of a parsed value (a `project.setup.changed` payload's member
// or a member the project-state reader set aside); null is refused, naming
// "struct <record>": a caller whose field allows null tests for it first.
// From answer text, `read_from<T>` reads the same records by the same rules.
[[nodiscard]] ReadResult<Vec2> read_vec2(const JsonValue& value);
ReadResult<Vec3> read_vec3(const JsonValue& value);
[[nodiscard]] ReadResult<TwoSidedDto> read_two_sided(const JsonValue& value);
ReadResult<WasteAreaDto> read_waste_area(const JsonValue& value);
[[nodiscard]] ReadResult<KeepOutDto> read_keep_out(const JsonValue& value);
ReadResult<OptimizationConfigDto> read_optimization_config(const JsonValue& value);

}  // namespace velloran_client::records
