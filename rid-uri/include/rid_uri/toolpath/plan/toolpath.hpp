#pragma once
// What planning produces: the ordered machine moves of one program segment,
// with what planning found along them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::toolpath::plan {

using rid_uri::Point3D;

// Move types in stored order; the API writes their names in lower case.
enum class MoveType : uint8_t {
    Rapid,
    Linear,
    Traverse,
    ArcCw,
    ArcCcw,
    Dwell,
    ToolChange,
    Comment,
    SpindleSpeed,
    Coolant,
    Pause,
};
std::string_view to_string(MoveType type);  // "RAPID", "ARC_CW", ...
// Whether the move's target is a real tool position.
bool is_positional(MoveType type);

struct ToolMove {
    std::optional<Point3D> arc_center;
    // The point written instead of `target` under compensation that writes
    // the part edge; `target` stays the tool centre.
    std::optional<Point3D> programmed_point;
    std::optional<std::string> comment;
    std::optional<uint32_t> power;
    Point3D target;  // (0, 0, 0) for moves that are not positional
    double feed_rate = 0.0;
    int64_t dwell_time_ms = 0;
    // The tool number of a TOOL_CHANGE, the speed of a SPINDLE_SPEED.
    uint32_t number = 0;
    bool silent = false;
    bool manual = false;
    // 0 start left (G41), 1 start right (G42), 2 cancel (G40), 255 none.
    uint8_t compensation = 255;
    std::optional<property::Coolant> coolant;
    MoveType type = MoveType::Rapid;

    friend bool operator==(const ToolMove&, const ToolMove&) = default;
};

// One planned group inside a segment and the range of its moves.
struct GroupSpan {
    std::optional<std::string> operation_name;
    std::optional<std::string> comment;
    std::optional<std::string> tool_label;
    std::optional<std::string> pause_message;
    std::optional<uint32_t> rpm;
    std::optional<int32_t> power;
    double h_feed_rate = 0.0;
    double v_feed_rate = 0.0;
    uint64_t first_move = 0;
    uint64_t end_move = 0;  // index after the group's last move
    uint32_t tool_number = 0;
    std::optional<std::array<uint8_t, 16>> operation_id;
    std::optional<property::Coolant> coolant;

    friend bool operator==(const GroupSpan&, const GroupSpan&) = default;
};

// A run of moves whose shank (kind 0) or collet (kind 1) meets material.
struct CollisionEvent {
    std::vector<std::string> labels;
    std::optional<std::string> operation_name;
    Point3D position;
    uint8_t has_operation_id = 0;
    std::array<uint8_t, 16> operation_id{};
    uint8_t kind = 0;

    friend bool operator==(const CollisionEvent&, const CollisionEvent&) = default;
};

// A run of moves that bring the tool inside a keep-out.
struct KeepOutIntrusion {
    std::string keep_out_name;
    std::optional<std::string> operation_name;
    std::array<uint8_t, 16> keep_out_id{};
    Point3D position;
    uint8_t has_operation_id = 0;
    std::array<uint8_t, 16> operation_id{};

    friend bool operator==(const KeepOutIntrusion&, const KeepOutIntrusion&) = default;
};

// The travels a program written as a file for each tool makes at one of
// its tool changes, where the machine does not change tools in place: at the
// end of the file before it, from over where the change is made back to the
// origin, and at the start of the file after it, from the origin (the new
// tool in) back over there. Each is planned round the keep-outs with the
// envelope of the tool that makes it, as the return that ends a program is.
struct SectionTravel {
    // The index of the tool change in the segment's moves.
    uint64_t tool_change = 0;
    // The rapids after the tool change's position, before the file's own
    // closing lines take the tool home.
    std::vector<Point3D> leaving;
    // The rapids from home, after the next file's tool change, before its
    // rapid over the tool change's position.
    std::vector<Point3D> arriving;
    friend bool operator==(const SectionTravel&, const SectionTravel&) = default;
};

// The planned result of one program segment.
struct Toolpath {
    std::vector<ToolMove> moves;
    std::vector<GroupSpan> group_spans;
    std::vector<CollisionEvent> collision_events;
    std::vector<KeepOutIntrusion> keep_out_intrusions;
    // One for each tool change after the first positional move whose travels
    // to and from the origin meet a keep-out; none for the others.
    std::vector<SectionTravel> section_travels;
    uint8_t kind = 0;             // 0 spindle, 1 laser, 2 drag
    std::optional<uint8_t> pass;  // the pass of a two-sided job

    friend bool operator==(const Toolpath&, const Toolpath&) = default;
};

}  // namespace rid_uri::toolpath::plan
