#pragma once
// Triangles of planar faces: the region of a counter-clockwise outer ring
// minus its holes, and the side walls of a ring extruded along the normal.

#include <array>
#include <span>
#include <vector>

#include "lib_mesh/vec3.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/triangulate.hpp"
#include "lib_step/brep.hpp"

namespace lib_step {

using PlaneTriangle = lib_polygon::Triangle;

// The triangles of lib_polygon::triangulate. Never fails: input it cannot
// handle yields fewer triangles or none.
std::vector<PlaneTriangle> triangulate_polygon(std::span<const lib_polygon::Vec2> outer,
                                               std::span<const lib_polygon::Polygon> holes);

// Appends the wall between the face plane and the plane `sign`·`depth`
// along the face normal under `ring`: two triangles per ring edge.
void append_wall_triangles(std::vector<lib_mesh::Triangle>& out, const PlanarFace& face,
                           double sign, std::span<const lib_polygon::Vec2> ring, double depth);

}  // namespace lib_step
