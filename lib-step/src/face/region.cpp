#include "face/region.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "face/grid.hpp"

namespace lib_step::face {
namespace {

// `value` moved by whole periods to lie nearest `near`.
double unwrap(double value, double near, double period) {
    return value + period * std::round((near - value) / period);
}

double mean_of(const std::vector<Vec2>& ring, bool v) {
    double sum = 0.0;
    for (const Vec2& p : ring) {
        sum += v ? p.y : p.x;
    }
    return ring.empty() ? 0.0 : sum / static_cast<double>(ring.size());
}

// A hole is unwrapped where its own points lead, which may put part of it
// beyond a seam of the outer region (a hole round the seam of a torus):
// each copy of it, a whole period along, that overlaps the outer region
// takes its place there too. The region is where the rings wind
// positively, so a copy (or the hole itself) outside adds nothing.
void copy_holes_across_seams(const double period[2], std::vector<std::vector<Vec2>>& rings) {
    for (int axis = 0; axis < 2; ++axis) {
        if (!(period[axis] > 0.0)) {
            continue;
        }
        const auto at = [&](Vec2 p) { return axis == 0 ? p.x : p.y; };
        double lo = kInfinity;
        double hi = -kInfinity;
        for (const auto& r : rings) {
            if (signed_area(r) > 0.0) {
                for (const Vec2& p : r) {
                    lo = std::fmin(lo, at(p));
                    hi = std::fmax(hi, at(p));
                }
            }
        }
        if (!(hi > lo)) {
            continue;
        }
        const size_t n = rings.size();
        for (size_t i = 0; i < n; ++i) {
            if (!(signed_area(rings[i]) < 0.0)) {
                continue;
            }
            double a = kInfinity;
            double b = -kInfinity;
            for (const Vec2& p : rings[i]) {
                a = std::fmin(a, at(p));
                b = std::fmax(b, at(p));
            }
            // Whole periods that bring the hole's range over the region's.
            const double first = std::ceil((lo - b) / period[axis]);
            const double last = std::floor((hi - a) / period[axis]);
            for (double k = first; k <= last && k - first < 4.0; ++k) {
                if (k == 0.0) {
                    continue;
                }
                std::vector<Vec2> copy = rings[i];
                for (Vec2& p : copy) {
                    (axis == 0 ? p.x : p.y) += k * period[axis];
                }
                rings.push_back(std::move(copy));
            }
        }
    }
}

// A loop's points carried onto the surface's parameters, each unwrapped
// near the one before; a point where the parameters do not tell (a pole)
// is marked singular and seeds nothing.
struct Projected {
    std::vector<Vec2> points;
    std::vector<bool> singular;
};

Projected project_loop(const Surface& s, const Loop& loop, Reach reach,
                       std::optional<std::string>& off) {
    Projected out;
    std::optional<Vec2> previous;
    for (const Vec3& p : loop.points) {
        const bool sing = s.singular(p, reach.pole);
        Vec2 q = s.project(p, previous ? &*previous : nullptr);
        if (previous) {
            if (s.periodic_u()) {
                q.x = unwrap(q.x, previous->x, s.period_u());
            }
            if (s.periodic_v()) {
                q.y = unwrap(q.y, previous->y, s.period_v());
            }
        }
        const double miss = (s.point(q.x, q.y) - p).length();
        if (miss > reach.off && !off) {
            off = "lies " + std::to_string(miss) + " mm off its surface";
        }
        out.points.push_back(q);
        out.singular.push_back(sing);
        if (!sing) {
            previous = q;
        }
    }
    return out;
}

// The pole at point i is a side of the parameter region: it runs from the
// neighbour before to the neighbour after.
void append_pole_side(const Surface& s, const Projected& projected, size_t i,
                      std::vector<Vec2>& out) {
    const std::vector<Vec2>& raw = projected.points;
    const std::vector<bool>& singular = projected.singular;
    const size_t n = raw.size();
    std::optional<Vec2> before;
    std::optional<Vec2> after;
    bool after_wraps = false;
    for (size_t k = 1; k < n && !before; ++k) {
        if (!singular[(i + n - k) % n]) {
            before = raw[(i + n - k) % n];
        }
    }
    for (size_t k = 1; k < n && !after; ++k) {
        if (!singular[(i + k) % n]) {
            after = raw[(i + k) % n];
            after_wraps = i + k >= n;
        }
    }
    if (!before) {
        return;
    }
    // The loop goes on from the pole where its next point lies in the
    // unwrapped run: as it stands when that point follows in the run (a
    // loop that starts at the pole runs from there along its first edge,
    // not back to where it ends), unwrapped near the point before when the
    // run starts over.
    const double u_after =
        s.periodic_u() && after_wraps ? unwrap(after->x, before->x, s.period_u()) : after->x;
    out.push_back({before->x, raw[i].y});
    out.push_back({u_after, raw[i].y});
}

size_t largest_ring(const std::vector<std::vector<Vec2>>& rings) {
    size_t largest = 0;
    for (size_t i = 1; i < rings.size(); ++i) {
        if (std::fabs(signed_area(rings[i])) > std::fabs(signed_area(rings[largest]))) {
            largest = i;
        }
    }
    return largest;
}

// The largest plain ring is the outer one, counter-clockwise, the others
// holes, clockwise; where loops round the surface make the outer boundary
// (`banded`), every plain ring is a hole.
void orient_plain_rings(std::vector<std::vector<Vec2>>& rings, bool banded) {
    const size_t outer = rings.empty() ? 0 : largest_ring(rings);
    for (size_t i = 0; i < rings.size(); ++i) {
        const bool ccw = signed_area(rings[i]) > 0.0;
        if ((!banded && i == outer) != ccw) {
            std::reverse(rings[i].begin(), rings[i].end());
        }
    }
}

// The whole of a surface closed all round (a sphere, a torus, a body
// revolved from axis to axis) as one ring over the face's rings: a turn
// along u from where they begin, and pole to pole (or a turn) across. None
// on any other surface, where a face needs a bound of its own all round.
std::optional<std::vector<Vec2>> closed_domain(const Surface& s,
                                               const std::vector<std::vector<Vec2>>& rings) {
    if (!s.periodic_u()) {
        return std::nullopt;
    }
    const Box b = box_of(rings);
    const double u0 = b.u0;
    const double u1 = b.u0 + s.period_u();
    double v0 = b.v0;
    double v1 = b.v0 + s.period_v();
    if (!s.periodic_v()) {
        const auto lower = s.pole(false, b.v0);
        const auto upper = s.pole(true, b.v1);
        if (!lower || !upper) {
            return std::nullopt;
        }
        v0 = *lower;
        v1 = *upper;
    }
    return std::vector<Vec2>{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
}

// Coordinates of a loop round the surface as (along it, across it): along
// u for loops round u (axis 0), along v for loops round v.
double along_of(Vec2 p, int axis) {
    return axis == 0 ? p.x : p.y;
}

double across_of(Vec2 p, int axis) {
    return axis == 0 ? p.y : p.x;
}

Vec2 point_at(double along, double across, int axis) {
    return axis == 0 ? Vec2{along, across} : Vec2{across, along};
}

// A loop round the surface as an open run from its first point to its
// first point shifted by the period, running up the `along` axis.
std::vector<Vec2> open_run(const ParamLoop& l, int axis) {
    std::vector<Vec2> r = l.points;
    r.push_back(l.points.front() + l.wrap);
    if (along_of(r.back(), axis) < along_of(r.front(), axis)) {
        std::reverse(r.begin(), r.end());
    }
    return r;
}

// A cap: the region runs from the one loop round the surface to the pole
// on the face's side.
Result<std::vector<Vec2>> cap_ring(const Surface& s, const ParamLoop& l, int axis,
                                   bool face_on_left) {
    const bool forward = (axis == 0 ? l.wrap.x : l.wrap.y) > 0.0;
    const bool left = face_on_left == l.orientation;
    // Going up `along` with the face on the left, the face lies above in
    // u-v order (below for loops round v).
    const bool upper = (forward == left) == (axis == 0);
    double from = upper ? -kInfinity : kInfinity;
    for (const Vec2& p : l.points) {
        const double across = across_of(p, axis);
        from = upper ? std::fmax(from, across) : std::fmin(from, across);
    }
    const auto pole = axis == 0 ? s.pole(upper, from) : std::nullopt;
    if (!pole) {
        return refuse("a single bound round the surface leaves the face unbounded");
    }
    std::vector<Vec2> r = open_run(l, axis);
    const double a0 = along_of(r.front(), axis);
    const double a1 = along_of(r.back(), axis);
    const double c = *pole;
    for (const Vec2& p : r) {
        const double across = across_of(p, axis);
        if (upper ? across > c + 1e-9 : across < c - 1e-9) {
            return refuse("a single bound round the surface lies beyond its pole");
        }
    }
    r.push_back(point_at(a1, c, axis));
    r.push_back(point_at(a0, c, axis));
    if (signed_area(r) < 0.0) {
        std::reverse(r.begin(), r.end());
    }
    return r;
}

// Bands: the loops round the surface, an even number of them, taken in
// pairs by where they lie across; each pair bounds one ring.
void append_bands(std::vector<ParamLoop>& round, int axis, double period,
                  std::vector<std::vector<Vec2>>& rings) {
    const auto across_mean = [&](const ParamLoop& l) { return mean_of(l.points, axis == 0); };
    std::sort(round.begin(), round.end(), [&](const ParamLoop& a, const ParamLoop& b) {
        return across_mean(a) < across_mean(b);
    });
    for (size_t k = 0; k + 1 < round.size(); k += 2) {
        std::vector<Vec2> low = open_run(round[k], axis);
        std::vector<Vec2> high = open_run(round[k + 1], axis);
        std::reverse(high.begin(), high.end());
        // Shift the upper run so that it starts over where the lower ends.
        const double shift =
            period *
            std::round((along_of(low.back(), axis) - along_of(high.front(), axis)) / period);
        for (Vec2& p : high) {
            p = p + point_at(shift, 0.0, axis);
        }
        low.insert(low.end(), high.begin(), high.end());
        if (signed_area(low) < 0.0) {
            std::reverse(low.begin(), low.end());
        }
        rings.push_back(std::move(low));
    }
}

}  // namespace

ParamLoop to_parameters(const Surface& s, const Loop& loop, Reach reach,
                        std::optional<std::string>& off) {
    ParamLoop out;
    out.orientation = loop.orientation;
    const Projected projected = project_loop(s, loop, reach, off);
    for (size_t i = 0, n = projected.points.size(); i < n; ++i) {
        if (projected.singular[i]) {
            append_pole_side(s, projected, i, out.points);
        } else {
            out.points.push_back(projected.points[i]);
        }
    }
    if (out.points.empty()) {
        return out;
    }
    // Where the loop ends up when it closes.
    const Vec2 first = out.points.front();
    const Vec2 last = out.points.back();
    Vec2 closing = first;
    if (s.periodic_u()) {
        closing.x = unwrap(first.x, last.x, s.period_u());
    }
    if (s.periodic_v()) {
        closing.y = unwrap(first.y, last.y, s.period_v());
    }
    out.wrap = {closing.x - first.x, closing.y - first.y};
    return out;
}

double signed_area(const std::vector<Vec2>& ring) {
    double a = 0.0;
    for (size_t i = 0, n = ring.size(); i < n; ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2.0;
}

Result<Region> parameter_region(const Surface& s, std::vector<ParamLoop> loops, bool face_on_left) {
    std::vector<std::vector<Vec2>> rings;
    // Whether the face lies on the left of each plain ring as it runs.
    std::vector<bool> face_left;
    std::vector<ParamLoop> wrapping[2];  // round u, round v
    const double period[2] = {s.period_u(), s.period_v()};
    for (ParamLoop& l : loops) {
        if (l.points.size() < 3) {
            continue;
        }
        const bool round_u = period[0] > 0.0 && std::fabs(l.wrap.x) > period[0] / 2.0;
        const bool round_v = period[1] > 0.0 && std::fabs(l.wrap.y) > period[1] / 2.0;
        if (round_u && round_v) {
            return refuse("a bound winds round the surface both ways");
        }
        if (round_u || round_v) {
            wrapping[round_u ? 0 : 1].push_back(std::move(l));
        } else {
            face_left.push_back(face_on_left == l.orientation);
            rings.push_back(std::move(l.points));
        }
    }
    const bool banded = !wrapping[0].empty() || !wrapping[1].empty();
    // A surface closed all round has no edge of its own, so the face may be
    // the rest of it beyond its largest ring (the half of a sphere beyond a
    // great circle through its poles): the ring's sense tells which side.
    std::optional<std::vector<Vec2>> beyond;
    if (!banded && !rings.empty()) {
        const size_t largest = largest_ring(rings);
        const bool inside = (signed_area(rings[largest]) > 0.0) == face_left[largest];
        if (!inside) {
            beyond = closed_domain(s, rings);
        }
    }
    orient_plain_rings(rings, banded || beyond.has_value());
    if (beyond) {
        rings.push_back(std::move(*beyond));
    }
    for (int axis = 0; axis < 2; ++axis) {
        auto& round = wrapping[axis];
        if (round.empty()) {
            continue;
        }
        if (round.size() == 1) {
            auto cap = cap_ring(s, round.front(), axis, face_on_left);
            if (!cap) {
                return std::unexpected(cap.error());
            }
            rings.push_back(std::move(*cap));
            continue;
        }
        if (round.size() % 2 != 0) {
            return refuse(std::to_string(round.size()) + " bounds wind round the surface");
        }
        append_bands(round, axis, period[axis], rings);
    }
    if (rings.empty()) {
        const auto whole = s.domain();
        if (!whole) {
            return refuse("the face has no bounds and its surface no edge");
        }
        rings.push_back({{whole->u0, whole->v0},
                         {whole->u1, whole->v0},
                         {whole->u1, whole->v1},
                         {whole->u0, whole->v1}});
    }
    Region region;
    for (const auto& r : rings) {
        region.area += signed_area(r);
    }
    region.rings = std::move(rings);
    copy_holes_across_seams(period, region.rings);
    return region;
}

}  // namespace lib_step::face
