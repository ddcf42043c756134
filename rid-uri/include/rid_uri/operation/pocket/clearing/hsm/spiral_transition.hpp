#pragma once
// The revolution that carries the spiral clearing from one loop (or an entry
// point) out to the next loop without a straight step across.

#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// Where a transition starts: the previous loop's ring, or one entry point.
struct SpiralStart {
    struct Loop {
        std::vector<lib_polygon::Vec2> ring;
    };
    struct Point {
        lib_polygon::Vec2 point;
    };
    std::variant<Loop, Point> start;

    static SpiralStart loop(std::vector<lib_polygon::Vec2> ring) { return {Loop{std::move(ring)}}; }
    static SpiralStart point(lib_polygon::Vec2 p) { return {Point{p}}; }
};

// The ring restarted at the foot of q (its nearest point, earlier edges
// winning ties), then its points once round from the end of the foot's edge;
// points within 1e-6 of the foot are left out.
std::vector<lib_polygon::Vec2> restart_loop_near(std::span<const lib_polygon::Vec2> ring,
                                                 lib_polygon::Vec2 q);

struct SpiralTransition {
    // Open polyline from the start to the restarted ring's first point.
    std::vector<lib_polygon::Vec2> path;
    // The new ring restarted near the start.
    std::vector<lib_polygon::Vec2> ring;
};

// One revolution from `start` onto `ring` (at least one point): the previous
// loop's vertices are spread over the new ring by arc length, monotone, within
// half and twice their own share, smoothed, and blended towards the new ring
// by how far round they are.
SpiralTransition spiral_transition(const SpiralStart& start,
                                   std::span<const lib_polygon::Vec2> ring);

}  // namespace rid_uri::operation::pocket::clearing::hsm
