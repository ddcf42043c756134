#pragma once
// The plate the end-to-end tests and the toolpath-job benchmark machine, as
// tests/data/plate.dxf draws it: its intended geometry in millimetres (a
// rounded outline, a rounded-rectangle pocket, a circular pocket, an L
// pocket round a round island, an arc slot and six holes), and the
// distances and inside tests that judge a cutter against it. Every curve is
// an exact arc.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace velloran_server::testing::plate {

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

inline double distance(Vec a, Vec b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// A boundary edge: a line from `a` to `b`, or an arc round `c` of radius
// `r` from the angle `start` turning counter-clockwise by `sweep` (radians).
struct Edge {
    bool arc = false;
    Vec a;
    Vec b;
    Vec c;
    double r = 0.0;
    double start = 0.0;
    double sweep = 0.0;

    static Edge line(Vec a, Vec b) { return Edge{false, a, b, {}, 0.0, 0.0, 0.0}; }
    static Edge arc_of(Vec c, double r, double start_deg, double end_deg) {
        double sweep = radians(end_deg - start_deg);
        while (sweep <= 0.0)
            sweep += 2.0 * std::numbers::pi;
        const double s = radians(start_deg);
        return Edge{true,
                    {c.x + r * std::cos(s), c.y + r * std::sin(s)},
                    {c.x + r * std::cos(s + sweep), c.y + r * std::sin(s + sweep)},
                    c,
                    r,
                    s,
                    sweep};
    }
    double length() const { return arc ? r * sweep : distance(a, b); }
    // The edge moved by d.
    Edge moved(Vec d) const {
        return Edge{
            arc,  {a.x + d.x, a.y + d.y}, {b.x + d.x, b.y + d.y}, {c.x + d.x, c.y + d.y}, r, start,
            sweep};
    }

    // The distance from p and how far along the edge its nearest point lies.
    std::pair<double, double> nearest(Vec p) const {
        if (!arc) {
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double l2 = dx * dx + dy * dy;
            const double t =
                l2 == 0.0 ? 0.0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
            return {distance(p, {a.x + t * dx, a.y + t * dy}), t * length()};
        }
        double turn = std::atan2(p.y - c.y, p.x - c.x) - start;
        while (turn < 0.0)
            turn += 2.0 * std::numbers::pi;
        while (turn >= 2.0 * std::numbers::pi)
            turn -= 2.0 * std::numbers::pi;
        if (turn <= sweep)
            return {std::fabs(distance(p, c) - r), turn * r};
        const double to_a = distance(p, a), to_b = distance(p, b);
        return to_a <= to_b ? std::pair{to_a, 0.0} : std::pair{to_b, length()};
    }
};

// A closed boundary, its edges end to end.
struct Boundary {
    std::vector<Edge> edges;
    // The edges with arcs split finely, and their box: for inside tests (a
    // point that close to the boundary is judged by its distance anyway).
    std::vector<Vec> ring;
    Vec low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Vec high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    Boundary(std::vector<Edge> list) : edges(std::move(list)) {
        for (const Edge& e : edges) {
            const int n =
                e.arc ? std::max(8, static_cast<int>(std::ceil(e.sweep / radians(0.5)))) : 1;
            for (int k = 0; k < n; ++k) {
                const double t = e.start + e.sweep * k / n;
                ring.push_back(e.arc ? Vec{e.c.x + e.r * std::cos(t), e.c.y + e.r * std::sin(t)}
                                     : e.a);
            }
        }
        for (const Vec& v : ring) {
            low = {std::min(low.x, v.x), std::min(low.y, v.y)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y)};
        }
    }

    double length() const {
        double out = 0.0;
        for (const Edge& e : edges)
            out += e.length();
        return out;
    }
    // The boundary moved by d.
    Boundary moved(Vec d) const {
        std::vector<Edge> list;
        for (const Edge& e : edges)
            list.push_back(e.moved(d));
        return Boundary(std::move(list));
    }
    // The distance from p to the boundary and the arc length from its
    // start to the nearest point.
    std::pair<double, double> nearest(Vec p) const {
        double best = std::numeric_limits<double>::infinity(), at = 0.0, before = 0.0;
        for (const Edge& e : edges) {
            const auto [d, along] = e.nearest(p);
            if (d < best) {
                best = d;
                at = before + along;
            }
            before += e.length();
        }
        return {best, at};
    }
    bool contains(Vec p) const {
        if (p.x < low.x || p.x > high.x || p.y < low.y || p.y > high.y)
            return false;
        bool in = false;
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const Vec u = ring[j], v = ring[i];
            if ((u.y > p.y) != (v.y > p.y) && p.x < u.x + (p.y - u.y) * (v.x - u.x) / (v.y - u.y))
                in = !in;
        }
        return in;
    }
};

