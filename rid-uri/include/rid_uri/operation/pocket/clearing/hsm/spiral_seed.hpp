#pragma once
// Where the spiral clearing starts an island.

#include <variant>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

struct SpiralSeed {
    // The island's largest hole: the cleared area starts as a band round it.
    struct Hole {
        lib_polygon::Polygon polygon;
    };
    // The island's middle: the cleared area starts as a circle round it.
    struct Centre {
        lib_polygon::Vec2 point;
    };
    std::variant<Hole, Centre> seed;
};

}  // namespace rid_uri::operation::pocket::clearing::hsm
