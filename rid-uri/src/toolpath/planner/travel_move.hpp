#pragma once
// The move that carries the tool between cuts at a travel height.

#include <cmath>

#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::planner {

// A travel from `from` to `to`: a rapid where it rises or falls in Z alone or
// keeps at or above the stock top (Z 0); a feed at `feed` where it crosses
// below the stock top. The planning stock sees material to within a voxel,
// so a crossing below the top that it finds clear may still brush a sliver
// of stock left beside a cut: the tool cuts it at a feed, never at a rapid.
inline plan::ToolMove travel_move(const Point3D& from, const Point3D& to, double feed) {
    plan::ToolMove move;
    move.target = to;
    const bool across = std::hypot(to.x - from.x, to.y - from.y) > 1e-6;
    if (across && std::fmin(from.z, to.z) < 0.0) {
        move.type = plan::MoveType::Traverse;
        move.feed_rate = feed;
    } else {
        move.type = plan::MoveType::Rapid;
    }
    return move;
}

}  // namespace rid_uri::toolpath::planner
