#pragma once
// The arc of one segment as the boolean engine carries it, and the crossing
// of a straight segment with a circular arc.

#include <cstdint>
#include <vector>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

// The same layout as an edge's arc slot; only the arc and straight forms
// occur (every other slot form is loaded as straight). For a straight
// segment `center` and `clockwise` carry no meaning.
struct SegmentArc {
    enum class Form : uint8_t { Arc = 0, Straight = 2 };

    Vec2 center{};
    bool clockwise = false;
    Form form = Form::Straight;

    static constexpr SegmentArc straight() { return {}; }
    static constexpr SegmentArc arc(Vec2 center, bool clockwise) {
        return {center, clockwise, Form::Arc};
    }

    constexpr bool is_arc() const { return form == Form::Arc; }
    // The same segment run the other way: an arc turns the other way.
    constexpr SegmentArc inverted() const {
        SegmentArc a = *this;
        if (a.is_arc()) {
            a.clockwise = !a.clockwise;
        }
        return a;
    }

    friend constexpr bool operator==(const SegmentArc&, const SegmentArc&) = default;
};

// The points where the segment p0 → p1 meets the arc (0, 1 or 2, in order of
// increasing position along the segment). Positions up to 1e-9 beyond either
// end count and are clamped onto the end; a tangent gives one point.
std::vector<Vec2> segment_arc_crossings(const CircularArc& arc, Vec2 p0, Vec2 p1);

}  // namespace lib_polygon