inline Boundary rounded_rectangle(double x0, double y0, double w, double h, double r) {
    const double x1 = x0 + w, y1 = y0 + h;
    return {{Edge::line({x0 + r, y0}, {x1 - r, y0}), Edge::arc_of({x1 - r, y0 + r}, r, 270, 360),
             Edge::line({x1, y0 + r}, {x1, y1 - r}), Edge::arc_of({x1 - r, y1 - r}, r, 0, 90),
             Edge::line({x1 - r, y1}, {x0 + r, y1}), Edge::arc_of({x0 + r, y1 - r}, r, 90, 180),
             Edge::line({x0, y1 - r}, {x0, y0 + r}), Edge::arc_of({x0 + r, y0 + r}, r, 180, 270)}};
}

inline Boundary circle(Vec c, double r) {
    return {{Edge::arc_of(c, r, 0, 360)}};
}

inline Boundary polygon(const std::vector<Vec>& corners) {
    std::vector<Edge> edges;
    for (size_t i = 0; i < corners.size(); ++i)
        edges.push_back(Edge::line(corners[i], corners[(i + 1) % corners.size()]));
    return Boundary(std::move(edges));
}

// A slot of width 2h along the arc of radius m round c from a0 to a1
// degrees, with round ends.
inline Boundary arc_slot(Vec c, double m, double h, double a0, double a1) {
    const auto at = [&](double radius, double a) {
        return Vec{c.x + radius * std::cos(radians(a)), c.y + radius * std::sin(radians(a))};
    };
    return {{Edge::arc_of(c, m + h, a0, a1), Edge::arc_of(at(m, a1), h, a1, a1 + 180),
             Edge::arc_of(c, m - h, a0, a1), Edge::arc_of(at(m, a0), h, a0 + 180, a0 + 360)}};
}

struct Pocket {
    std::string name;
    Boundary outer;
    std::vector<Boundary> islands;
    double depth = 0.0;
    std::string pattern;  // the clearing pattern
};

struct Plate {
    static constexpr double kStockX = 140.0;
    static constexpr double kStockY = 100.0;
    static constexpr double kThickness = 8.0;
    static constexpr double kHoleDiameter = 3.175;
    static constexpr double kHoleDepth = -4.0;
    static constexpr double kTabWidth = 6.0;
    static constexpr double kTabHeight = 3.0;
    static constexpr int kTabCount = 4;

    Boundary outline = rounded_rectangle(10, 10, 120, 80, 8);
    std::vector<Pocket> pockets = {
        {"Rounded pocket", rounded_rectangle(20, 20, 35, 20, 4), {}, -3.0, "OFFSET"},
        {"Round pocket", circle({105, 30}, 10), {}, -3.0, "SPIRAL"},
        {"L pocket",
         polygon({{20, 50}, {65, 50}, {65, 65}, {40, 65}, {40, 82}, {20, 82}}),
         {circle({30, 70}, 3)},
         -3.0,
         "SPIRAL"},
        {"Arc slot", arc_slot({100, 55}, 20, 4, 30, 120), {}, -2.0, "OFFSET"},
    };
    std::vector<Vec> holes = {{15, 45}, {70, 18}, {70, 45}, {70, 82}, {125, 45}, {120, 85}};

    // The plate as it stands once its part is moved by d on the stock.
    Plate moved(Vec d) const {
        Plate out = *this;
        out.outline = outline.moved(d);
        for (Pocket& pocket : out.pockets) {
            pocket.outer = pocket.outer.moved(d);
            for (Boundary& island : pocket.islands)
                island = island.moved(d);
        }
        for (Vec& hole : out.holes)
            hole = {hole.x + d.x, hole.y + d.y};
        return out;
    }

    // How far inside the pocket's region (islands taken out) p lies; less
    // than zero outside it.
    static double clearance(const Pocket& pocket, Vec p) {
        bool inside = pocket.outer.contains(p);
        double d = pocket.outer.nearest(p).first;
        for (const Boundary& island : pocket.islands) {
            inside = inside && !island.contains(p);
            d = std::min(d, island.nearest(p).first);
        }
        return inside ? d : -d;
    }
};

}  // namespace velloran_server::testing::plate
