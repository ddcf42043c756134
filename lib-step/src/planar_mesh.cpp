/*
 * Turns planar faces into input for a triangle mesh: arcs become chords, rings get a fixed
 * direction, and triangles are made either in the plane or as walls standing on a ring. Refusals
 * from the polygon library become step errors when flattening but an empty result when
 * triangulating, so callers of the latter must treat no triangles as a possible failure.
 */
#include "lib_step/planar_mesh.hpp"

namespace lib_step {
namespace {

using lib_polygon::Polygon;
using lib_polygon::Vec2;

[[nodiscard]] StepResult<Polygon> flatten_ring(const Polygon& ring, double max_chord_length) {
    auto flat = ring.flatten_arcs(max_chord_length);
    if (!flat) {
        return std::unexpected(polygon_error(flat.error()));
    }
    return std::move(*flat);
}

}  // namespace

StepResult<FlatFace> PlanarFace::flatten(double max_chord_length) const {
    auto flat_outer = flatten_ring(outer, max_chord_length);
    if (!flat_outer)
        return std::unexpected(flat_outer.error());
    // The sign of the area tells a ring's direction. The outer ring is made counter-clockwise here
    // and the holes clockwise below, so the face lies on the left of every ring.
    FlatFace result{flat_outer->signed_area() < 0 ? flat_outer->reversed() : std::move(*flat_outer),
                    {}};
    result.holes.reserve(holes.size());
    for (const Polygon& hole : holes) {
        auto flat = flatten_ring(hole, max_chord_length);
        if (!flat)
            return std::unexpected(flat.error());
        result.holes.push_back(flat->signed_area() > 0 ? flat->reversed() : std::move(*flat));
    }
    return result;
}

std::vector<PlaneTriangle> triangulate_polygon(std::span<const Vec2> outer,
                                               std::span<const Polygon> holes) {
    // Input the triangulation refuses (a non-finite vertex) gets no triangles.
    auto triangles = lib_polygon::triangulate(outer, holes);
    return triangles ? std::move(*triangles) : std::vector<PlaneTriangle>{};
}

void append_wall_triangles(std::vector<lib_mesh::Triangle>& out, const PlanarFace& face,
                           double sign, std::span<const Vec2> ring, double depth) {
    const double h0 = sign * 0.0;
    const double h1 = sign * depth;
    const lib_mesh::Vec3 y_axis = face.normal.cross(face.x_axis);
    const auto w = [&](Vec2 p, double h) {
        return face.origin + p.x * face.x_axis + p.y * y_axis + h * face.normal;
    };
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % n];
        // The corner order sets which way the wall faces. With a counter-clockwise ring, sign -1
        // and a positive depth, the edge (0,0) to (1,0) gives a normal along -y, away from the
        // enclosed area; sign +1 turns it inwards.
        out.push_back({w(p, h0), w(q, h1), w(q, h0)});
        out.push_back({w(p, h0), w(p, h1), w(q, h1)});
    }
}

}  // namespace lib_step
