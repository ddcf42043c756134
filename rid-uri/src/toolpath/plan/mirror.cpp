/*
 * Turns work over to the back side at two separate stages. For planned cuts, back_side_group
 * reverses the direction of closed loops and leaves coordinates alone. For finished moves,
 * mirror_toolpath sends positions through the caller's map and swaps arc direction and cutter
 * compensation to match. Both build new values and leave their input unchanged.
 */
#include "rid_uri/toolpath/plan/mirror.hpp"

#include <utility>
#include <vector>

namespace rid_uri::toolpath::plan {

namespace {

// Traces the same curve backwards: a clockwise arc from A to B becomes a counter-clockwise one
// from B to A.
CutSegment reversed(const CutSegment& segment) {
    CutSegment out = segment;
    std::swap(out.start, out.end);
    if (out.is_arc()) {
        out.clockwise = !out.clockwise;
    }
    return out;
}

// Open paths come back unchanged. A loop needs both its order and each segment reversed to stay
// joined: AB, BC, CA becomes AC, CB, BA.
CuttingPath back_side_path(const CuttingPath& path) {
    if (!path.is_loop()) {
        return path;
    }
    const auto segments = path.segments();
    std::vector<CutSegment> run;
    run.reserve(segments.size());
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        run.push_back(reversed(*it));
    }
    auto loop = CuttingLoop::create(std::move(run));
    if (!loop) {
        return path;  // a loop without segments has no sense to reverse
    }
    return CuttingPath(*loop);
}

bool moves_the_tool(MoveType type) {
    switch (type) {
        case MoveType::Rapid:
        case MoveType::Linear:
        case MoveType::Traverse:
        case MoveType::ArcCw:
        case MoveType::ArcCcw:
        case MoveType::ToolChange:
            return true;
        default:
            return false;
    }
}

// The map must be a reflection, since arcs always swap direction. With x negated, a clockwise arc
// about the origin from (0,1) to (1,0) ends at (-1,0), which is counter-clockwise.
ToolMove mirror_move(const ToolMove& move, const PointMap& map) {
    ToolMove out = move;
    // Returning here also leaves the compensation of such moves as it was.
    if (!moves_the_tool(move.type)) {
        return out;
    }
    out.target = map(move.target);
    if (move.arc_center) {
        out.arc_center = map(*move.arc_center);
    }
    if (move.programmed_point) {
        out.programmed_point = map(*move.programmed_point);
    }
    if (move.type == MoveType::ArcCw) {
        out.type = MoveType::ArcCcw;
    } else if (move.type == MoveType::ArcCcw) {
        out.type = MoveType::ArcCw;
    }
    // G41 and G42 trade places; cancel (2) and none (255) stay.
    if (move.compensation == 0) {
        out.compensation = 1;
    } else if (move.compensation == 1) {
        out.compensation = 0;
    }
    return out;
}

}  // namespace

CuttingGroup back_side_group(const CuttingGroup& group) {
    std::vector<CuttingPath> paths;
    paths.reserve(group.paths.size());
    for (const auto& path : group.paths) {
        paths.push_back(back_side_path(path));
    }
    CuttingGroup out = group;
    out.paths = std::move(paths);
    return out;
}

Toolpath mirror_toolpath(const Toolpath& segment, const PointMap& map) {
    // Starts empty, so a field added to Toolpath must be carried over here too.
    Toolpath out;
    out.moves.reserve(segment.moves.size());
    for (const auto& move : segment.moves) {
        out.moves.push_back(mirror_move(move, map));
    }
    // Moves stay one to one and in order, so spans that count moves still fit.
    out.group_spans = segment.group_spans;
    out.collision_events = segment.collision_events;
    for (auto& event : out.collision_events) {
        event.position = map(event.position);
    }
    out.keep_out_intrusions = segment.keep_out_intrusions;
    for (auto& intrusion : out.keep_out_intrusions) {
        intrusion.position = map(intrusion.position);
    }
    out.section_travels = segment.section_travels;
    for (SectionTravel& travel : out.section_travels) {
        for (Point3D& p : travel.leaving) {
            p = map(p);
        }
        for (Point3D& p : travel.arriving) {
            p = map(p);
        }
    }
    out.kind = segment.kind;
    out.pass = segment.pass;
    return out;
}

}  // namespace rid_uri::toolpath::plan
