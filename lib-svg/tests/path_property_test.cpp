// Random cubics, quadratics and elliptical arcs under random affine maps:
// every point of the refitted outline lies within the fitting tolerance
// plus the flattening tolerance of the true mapped curve, and the outline
// starts and ends where the curve does.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <unordered_map>

#include "lib_svg/path_data.hpp"

namespace lib_svg::path_property_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;

constexpr double kTolerance = 0.005;
// This comes to 0.005 + 0.00125 + 1e-7 = 0.0062501. The last term leaves room for rounding and for
// measuring against a polyline instead of the curve itself.
constexpr double kBound = kTolerance + kTolerance * 0.25 + 1e-7;

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// double, so the path string carries the random coordinates without loss.
std::string num(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string pt(Vec2 p) {
    return num(p.x) + " " + num(p.y) + " ";
}

// Projects q onto the line through a and b, then clamps t so that points beyond an end measure to
// that end. A zero-length segment would divide by zero, so it uses t = 0 and measures to a.
double segment_distance(Vec2 q, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double l2 = lib_polygon::length_squared(ab);
    double t = l2 > 0 ? lib_polygon::dot(q - a, ab) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return lib_polygon::length(q - (a + ab * t));
}

// The true curve as a dense polyline, with a grid for nearby-segment queries.
class DenseCurve {
  public:
    // Stores samples + 1 points and files each segment under every cell its bounding box touches.
    // A segment can therefore be listed in several cells, and for a diagonal one some of them may
    // not contain it.
    DenseCurve(const std::function<Vec2(double)>& at, int samples) {
        for (int i = 0; i <= samples; ++i) {
            points_.push_back(at(static_cast<double>(i) / samples));
        }
        for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
            const Vec2 a = points_[i];
            const Vec2 b = points_[i + 1];
            for (std::int64_t cx = cell(std::min(a.x, b.x)); cx <= cell(std::max(a.x, b.x)); ++cx) {
                for (std::int64_t cy = cell(std::min(a.y, b.y)); cy <= cell(std::max(a.y, b.y));
                     ++cy) {
                    grid_[key(cx, cy)].push_back(i);
                }
            }
        }
    }

    // Searches only the 3 by 3 block of cells around q. A segment closer than one cell width must
    // appear there, so distances below 0.05 are exact. Farther away the result may be too large,
    // or 1e300 when nothing is found, which still fails the bound.
    double distance(Vec2 q) const {
        double best = 1e300;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = grid_.find(key(cell(q.x) + dx, cell(q.y) + dy));
                if (it == grid_.end()) {
                    continue;
                }
                for (std::size_t i : it->second) {
                    best = std::min(best, segment_distance(q, points_[i], points_[i + 1]));
                }
            }
        }
        return best;
    }

    Vec2 front() const { return points_.front(); }
    Vec2 back() const { return points_.back(); }

  private:
    // Must stay larger than kBound, or the neighbouring cells might not hold the nearest segment
    // for a point within the bound.
    static constexpr double kCell = 0.05;
    // floor keeps cells equally wide across zero: -0.01 / 0.05 is -0.2, which falls in cell -1,
    // where a plain cast would give 0.
    static std::int64_t cell(double v) { return static_cast<std::int64_t>(std::floor(v / kCell)); }
    // Two cells may share a key. That only adds segments to a query, and since their real
    // distances are measured, the minimum stays correct.
    static std::int64_t key(std::int64_t x, std::int64_t y) { return x * 1000003 + y; }

    std::vector<Vec2> points_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> grid_;
};

// Points along edge i of a subpath.
std::vector<Vec2> edge_samples(const SvgSubpath& s, std::size_t i, int count) {
    // The caller must keep i + 1 inside vertices, so the edge that closes a subpath cannot be
    // sampled here.
    const Vec2 a = s.vertices[i];
    const Vec2 b = s.vertices[i + 1];
    std::vector<Vec2> out;
    const EdgeArc& arc = s.edge_arcs[i];
    if (!arc.is_active()) {
        for (int k = 0; k <= count; ++k) {
            out.push_back(a + (b - a) * (static_cast<double>(k) / count));
        }
        return out;
    }
    // The radius comes from the start point alone; the end point contributes only its angle.
    const double r = lib_polygon::length(a - arc.center);
    const double t0 = std::atan2(a.y - arc.center.y, a.x - arc.center.x);
    double sweep = std::atan2(b.y - arc.center.y, b.x - arc.center.x) - t0;
    // The difference of two atan2 results can have the wrong sign for the arc's direction, so a
    // full turn is added or removed. A counter-clockwise arc from 170 to -170 degrees first gives
    // -340, then +20.
    if (arc.clockwise && sweep > 0) {
        sweep -= 2 * std::numbers::pi;
    } else if (!arc.clockwise && sweep < 0) {
        sweep += 2 * std::numbers::pi;
    }
    for (int k = 0; k <= count; ++k) {
        const double t = t0 + sweep * k / count;
        out.push_back({arc.center.x + r * std::cos(t), arc.center.y + r * std::sin(t)});
    }
    return out;
}

