#pragma once
// The regions of keep-outs and fixture solids in the work frame: what links
// are routed around, what pockets are cut short of and what a move may never
// enter. Every call reads fresh copies of the project's state.

#include <optional>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/project/fixture.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"

namespace rid_uri::project {

class Project;
using toolpath::plan::KeepOutObstacle;

// Vertex count of a circle keep-out's ring, and the cosine of half its
// angle step: the ring's edges touch the circle from outside.
inline constexpr int kKeepOutCircleVertices = 72;
inline constexpr double kKeepOutCircleCos = 0.9990482215818578;  // cos(pi / 72)

// The region of one keep-out in its own frame, grown by its margin (convex
// corners rounded by exact arcs): a rectangle's four corners, a circle's
// circumscribed 72-gon starting on +X, or the inside of a closed path of
// the project. "No path <id> in the project", "Path <name> is open; a
// keep-out is the area of a closed path", or the offset's failure.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> keep_out_polygon(const Project& project,
                                                                  const KeepOut& keep_out);

// The keep-outs of one fixture's solids, in solid order: the moving jaw
// shifted by the jaw opening, turned by the fixture's quarter turns and
// placed at its position; heights from the spoilboard for a vise, from the
// stock top for a clamp; ids from the fixture's id with the solid index in
// its last two bytes. The first solid that fails validation fails the
// whole fixture.
[[nodiscard]] CamResult<std::vector<KeepOut>> fixture_keep_outs(
    const Fixture& fixture, double stock_thickness, const std::optional<lib_base::Uuid>& located_by,
    const Project& project);

// The project's obstacle set in the work frame: its keep-outs in order, then
// the solids of its own fixtures, then those of the machine's fixtures.
// Machine-frame regions are moved by the work zero's machine position and
// left out while that is unknown; a keep-out or fixture whose region cannot
// be built is left out. Never fails.
std::vector<KeepOutObstacle> keep_out_obstacles(const Project& project);

}  // namespace rid_uri::project
