#pragma once
// The resolved shape of one polygon edge.

#include <cstdint>

#include "lib_polygon/circular_arc.hpp"

namespace lib_polygon {

// A Line runs between the edge's two vertices; an Arc carries its resolved
// circular arc (its end points are computed from centre, radius and angles).
struct EdgeGeometry {
    enum class Kind : uint8_t { Line = 0, Arc = 1 };

    Kind kind = Kind::Line;
    CircularArc arc{};

    static constexpr EdgeGeometry line() { return {}; }
    static constexpr EdgeGeometry of_arc(const CircularArc& arc) { return {Kind::Arc, arc}; }

    constexpr bool is_arc() const { return kind == Kind::Arc; }

    friend constexpr bool operator==(const EdgeGeometry&, const EdgeGeometry&) = default;
};

}  // namespace lib_polygon
