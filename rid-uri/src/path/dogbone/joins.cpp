/*
 * Rebuilds a contour with its corner reliefs in place, as one run of lines and arcs.
 * `dogbone_joins` gets the reliefs from `dogbone_reliefs` and classifies every wall with
 * `joint_of` before it emits anything, because the ends of a relief depend on the walls on both
 * sides of it. The emitting loop then writes wall k followed by the relief at its end, which keeps
 * the order of travel. Index k means the wall itself in `joints` but the corner at its end in
 * `joins`; the corner at its start is the entry before, wrapping round.
 */
#include "rid_uri/path/dogbone/joins.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "rid_uri/path/dogbone.hpp"

namespace rid_uri::path::dogbone {
namespace {

using lib_polygon::Vec2;

constexpr double kTiny = 1e-9;

Point3D at(Vec2 p, double z) {
    return {p.x, p.y, z};
}

using lib_polygon::unit_or_zero;

// Measures in plan only; a difference in z alone does not count.
bool apart(const Point3D& a, const Point3D& b) {
    return std::hypot(b.x - a.x, b.y - a.y) > kTiny;
}

// How the reliefs at the two ends of one wall meet when together they need
// more than the wall.
struct Joint {
    enum class Kind { None, Slot, Joined };
    Kind kind = Kind::None;
    // Joined: where the previous corner's relief stops and the next one's
    // starts.
    Point3D p1;
    Point3D p2;
};

// The point of the two relief circles' crossing that lies further into the
// material across the wall; the foot point between them when they miss.
Point3D circle_crossing(const ReliefArc& first, const ReliefArc& second, Vec2 s, Vec2 u,
                        bool material_left) {
    const Vec2 c1 = first.centre.xy();
    const Vec2 c2 = second.centre.xy();
    const double r1 = first.radius;
    const double r2 = second.radius;
    const double d = lib_polygon::length(c2 - c1);
    const bool concentric = d < kTiny;
    const Vec2 e = concentric ? Vec2{} : Vec2{(c2.x - c1.x) / d, (c2.y - c1.y) / d};
    // Concentric circles have no radical line; their common centre stands in.
    const double a = concentric ? 0.0 : (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    // Circles of radius 3 with centres 4 apart give a = 2 and h = 2.24. When the circles miss, the
    // clamp makes h zero and both candidates fall on the foot point.
    const double h = std::sqrt(std::fmax(r1 * r1 - a * a, 0.0));
    const Vec2 m = c1 + a * e;
    const Vec2 i1 = m + h * Vec2{-e.y, e.x};
    const Vec2 i2 = m + h * Vec2{e.y, -e.x};
    const auto depth = [&](Vec2 i) {
        const double c = u.x * (i.y - s.y) - u.y * (i.x - s.x);
        return material_left ? c : -c;
    };
    const Vec2 pick = depth(i2) > depth(i1) ? i2 : i1;
    return at(pick, first.centre.z);
}

Joint joint_of(std::size_t k, std::span<const PathSegment> segments,
               const std::vector<std::optional<CornerJoin>>& joins, bool material_left) {
    const std::size_t n = segments.size();
    const PathSegment& seg = segments[k];
    const auto& before = joins[(k + n - 1) % n];
    const auto& after = joins[k];
    if (seg.is_arc() || !before || !after) {
        return {};
    }
    const double length = seg.length();
    // On a wall of 10, trims of 6 and 3 leave a straight piece and need no joint, while 6 and 6
    // collide. Trims that use up the wall exactly also count as colliding.
    if (!(length - kTiny < before->trim_out + after->trim_in)) {
        return {};
    }
    const Vec2 s = seg.start.xy();
    const Vec2 u = unit_or_zero(seg.end.xy() - s);
    const double a = lib_polygon::dot(u, before->relief_full.end.xy() - s);
    // Distances along the wall, fillets ignored: `a` is where the earlier relief ends and `b`
    // where the later one starts.
    const double b = lib_polygon::dot(u, after->relief_full.start.xy() - s) - kTiny;
    if (b > a) {
        // Only the fillets overlap: the reliefs meet at their full ends.
        return Joint{Joint::Kind::Joined, before->relief_full.end, after->relief_full.start};
    }
    // A slot needs both reliefs to lie wholly on this wall, taking nothing from the walls next to
    // it. Otherwise both arcs stop at the crossing of their circles, so p1 equals p2 and no wall
    // is left.
    const bool before_on_wall = before->relief_trim_in <= kTiny && before->relief_trim_out > kTiny;
    const bool after_on_wall = after->relief_trim_in > kTiny && after->relief_trim_out <= kTiny;
    if (before_on_wall && after_on_wall) {
        return Joint{Joint::Kind::Slot, {}, {}};
    }
    const Point3D p = circle_crossing(before->relief_full, after->relief_full, s, u, material_left);
    return Joint{Joint::Kind::Joined, p, p};
}

// One wall turned into a slot of the relief's width, the wall's length long.
void emit_slot(const PathSegment& seg, double r, bool material_left, SegmentList& out) {
    const Vec2 s = seg.start.xy();
    const Vec2 e = seg.end.xy();
    const Vec2 u = unit_or_zero(e - s);
    const Vec2 normal = material_left ? Vec2{-u.y, u.x} : Vec2{u.y, -u.x};
    // The slot is two quarter arcs about p1 and p2 with a line between them at depth r. For a wall
    // of 10 and r = 3 the centres lie at 3 and 7 and the line is 4 long.
    const Vec2 p1 = s + r * u;
    const Vec2 p2 = e - r * u;
    const Vec2 q1 = p1 + r * normal;
    Vec2 q2 = p2 + r * normal;
    // On a wall just 2r long the centres coincide. Setting q2 to q1 makes the second arc start
    // exactly where the first one ends.
    if (!(lib_polygon::length(q2 - q1) > kTiny)) {
        q2 = q1;
    }
    const double zs = seg.start.z;
    const double ze = seg.end.z;
    // Points halfway round each quarter, which make `relief_arc` take the short way.
    const Vec2 via1 = p1 + r * unit_or_zero(normal - u);
    const Vec2 via2 = p2 + r * unit_or_zero(normal + u);
    out.push_back(relief_arc(at(p1, zs), seg.start, at(q1, zs), via1).to_segment());
    if (lib_polygon::length(q2 - q1) > kTiny) {
        out.push_back(PathSegment::line(at(q1, zs), at(q2, ze)));
    }
    out.push_back(relief_arc(at(p2, ze), at(q2, ze), seg.end, via2).to_segment());
}

}  // namespace

SegmentList dogbone_joins(const path::DogboneSettings& settings,
                          std::span<const PathSegment> base) {
    const std::size_t n = base.size();
    if (n < 3) {
        return SegmentList(base.begin(), base.end());
    }
    double chord_sum = 0.0;
    for (const PathSegment& s : base) {
        chord_sum += s.start.x * s.end.y - s.end.x * s.start.y;
    }
    const bool ccw = 0.5 * chord_sum > 0.0;
    // Material lies to the left of travel on a clockwise path cut inside, and
    // on a counter-clockwise one cut outside.
    const bool material_left = (!ccw) != (settings.cut_side == CutSide::Outside);
    const double r = settings.diameter / 2.0;

    const DogboneReliefs reliefs = dogbone_reliefs(settings, base);
    const auto& joins = reliefs.joins;
    std::vector<Joint> joints(n);
    for (std::size_t k = 0; k < n; ++k) {
        joints[k] = joint_of(k, base, joins, material_left);
    }
    const auto is_slot = [&](std::size_t k) { return joints[k % n].kind == Joint::Kind::Slot; };
    const auto is_joined = [&](std::size_t k) { return joints[k % n].kind == Joint::Kind::Joined; };

    SegmentList out;
    out.reserve(n * 3);
    for (std::size_t k = 0; k < n; ++k) {
        const PathSegment& seg = base[k];
        const Joint& joint = joints[k];
        const std::size_t prev = (k + n - 1) % n;
        // The wall.
        if (joint.kind == Joint::Kind::Joined) {
            if (apart(joint.p1, joint.p2)) {
                out.push_back(PathSegment::line(joint.p1, joint.p2));
            }
        } else if (joint.kind == Joint::Kind::Slot) {
            emit_slot(seg, r, material_left, out);
        } else if (seg.is_arc()) {
            out.push_back(seg);
        } else {
            double ts = 0.0;
            double te = 0.0;
            if (joins[prev]) {
                // A slot beyond the previous corner swallows its fillet.
                ts = is_slot(prev) ? joins[prev]->relief_trim_out : joins[prev]->trim_out;
            }
            if (joins[k]) {
                // If the next wall is a slot, this corner's relief lies on that wall and its own
                // trim here is practically zero. This wall therefore runs on to the corner, where
                // the slot starts.
                te = is_slot(k + 1) ? joins[k]->relief_trim_in : joins[k]->trim_in;
            }
            if (ts <= 0.0 && te <= 0.0) {
                out.push_back(seg);
            } else {
                const Vec2 s = seg.start.xy();
                const Vec2 u = unit_or_zero(seg.end.xy() - s);
                const Point3D from = at(s + ts * u, seg.start.z);
                const Point3D to = at(seg.end.xy() - te * u, seg.end.z);
                if (apart(from, to)) {
                    out.push_back(PathSegment::line(from, to));
                }
            }
        }
        // The relief of the corner at the wall's end.
        const auto& join = joins[k];
        // A slot's own wall already carries the reliefs of both its corners, so emitting them here
        // would cut them twice.
        if (!join || is_slot(k) || is_slot(k + 1)) {
            continue;
        }
        const bool joined_before = is_joined(k);
        const bool joined_after = is_joined(k + 1);
        if (join->fillet_in && !joined_before) {
            out.push_back(join->fillet_in->to_segment());
        }
        if (!joined_before && !joined_after) {
            out.push_back(join->relief.to_segment());
        } else {
            // On a joined side the fillet is dropped and the relief runs to the joint's point; on
            // a free side it still ends where its fillet takes over. The centre and turn of the
            // full relief keep the new arc on the same circle.
            const Point3D start = joined_before ? joints[k].p2 : join->relief.start;
            const Point3D end = joined_after ? joints[(k + 1) % n].p1 : join->relief.end;
            out.push_back(PathSegment::arc_from_end_points(start, end, join->relief_full.centre,
                                                           join->relief_full.sweep < 0.0));
        }
        if (join->fillet_out && !joined_after) {
            out.push_back(join->fillet_out->to_segment());
        }
    }
    return out;
}

// Computes afresh on each call, unlike `DogbonePath::segments`, which keeps its result.
path::SharedSegments dogbone_joins(const path::DogbonePath& path) {
    const path::SharedSegments base = path.base()->segments();
    return std::make_shared<const SegmentList>(dogbone_joins(path.settings(), *base));
}

}  // namespace rid_uri::path::dogbone
