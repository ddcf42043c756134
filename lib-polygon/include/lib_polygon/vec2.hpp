#pragma once
// A point or vector of the plane, in millimetres.

#include <cmath>

namespace lib_polygon {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
    friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
    friend constexpr bool operator==(Vec2 a, Vec2 b) = default;
};

// a.x·b.y − a.y·b.x: positive when b turns counter-clockwise from a.
constexpr double cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
constexpr double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
constexpr double length_squared(Vec2 a) {
    return a.x * a.x + a.y * a.y;
}
inline double length(Vec2 a) {
    return std::sqrt(length_squared(a));
}

// The unit vector along v, or the zero vector when v is shorter than 1e-9.
inline Vec2 unit_or_zero(Vec2 v) {
    const double len = length(v);
    if (len < 1e-9) {
        return {};
    }
    return {v.x / len, v.y / len};
}

}  // namespace lib_polygon
