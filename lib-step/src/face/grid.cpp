#include "face/grid.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/triangulate.hpp"

namespace lib_step::face {
namespace {

Axis axis_over(double lo, double hi, double step, std::optional<std::pair<double, double>> aligned,
               uint32_t aligned_count) {
    Axis a;
    if (aligned) {
        a.origin = aligned->first;
        a.range = aligned->second - aligned->first;
        a.count = aligned_count;
    } else {
        a.origin = lo;
        const double width = hi - lo;
        const double n = std::isfinite(step) && step > 0.0 ? std::ceil(width / step) : 1.0;
        a.count = static_cast<uint64_t>(std::clamp(n, 1.0, 1e15));
        a.range = width > 0.0 ? width : 1.0;
    }
    const double s = a.step();
    const double f = std::floor((lo - a.origin) / s + 1e-9);
    const double l = std::ceil((hi - a.origin) / s - 1e-9);
    a.first = static_cast<int64_t>(std::clamp(f, -1e15, 1e15));
    a.cells = static_cast<uint64_t>(std::clamp(l - f, 1.0, 1e15));
    return a;
}

bool ring_contains(const std::vector<Vec2>& ring, Vec2 p) {
    bool inside = false;
    for (size_t i = 0, n = ring.size(), j = n - 1; i < n; j = i++) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

struct Emitter {
    const Surface& surface;
    bool flip;
    std::vector<Triangle>& out;

    void add(Vec3 a, Vec3 b, Vec3 c) {
        if (flip) {
            out.push_back({a, c, b});
        } else {
            out.push_back({a, b, c});
        }
    }
    // The triangles of outer rings (counter-clockwise) with the holes each
    // holds: a hole belongs to the smallest outer ring round a point just
    // inside it (a hole may touch its outer ring, so its own vertices do
    // not tell).
    void region(const std::vector<Polygon>& rings) {
        std::vector<const Polygon*> outers;
        std::vector<std::vector<Polygon>> holes;
        for (const Polygon& r : rings) {
            if (r.vertices().size() >= 3 && r.signed_area() > 0.0) {
                outers.push_back(&r);
                holes.emplace_back();
            }
        }
        for (const Polygon& r : rings) {
            if (r.vertices().size() < 3 || r.signed_area() > 0.0) {
                continue;
            }
            const Vec2 inside = just_inside(r.vertices());
            std::optional<size_t> owner;
            for (size_t k = 0; k < outers.size(); ++k) {
                if (ring_contains(outers[k]->vertices(), inside) &&
                    (!owner || outers[k]->signed_area() < outers[*owner]->signed_area())) {
                    owner = k;
                }
            }
            if (owner) {
                holes[*owner].push_back(r);
            }
        }
        for (size_t k = 0; k < outers.size(); ++k) {
            auto triangles = lib_polygon::triangulate(outers[k]->vertices(), holes[k]);
            if (!triangles) {
                continue;
            }
            for (const auto& t : *triangles) {
                add(surface.point(t[0].x, t[0].y), surface.point(t[1].x, t[1].y),
                    surface.point(t[2].x, t[2].y));
            }
        }
    }

    // A point inside a clockwise ring: off the middle of its longest side,
    // a little to its right.
    static Vec2 just_inside(const std::vector<Vec2>& ring) {
        size_t longest = 0;
        double length = -1.0;
        for (size_t i = 0, n = ring.size(); i < n; ++i) {
            const Vec2 d = ring[(i + 1) % n] - ring[i];
            const double l = std::hypot(d.x, d.y);
            if (l > length) {
                length = l;
                longest = i;
            }
        }
        const Vec2 a = ring[longest];
        const Vec2 b = ring[(longest + 1) % ring.size()];
        const Vec2 d = b - a;
        const Vec2 mid = a + d * 0.5;
        return {mid.x + d.y * 1e-6, mid.y - d.x * 1e-6};
    }
};

Result<std::vector<Polygon>> as_polygons(const std::vector<std::vector<Vec2>>& rings) {
    std::vector<Polygon> out;
    for (const auto& r : rings) {
        if (r.size() < 3) {
            continue;
        }
        auto p = Polygon::create(r);
        if (!p) {
            return std::unexpected(polygon_error(p.error()));
        }
        out.push_back(std::move(*p));
    }
    return out;
}

// A grid of one cell: the region as the rings draw it.
Result<void> mesh_one_cell(const std::vector<Polygon>& region, Emitter& emit) {
    // Rings as the bounds draw them may touch or cross (a hole through its
    // outer ring's corner, a hole's copy across a seam): the region is
    // where they wind positively, as the inside test of whole cells counts
    // it. A hole left beyond the outer ring (its copy across a seam took
    // its place) winds negatively there and adds nothing.
    lib_polygon::Clipper clipper;
    clipper.add_paths(region, lib_polygon::PathRole::Subject);
    auto whole = lib_polygon::polygon_boolean_checked(clipper, lib_polygon::BooleanOp::Union,
                                                      lib_polygon::FillRule::Positive);
    if (!whole) {
        return std::unexpected(polygon_error(whole.error()));
    }
    emit.region(whole->polygons());
    return {};
}

// The grid's lines over the region's cells: nu + 1 along u, nv + 1 along v.
struct GridLines {
    std::vector<double> us;
    std::vector<double> vs;
};

GridLines grid_lines(const Grid& g) {
    GridLines lines{std::vector<double>(g.u.cells + 1), std::vector<double>(g.v.cells + 1)};
    for (uint64_t i = 0; i <= g.u.cells; ++i) {
        lines.us[i] = g.u.at(g.u.first + static_cast<int64_t>(i));
    }
    for (uint64_t j = 0; j <= g.v.cells; ++j) {
        lines.vs[j] = g.v.at(g.v.first + static_cast<int64_t>(j));
    }
    return lines;
}

// The cells the rings' sides cross (cell i * nv + j for column i, row j),
// and each row's sides for the inside test. The rings are densified, so a
// side spans at most a cell each way.
struct Crossings {
    std::vector<uint8_t> crossed;
    std::vector<std::vector<std::pair<Vec2, Vec2>>> row_sides;
};

Crossings crossings_of(const std::vector<std::vector<Vec2>>& rings, const Grid& g) {
    const uint64_t nv = g.v.cells;
    Crossings c{std::vector<uint8_t>(g.u.cells * nv, 0),
                std::vector<std::vector<std::pair<Vec2, Vec2>>>(nv)};
    for (const auto& r : rings) {
        for (size_t i = 0, n = r.size(); i < n; ++i) {
            const Vec2 a = r[i];
            const Vec2 b = r[(i + 1) % n];
            const int64_t c0 = std::min(g.u.cell(a.x), g.u.cell(b.x));
            const int64_t c1 = std::max(g.u.cell(a.x), g.u.cell(b.x));
            const int64_t r0 = std::min(g.v.cell(a.y), g.v.cell(b.y));
            const int64_t r1 = std::max(g.v.cell(a.y), g.v.cell(b.y));
            for (int64_t col = c0; col <= c1; ++col) {
                for (int64_t w = r0; w <= r1; ++w) {
                    c.crossed[static_cast<size_t>(col) * nv + static_cast<size_t>(w)] = 1;
                }
            }
            for (int64_t w = r0; w <= r1; ++w) {
                c.row_sides[static_cast<size_t>(w)].push_back({a, b});
            }
        }
    }
    return c;
}

// Inside: the sides a ray from the cell's centre to +u crosses, by their
// direction, add up to more than 0.
std::vector<uint8_t> inside_cells(const Crossings& c, const GridLines& lines) {
    const uint64_t nu = lines.us.size() - 1;
    const uint64_t nv = lines.vs.size() - 1;
    std::vector<uint8_t> inside(nu * nv, 0);
    std::vector<std::pair<double, int>> along;
    for (uint64_t j = 0; j < nv; ++j) {
        const double y = (lines.vs[j] + lines.vs[j + 1]) / 2.0;
        along.clear();
        for (const auto& [a, b] : c.row_sides[j]) {
            if ((a.y <= y) != (b.y <= y)) {
                along.push_back({a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), b.y > a.y ? 1 : -1});
            }
        }
        std::sort(along.begin(), along.end());
        int left = 0;
        size_t k = 0;
        for (uint64_t i = 0; i < nu; ++i) {
            const double x = (lines.us[i] + lines.us[i + 1]) / 2.0;
            while (k < along.size() && along[k].first < x) {
                left += along[k].second;
                ++k;
            }
            inside[i * nv + j] = left < 0 ? 1 : 0;
        }
    }
    return inside;
}

using CellPieces = std::unordered_map<uint64_t, std::vector<Polygon>>;

// The crossed cells clipped to the region, by cell, in four runs of cells
// that never touch (alternate columns and rows).
Result<CellPieces> clipped_cells(const std::vector<Polygon>& region, const Grid& g,
                                 const GridLines& lines, const std::vector<uint8_t>& crossed) {
    const std::vector<double>& us = lines.us;
    const std::vector<double>& vs = lines.vs;
    const uint64_t nu = g.u.cells;
    const uint64_t nv = g.v.cells;
    CellPieces pieces;
    for (uint64_t parity = 0; parity < 4; ++parity) {
        std::vector<Polygon> cells;
        for (uint64_t i = parity % 2; i < nu; i += 2) {
            for (uint64_t j = parity / 2; j < nv; j += 2) {
                if (!crossed[i * nv + j]) {
                    continue;
                }
                cells.push_back(Polygon::from_parts_unchecked({{us[i], vs[j]},
                                                               {us[i + 1], vs[j]},
                                                               {us[i + 1], vs[j + 1]},
                                                               {us[i], vs[j + 1]}},
                                                              {}));
            }
        }
        if (cells.empty()) {
            continue;
        }
        lib_polygon::Clipper clipper;
        clipper.add_paths(region, lib_polygon::PathRole::Subject);
        clipper.add_paths(cells, lib_polygon::PathRole::Clip);
        auto clipped = lib_polygon::polygon_boolean_checked(
            clipper, lib_polygon::BooleanOp::Intersection, lib_polygon::FillRule::Positive);
        if (!clipped) {
            return std::unexpected(polygon_error(clipped.error()));
        }
        for (const Polygon& p : clipped->polygons()) {
            if (p.vertices().empty()) {
                continue;
            }
            // A piece lies within one cell: the cell of its vertices' mean.
            double cx = 0.0;
            double cy = 0.0;
            for (const Vec2& q : p.vertices()) {
                cx += q.x;
                cy += q.y;
            }
            cx /= static_cast<double>(p.vertices().size());
            cy /= static_cast<double>(p.vertices().size());
            const uint64_t key =
                static_cast<uint64_t>(g.u.cell(cx)) * nv + static_cast<uint64_t>(g.v.cell(cy));
            pieces[key].push_back(p);
        }
    }
    return pieces;
}

// A crossed cell whose one piece is the whole cell (the bounds run along
// its sides) takes the cell's own two triangles.
bool fills(const Polygon& piece, double cell_area) {
    return std::fabs(piece.signed_area() - cell_area) <= 1e-9 * std::fabs(cell_area);
}

}  // namespace

Steps steps_for(const Surface& s, const Box& box, double tolerance) {
    Steps st;
    uint32_t nu = 1;
    uint32_t nv = 1;
    if (s.aligned_steps(tolerance, nu, nv)) {
        st.aligned = {nu, nv};
        return st;
    }
    const Curvature c = s.curvature(box);
    // Each of the three terms of (Kuu du² + 2 Kuv du dv + Kvv dv²) / 8
    // takes a third of the tolerance.
    const double third = tolerance / 3.0;
    if (c.uu > 0.0) {
        st.du = std::sqrt(8.0 * third / c.uu);
    }
    if (c.vv > 0.0) {
        st.dv = std::sqrt(8.0 * third / c.vv);
    }
    const double du = std::fmin(st.du, std::max(box.u1 - box.u0, 1e-12));
    const double dv = std::fmin(st.dv, std::max(box.v1 - box.v0, 1e-12));
    if (c.uv * du * dv / 4.0 > third) {
        const double k = std::sqrt(third / (c.uv * du * dv / 4.0));
        st.du = du * k;
        st.dv = dv * k;
    }
    return st;
}

Grid grid_for(const Surface& s, const Box& box, const Steps& st) {
    Grid g;
    const auto whole = s.domain();
    if (st.aligned && whole) {
        g.u = axis_over(box.u0, box.u1, 0.0, std::pair{whole->u0, whole->u1}, st.aligned->first);
        g.v = axis_over(box.v0, box.v1, 0.0, std::pair{whole->v0, whole->v1}, st.aligned->second);
    } else {
        g.u = axis_over(box.u0, box.u1, st.du, std::nullopt, 0);
        g.v = axis_over(box.v0, box.v1, st.dv, std::nullopt, 0);
    }
    return g;
}

Box box_of(const std::vector<std::vector<Vec2>>& rings) {
    Box b{kInfinity, -kInfinity, kInfinity, -kInfinity};
    for (const auto& r : rings) {
        for (const Vec2& p : r) {
            b.u0 = std::fmin(b.u0, p.x);
            b.u1 = std::fmax(b.u1, p.x);
            b.v0 = std::fmin(b.v0, p.y);
            b.v1 = std::fmax(b.v1, p.y);
        }
    }
    return b;
}

// Points between ring vertices so that no side spans more than a cell.
std::vector<std::vector<Vec2>> densified(const std::vector<std::vector<Vec2>>& rings,
                                         const Grid& g) {
    std::vector<std::vector<Vec2>> out;
    for (const auto& r : rings) {
        std::vector<Vec2> d;
        for (size_t i = 0, n = r.size(); i < n; ++i) {
            const Vec2 a = r[i];
            const Vec2 b = r[(i + 1) % n];
            const double pieces = std::ceil(
                std::fmax(std::fabs(b.x - a.x) / g.u.step(), std::fabs(b.y - a.y) / g.v.step()));
            const int k = static_cast<int>(std::clamp(pieces, 1.0, 1e6));
            for (int j = 0; j < k; ++j) {
                const double f = static_cast<double>(j) / k;
                d.push_back(a + (b - a) * f);
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

Result<void> mesh_region(const Surface& surface, const std::vector<std::vector<Vec2>>& rings,
                         const Grid& g, bool flip, std::vector<Triangle>& out) {
    Emitter emit{surface, flip, out};
    auto region = as_polygons(rings);
    if (!region) {
        return std::unexpected(region.error());
    }
    if (g.cells() == 1) {
        return mesh_one_cell(*region, emit);
    }
    const GridLines lines = grid_lines(g);
    const Crossings crossings = crossings_of(rings, g);
    const std::vector<uint8_t> inside = inside_cells(crossings, lines);
    auto pieces = clipped_cells(*region, g, lines, crossings.crossed);
    if (!pieces) {
        return std::unexpected(pieces.error());
    }
    const std::vector<double>& us = lines.us;
    const std::vector<double>& vs = lines.vs;
    std::vector<Vec3> samples;
    surface.sample(us, vs, samples);
    const uint64_t nu = g.u.cells;
    const uint64_t nv = g.v.cells;
    const size_t stride = nv + 1;
    for (uint64_t i = 0; i < nu; ++i) {
        for (uint64_t j = 0; j < nv; ++j) {
            const uint64_t key = i * nv + j;
            const bool crossed = crossings.crossed[key] != 0;
            const auto found = crossed ? pieces->find(key) : pieces->end();
            bool whole = !crossed && inside[key];
            if (found != pieces->end() && found->second.size() == 1) {
                const double cell_area = (us[i + 1] - us[i]) * (vs[j + 1] - vs[j]);
                whole = fills(found->second.front(), cell_area);
            }
            if (whole) {
                const Vec3& p00 = samples[i * stride + j];
                const Vec3& p10 = samples[(i + 1) * stride + j];
                const Vec3& p11 = samples[(i + 1) * stride + j + 1];
                const Vec3& p01 = samples[i * stride + j + 1];
                emit.add(p00, p10, p11);
                emit.add(p00, p11, p01);
            } else if (found != pieces->end()) {
                emit.region(found->second);
            }
        }
    }
    return {};
}

double area_of(std::span<const Triangle> triangles) {
    double a = 0.0;
    for (const Triangle& t : triangles) {
        a += (t[1] - t[0]).cross(t[2] - t[0]).length() / 2.0;
    }
    return a;
}

}  // namespace lib_step::face
