#pragma once
// One unit of planning: the cuts an operation wants made (or laser pulses, or
// a programmed stop) with everything the planner needs to know about the
// tool, the feeds and the machine for them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan {

// The cutting tool as planning sees it. The radius at a depth d below the
// stock top is tip_radius + d * radius_growth.
struct ToolShape {
    double tip_radius = 0.0;     // a laser's spot radius
    double radius_growth = 0.0;  // per mm above the tip; 0 for straight bits
    double corner_radius = 0.0;  // 0 square, the radius for a ball end

    // The radius at height z (z >= 0 is at or above the stock top).
    double radius_at(double z) const;
    // The radius of what rises above flutes `flute_length` long: the bit's
    // at the flutes' top, or the shank's (`shank_radius`) where wider.
    double radius_above_flutes(double flute_length, std::optional<double> shank_radius) const;

    friend bool operator==(const ToolShape&, const ToolShape&) = default;
};

// Laser pulses: the beam fires at each point for the time of the same index.
// At least one point, as many times as points, each at least 1 ms.
struct PulseSet {
    std::vector<Point3D> points;
    std::vector<int64_t> times;

    friend bool operator==(const PulseSet&, const PulseSet&) = default;
};

// The order in which clearing passes are cut.
enum class ClearingOrder : uint8_t { InsideOut = 0, OutsideIn = 1, Optimal = 2 };
std::string_view to_string(ClearingOrder order);  // "INSIDE_OUT", ...
std::optional<ClearingOrder> parse_clearing_order(std::string_view name);
// The names in code order.
std::span<const std::string_view> clearing_order_names();

// Pass kinds of a group.
inline constexpr uint8_t kNormalPass = 0;
inline constexpr uint8_t kSpringPass = 2;

// Order modes: absent lets the planner order the cuts; this one keeps the
// order but lets it run backwards as a whole; any other keeps it.
inline constexpr uint8_t kReversibleOrder = 2;

// Laser speed modes of a group: AS_SET runs the feed and power set; FASTEST
// lets move assembly raise both towards full power and the top feed.
inline constexpr uint8_t kAsSetLaserSpeed = 0;
inline constexpr uint8_t kFastestLaserSpeed = 1;

// Copying a group is its clone: every field is copied and the cuts keep
// sharing their runs. A group with other cuts and the same settings is a copy
// with `paths` replaced.
struct CuttingGroup {
    // What the planner makes of a group: a pause whenever a message is set,
    // else pulses when it has no cuts but pulses, else cuts.
    enum class Kind : uint8_t { Pause, Pulse, Path, Empty };

    std::optional<ToolShape> tool_shape;
    // Height of the top of the flutes above the tip; turns on the shank and
    // collet check.
    std::optional<double> flute_length;
    // Half the shank's width, when the tool says it: a shank wider than the
    // flutes meets the walls the flutes cut.
    std::optional<double> shank_radius;
    std::optional<property::EntryStrategy> entry_strategy;
    std::vector<CuttingPath> paths;
    // The operation's own note; planning never reads it.
    std::string text;
    // Copied into each collision event.
    std::vector<std::string> labels;
    // The group's title, written as a comment before its cuts.
    std::optional<std::string> comment;
    // The label of the tool-change move.
    std::optional<std::string> tool_label;
    // Where links between cuts may stay low.
    std::optional<lib_polygon::PolygonSet> stay_down_region;
    // Where the tool's centre must stay on an entry beside a cut (a helix):
    // a clearing's region, already shrunk by the tool radius. None leaves
    // the entry to the stock probes alone.
    std::optional<lib_polygon::PolygonSet> entry_region;
    std::optional<std::string> operation_name;
    // Only in a pause group: what the machine shows when it stops.
    std::optional<std::string> pause_message;
    // Only in a pulse group.
    std::optional<PulseSet> pulses;
    std::optional<uint32_t> rpm;
    // Laser power, the S value 0 to 1000.
    std::optional<uint32_t> power;
    double h_feed_rate = 0.0;
    double v_feed_rate = 0.0;
    // How far the tool lifts between adjacent cuts; 0 joins them straight.
    double link_lift = 0.0;
    // Laser overscan before and after each open cut.
    double overscan = 0.0;
    // Engagement at which h_feed_rate applies; 0 turns feed adjustment off.
    double engagement_reference = 0.0;
    uint32_t tool_number = 0;
    // Groups of one tool need no tool change between them.
    std::optional<lib_base::Uuid> tool_id;
    bool manual_tool_change = false;
    // The laser speed mode, carried for move assembly.
    uint8_t laser_speed = 0;
    // Cut the paths in the given order.
    bool keep_order = false;
    std::optional<lib_base::Uuid> operation_id;
    // Entries may cut into material marked as waste.
    bool entries_in_waste = false;
    // kNormalPass or kSpringPass; anything but 0 keeps the cuts out of
    // air-cut removal.
    uint8_t pass_kind = kNormalPass;
    std::optional<uint8_t> order_mode;
    std::optional<property::Coolant> coolant;
    // One flag per cut, true when the tool works on the inside of that closed
    // cut (leads are placed by it); empty when the operation does not say.
    std::vector<bool> inside_flags;
    // Order clearing passes by this instead of the planner's own tour.
    std::optional<ClearingOrder> clearing_order;

    // A group of these cuts with every other field at its default.
    // "CuttingGroup requires at least one path" for an empty list.
    [[nodiscard]] static CamResult<CuttingGroup> create(std::vector<CuttingPath> paths);
    // A pulse group without cuts. "Pulses need at least one point and a
    // positive time for each" when there is no point, the lists differ in
    // length or a time is below 1.
    [[nodiscard]] static CamResult<CuttingGroup> from_pulses(std::vector<Point3D> points,
                                                             std::vector<int64_t> times);
    // The same with one time for every point.
    [[nodiscard]] static CamResult<CuttingGroup> from_uniform_pulses(std::vector<Point3D> points,
                                                                     uint64_t time_ms);

    Kind kind() const;
    // Feeds above zero and an entry strategy: what a path group must carry
    // before it is planned.
    bool has_cut_settings() const;
};

}  // namespace rid_uri::toolpath::plan
