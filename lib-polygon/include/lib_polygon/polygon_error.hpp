#pragma once
// The error value of every fallible operation of the polygon module.

#include <cstdint>
#include <string>

#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

struct PolygonError {
    enum class Kind : uint8_t { InvalidArgument = 0, Degenerate = 1, OffsetOvershoot = 2 };

    Kind kind = Kind::InvalidArgument;
    // InvalidArgument and Degenerate.
    std::string message;
    // OffsetOvershoot: the distance measured from the result vertex to the
    // input boundary, the requested offset distance and the vertex.
    double measured = 0.0;
    double offset = 0.0;
    Vec2 vertex{};

    static PolygonError invalid_argument(std::string message);
    static PolygonError degenerate(std::string message);
    static PolygonError offset_overshoot(double measured, double offset, Vec2 vertex);

    // "invalid argument: …", "degenerate input: …" or the overshoot text.
    std::string to_string() const;

    friend bool operator==(const PolygonError&, const PolygonError&) = default;
};

}  // namespace lib_polygon
