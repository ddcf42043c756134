#pragma once
// Corner reliefs of dogbone paths: which corners of a closed path get a
// relief, the relief arc of each style, the T-bone fall-backs, and the seam
// fillets that blend a relief into its walls.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/path/path_segment.hpp"
#include "rid_uri/point3d.hpp"

namespace rid_uri::path {

using lib_polygon::Vec2;

// A circular arc in the XY plane (the arc fields of a path segment). The sweep
// is signed, positive counter-clockwise, and never 0: a full turn is +-2 pi.
struct ReliefArc {
    Point3D start;
    Point3D end;
    Point3D centre;
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;

    path::PathSegment to_segment() const;

    friend bool operator==(const ReliefArc&, const ReliefArc&) = default;
};

// The relief at the corner where one segment ends and the next begins.
struct CornerJoin {
    std::optional<ReliefArc> fillet_in;
    std::optional<ReliefArc> fillet_out;
    // Lengths cut off the incoming wall's end and the outgoing wall's start,
    // fillets included.
    double trim_in = 0.0;
    double trim_out = 0.0;
    // The same for the relief alone.
    double relief_trim_in = 0.0;
    double relief_trim_out = 0.0;
    // The relief between the fillets' tangent points.
    ReliefArc relief;
    // The relief as first built, before fillets shortened it.
    ReliefArc relief_full;
};

struct DogboneReliefs {
    // Entry i: the corner at the end of segment i.
    std::vector<std::optional<CornerJoin>> joins;
    // Corners whose style did not fit and took a T-bone notch instead.
    std::vector<Point3D> fallback_corners;
    // Corners where nothing fits; they stay sharp.
    std::vector<Point3D> skipped_corners;
};

// The reliefs of a closed path's segments (at least three) under the given
// settings. Never fails.
DogboneReliefs dogbone_reliefs(const path::DogboneSettings& settings,
                               std::span<const path::PathSegment> segments);
// The same, reading the path's markers and ratio under its lock.
DogboneReliefs dogbone_reliefs(const path::DogbonePath& path,
                               std::span<const path::PathSegment> segments);

// The arc about `centre` from `start` to `end`, turning the way that passes
// the angle of `via`.
ReliefArc relief_arc(const Point3D& centre, const Point3D& start, const Point3D& end, Vec2 via);

// The walls met at a corner, as the relief construction sees them.
struct CornerFrame {
    Point3D corner;
    // Unit directions of the incoming and outgoing walls (zero when a wall is
    // shorter than 1e-9).
    Vec2 u_in;
    Vec2 u_out;
    double len_in = 0.0;
    double len_out = 0.0;
    // Unit direction from the corner into the material the relief removes.
    Vec2 n;
};

enum class Wall : uint8_t { Incoming, Outgoing };

struct TBone {
    ReliefArc arc;
    double trim_in = 0.0;
    double trim_out = 0.0;
};

// The half-circle notch of the given diameter cut into one wall from the
// corner, bulging to the material side.
TBone t_bone_relief(const CornerFrame& frame, Wall wall, double diameter);

enum class Seam : uint8_t { Incoming, Outgoing };

struct SeamFillet {
    ReliefArc arc;
    // Added to the wall's trim.
    double wall_trim = 0.0;
    // Where the fillet touches the relief.
    Point3D relief_point;
};

// The fillet of radius `fillet_radius` blending a wall into the relief at
// `wall_point`, the relief's start (incoming seam, `wall_dir` pointing back
// along the incoming wall) or its end (outgoing seam, `wall_dir` along the
// outgoing wall). None where the seam turns against the path or no tangent
// circle touches the relief on the seam's half.
std::optional<SeamFillet> seam_fillet(const ReliefArc& relief, const Point3D& wall_point,
                                      Vec2 wall_dir, Seam seam, double fillet_radius,
                                      bool counter_clockwise);

// A coordinate with at most two decimals, halves rounded away from zero:
// 0.125 gives "0.13", 2 gives "2", -0.001 gives "0".
std::string format_two_decimals(double value);

}  // namespace rid_uri::path
