#pragma once
// What the cutting-group planner carries from one group of a program segment
// to the next. Move assembly makes one per segment and lends it to the
// planner for each group; the planner only appends to its lists.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"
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
};

}  // namespace rid_uri::toolpath::plan