Vec2 cubic_at(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

TEST(PathDataProperty, RefittedCurvesStayNearTheTrueCurve) {
    // The fixed seed repeats the same engine sequence on each run, though the distributions may
    // map it to different values under another standard library.
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> coord(-40, 40);
    std::uniform_real_distribution<double> entry(-2.5, 2.5);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int round = 0; round < 90; ++round) {
        SvgMatrix m{entry(rng), entry(rng), entry(rng), entry(rng), coord(rng), coord(rng)};
        // A determinant near zero flattens the plane almost to a line, so such maps are skipped.
        // The round still counts towards the 90, which is why the final check on the number tested
        // is needed.
        if (std::abs(m.a * m.d - m.b * m.c) < 0.2) {
            continue;
        }
        const int kind = round % 3;
        std::string d;
        std::function<Vec2(double)> user_at;
        const Vec2 p0{coord(rng), coord(rng)};
        if (kind == 0) {
            const Vec2 c1{coord(rng), coord(rng)};
            const Vec2 c2{coord(rng), coord(rng)};
            const Vec2 e{coord(rng), coord(rng)};
            d = "M " + pt(p0) + "C " + pt(c1) + pt(c2) + pt(e);
            // Captured by value because user_at is called after this block's control points have
            // gone out of scope.
            user_at = [=](double t) { return cubic_at(p0, c1, c2, e, t); };
        } else if (kind == 1) {
            const Vec2 k{coord(rng), coord(rng)};
            const Vec2 e{coord(rng), coord(rng)};
            d = "M " + pt(p0) + "Q " + pt(k) + pt(e);
            user_at = [=](double t) {
                const double u = 1 - t;
                return p0 * (u * u) + k * (2 * u * t) + e * (t * t);
            };
        } else {
            // An arc built from its centre form, written in endpoint form.
            const Vec2 c{coord(rng), coord(rng)};
            const double rx = 1 + 30 * unit(rng);
            const double ry = 1 + 30 * unit(rng);
            const double rotation_deg = 360 * unit(rng);
            const double phi = rotation_deg * std::numbers::pi / 180;
            const double theta = 2 * std::numbers::pi * unit(rng);
            // The magnitude lies between 0.1 and 1.9 pi. A full turn must be avoided: its two ends
            // coincide, and the endpoint form cannot describe it.
            double sweep = (0.1 + 1.8 * unit(rng)) * std::numbers::pi;
            if (unit(rng) < 0.5) {
                sweep = -sweep;
            }
            auto on = [=](double t) {
                const double a = theta + sweep * t;
                return Vec2{
                    c.x + std::cos(phi) * rx * std::cos(a) - std::sin(phi) * ry * std::sin(a),
                    c.y + std::sin(phi) * rx * std::cos(a) + std::cos(phi) * ry * std::sin(a)};
            };
            const Vec2 start = on(0);
            const Vec2 end = on(1);
            // The large-arc flag is set when the sweep exceeds half a turn and the sweep flag when
            // it is positive, so -1.5 pi is written as "1 0".
            d = "M " + pt(start) + "A " + num(rx) + " " + num(ry) + " " + num(rotation_deg) + " " +
                (std::abs(sweep) > std::numbers::pi ? "1 " : "0 ") + (sweep > 0 ? "1 " : "0 ") +
                pt(end);
            user_at = on;
        }
        auto parsed = parse_svg_path_data(d, SvgTransformContext::create(m, kTolerance));
        ASSERT_TRUE(parsed.has_value()) << d;
        ASSERT_EQ(parsed->size(), 1u) << d;
        const SvgSubpath& s = (*parsed)[0];
        // The truth maps each sampled user-space point directly, while the parser received the
        // same matrix through its context, so the two results are reached independently.
        const DenseCurve truth([&](double t) { return m.apply(user_at(t)); }, 100000);
        EXPECT_LT(lib_polygon::length(s.vertices.front() - truth.front()), 1e-9) << d;
        EXPECT_LT(lib_polygon::length(s.vertices.back() - truth.back()), 1e-9) << d;
        double worst = 0;
        for (std::size_t i = 0; i + 1 < s.vertices.size(); ++i) {
            // Each edge gives 25 points, both ends included, and only the largest distance to the
            // true curve is kept.
            for (const Vec2& q : edge_samples(s, i, 24)) {
                worst = std::max(worst, truth.distance(q));
            }
        }
        EXPECT_LE(worst, kBound) << d << " kind " << kind;
        ++checked;
    }
    // Keeps the test from passing with too few curves if the determinant filter skips many rounds;
    // at least 46 must be checked.
    EXPECT_GT(checked, 45);
}

}  // namespace
}  // namespace lib_svg::path_property_test
