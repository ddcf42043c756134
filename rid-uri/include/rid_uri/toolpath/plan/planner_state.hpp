#pragma once
// What the cutting-group planner carries from one group of a program segment
// to the next. Move assembly makes one per segment and lends it to the
// planner for each group; the planner only appends to its lists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/compensation.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"
#include "rid_uri/toolpath/plan/link_floor.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::plan {

// Segment kinds (`PlannerState::batch_kind`).
inline constexpr int32_t kSpindleBatch = 0;
inline constexpr int32_t kLaserBatch = 1;
inline constexpr int32_t kDragBatch = 2;

// The keep-out a run of intruding moves is in, so that a run yields one
// record. None after a move that stays clear of every keep-out.
struct IntrusionRun {
    // The operation of the group the run began in; none for a group that
    // names no operation.
    std::optional<lib_base::Uuid> operation_id;
    lib_base::Uuid keep_out_id;
    friend bool operator==(const IntrusionRun&, const IntrusionRun&) = default;
};

// Who a shank and collet check speaks for: off (laser segments, groups
// without a tool shape or flute length), or on for a group with or without an
// operation id.
struct CollisionOrigin {
    enum class Check : uint8_t { Off, On, OnWithOperation };

    Check check = Check::Off;
    lib_base::Uuid operation_id;  // OnWithOperation only

    bool is_off() const { return check == Check::Off; }
    friend bool operator==(const CollisionOrigin& a, const CollisionOrigin& b) {
        return a.check == b.check &&
               (a.check != Check::OnWithOperation || a.operation_id == b.operation_id);
    }
};

// The origin and kind of the run of moves that met material last, so that a
// run yields one event. None after a deep move that meets nothing.
struct CollisionRun {
    CollisionOrigin origin;
    uint8_t kind = 0;
    friend bool operator==(const CollisionRun&, const CollisionRun&) = default;
};

struct PlannerState {
    // A copy of the machine's collet setting.
    std::optional<Collet> collet;
    // The segment's moves.
    std::vector<ToolMove> moves;
    // Index in `moves` of the current group's first move.
    uint64_t group_start = 0;
    int32_t batch_kind = kSpindleBatch;
    std::vector<KeepOutIntrusion> intrusions;
    std::optional<IntrusionRun> intrusion_run;
    // The project's keep-out obstacles.
    std::vector<KeepOutObstacle> obstacles;
    // Where the tool is.
    Point3D position;
    // The planning stock; its model is the pass's stock model, whose voxel
    // edge sets the engagement sample count.
    PlanningStock stock;
    // What the current group's links keep above, when it machines a model;
    // set by move assembly before each group.
    std::shared_ptr<const LinkFloor> link_floor;
    std::vector<CollisionEvent> collision_events;
    std::optional<CollisionRun> collision_run;
    // The cut planned last; cleared by the retract before a tool or speed
    // change and after laser pulses.
    std::optional<CuttingPath> previous_cut;
    // No cut has been planned yet in this segment.
    bool first_cut = true;
    // Set where a segment's groups are planned apart from the moves before
    // them: `position` is only where the tool is taken to come from when the
    // first cut is chosen and started, and the first cut's entry starts over
    // that cut's start at `height` (recorded in `start`); the link there is
    // made when the parts are joined.
    struct DetachedEntry {
        double height = 0.0;
        std::optional<Point3D> start;
    };
    std::optional<DetachedEntry> detached_entry;
    // Straight moves may be merged into the previous linear move when the
    // new end lies within `collinear_tolerance` (mm) of its line.
    bool merge_collinear = false;
    double collinear_tolerance = 0.0;
    // The ends of the straight moves that the last move was extended over,
    // in order, with the move they belong to (its index, start and end):
    // an extension keeps every one of them within the tolerance of the
    // longer move, not only the newest end, so that a gently curving run
    // is not merged into one chord far from its middle.
    struct MergedEnds {
        size_t move = 0;
        Point3D start;
        Point3D end;
        std::vector<Point3D> ends;
    };
    MergedEnds merged;
    // The machine's axis accelerations (mm/s²); 0 or less: no arc limit.
    double x_acceleration = 0.0;
    double y_acceleration = 0.0;
    // One span per planned group.
    std::vector<GroupSpan> spans;
    // The spindle speed last commanded in this segment; unknown at the start
    // and after every tool change.
    bool spindle_known = false;
    uint32_t spindle_rpm = 0;
    // The tool in the holder; none before the first.
    std::optional<lib_base::Uuid> current_tool;
    // The coolant last commanded.
    property::Coolant coolant = property::Coolant::Off;
    // The machine changes tools itself.
    bool supports_tool_change = false;
    // The machine's cutter compensation as its G-code dialect allows it: Off
    // without a dialect and on GRBL.
    CutterCompensation cutter_comp = CutterCompensation::Off;
    // The project's safe Z, the height entries travel at, and the clearance
    // over the material where rapid descents stop (0 in laser segments).
    double safe_z = 0.0;
    double travel_height = 0.0;
    double clearance = 0.0;
    // Links rise over the material as they go (off in laser segments).
    bool skim_lifts = false;
    // Cuts that would remove no material are dropped.
    bool drop_air_cuts = false;
};

}  // namespace rid_uri::toolpath::plan
