#pragma once
// The arc slot of one polygon edge.

#include <cstdint>

#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

// Active: the edge is the exact circular arc about `center` from its start
// vertex to its end vertex (the radius follows from the start vertex).
// Flattened: the edge is a straight chord cut from such an arc; it remembers
// the arc so that offsetting can restore it. Straight: a plain straight edge
// (center and clockwise are unused and zero).
struct EdgeArc {
    enum class Kind : uint8_t { Active = 0, Flattened = 1, Straight = 2 };

    Kind kind = Kind::Straight;
    Vec2 center{};
    bool clockwise = false;

    static constexpr EdgeArc active(Vec2 center, bool clockwise) {
        return {Kind::Active, center, clockwise};
    }
    static constexpr EdgeArc flattened(Vec2 center, bool clockwise) {
        return {Kind::Flattened, center, clockwise};
    }
    static constexpr EdgeArc straight() { return {}; }

    constexpr bool is_active() const { return kind == Kind::Active; }
    constexpr bool is_flattened() const { return kind == Kind::Flattened; }
    constexpr bool is_straight() const { return kind == Kind::Straight; }

    friend constexpr bool operator==(const EdgeArc&, const EdgeArc&) = default;
};

}  // namespace lib_polygon
