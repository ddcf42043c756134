#include "lib_mesh/drop_cutter.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "lib_base/saturate.hpp"

namespace lib_mesh {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Golden-section steps along an edge: the bracket shrinks to 0.618^48
// (1e-10) of the edge, far below a micrometre on any edge a model holds.
constexpr int kEdgeSteps = 48;
// What a section may leave above what it found, in the index's slack (a
// hundredth of it: some 1e-12 of the coordinates' size).
constexpr double kEdgeSettle = 1e-2;
constexpr double kGolden = 0.6180339887498949;
// How many steps apart a section bounded by a touch to beat checks its
// bracket.
constexpr int kBeatenEvery = 4;
// Slots of the table of edges a search has asked (a power of two), and how
// many of them a look-up tries.
constexpr size_t kAskedSlots = 1024;
constexpr size_t kAskedProbes = 8;
// A point this far outside a triangle's projection (in its barycentric
// weights) still counts as on it: the edges decide there anyway.
constexpr double kInsideSlack = 1e-12;

double higher(double best, double candidate) {
    if (std::isnan(candidate)) {
        return best;
    }
    return std::isnan(best) || candidate > best ? candidate : best;
}

// The larger of two numbers neither of them NaN, inline (std::fmax is a
// call); a zero's sign may differ from std::fmax's, which squares hide.
double larger(double a, double b) {
    return a > b ? a : b;
}

// std::fmax and std::fmin inline, the same bit for bit: the C library's
// answers the larger (smaller) of two, the second where they compare equal
// (a zero's sign too), and the one not NaN where one is. They are calls, and
// in the search's loops the registers saved round a call cost more than the
// compare does.
double fmax_inline(double a, double b) {
    return std::isnan(b) ? a : (a > b ? a : b);
}
double fmin_inline(double a, double b) {
    return std::isnan(b) ? a : (a < b ? a : b);
}

// std::fmax inline for what is only compared (a zero's sign may differ):
// a NaN gives way to the other.
double fmax_compared(double a, double b) {
    return std::isnan(a) ? b : (b > a ? b : a);
}

// Whether the edge from q to p comes first in the order edges are asked in:
// the lower end first, by x, then y, then z.
bool ends_reversed(const Vec3& p, const Vec3& q) {
    if (q.x != p.x) {
        return q.x < p.x;
    }
    if (q.y != p.y) {
        return q.y < p.y;
    }
    return q.z < p.z;
}

int32_t cell_of(double offset, double cell, int32_t grid) {
    return std::clamp(lib_base::to_i32(offset / cell), 0, grid - 1);
}

// How far rounding may carry a touch on the triangle above its highest
// corner, as `unit` (a million roundings of the coordinates' size) times
// what the facet's slope and its conditioning and the edges' slopes
// magnify it by; infinite for a triangle with a coordinate not finite.
double rounding_margin(const Triangle& t, double unit) {
    for (const Vec3& v : t) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return std::numeric_limits<double>::infinity();
        }
    }
    double factor = 2.0;
    const Vec3 a = t[1] - t[0];
    const Vec3 b = t[2] - t[0];
    const Vec3 n = a.cross(b);
    const double scale = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    if (std::fabs(n.z) > 1e-12 * scale) {
        const double gx = -n.x / n.z;
        const double gy = -n.y / n.z;
        const double g = std::sqrt(gx * gx + gy * gy);
        const double nz = std::fabs(n.z);
        const double kappa = (std::fabs(a.x * b.y) + std::fabs(a.y * b.x)) / nz;
        const double q = (std::fabs(a.y * b.z) + std::fabs(a.z * b.y) + std::fabs(a.z * b.x) +
                          std::fabs(a.x * b.z)) /
                         nz;
        factor += g + q + g * kappa;
    }
    for (int v = 0; v < 3; ++v) {
        const Vec3 e = t[(v + 1) % 3] - t[v];
        const double l2 = e.x * e.x + e.y * e.y;
        if (l2 > 1e-24) {
            factor += std::fabs(e.z) / std::sqrt(l2);
        }
    }
    const double margin = unit * factor;
    return std::isnan(margin) ? std::numeric_limits<double>::infinity() : margin;
}

}  // namespace

MeshDropCutter::MeshDropCutter(std::shared_ptr<const Heightfield> mesh, const CutterShape& shape)
    : mesh_(std::move(mesh)),
      flat_(std::fmax(shape.flat_radius, 0.0)),
      corner_(std::fmax(shape.corner_radius, 0.0)),
      reach_(flat_ + corner_),
      seen_(mesh_->triangles().size(), 0),
      asked_(kAskedSlots) {
    // A leaning side meets the corner where the corner's slope matches its
    // own.
    if (shape.taper_slope > 0.0) {
        slope_ = shape.taper_slope;
        const double hyp = std::hypot(1.0, slope_);
        side_from_ = flat_ + corner_ / hyp;
        side_height_ = corner_ - corner_ * slope_ / hyp;
        reach_ = std::fmax(side_from_ + std::fmax(shape.side_height - side_height_, 0.0) * slope_,
                           reach_);
    }
    if (corner_ > 0.0 || slope_ > 0.0) {
        flat2_ = flat_ * flat_ * (1.0 - 1e-12);
    }
    index_ = index_of(*mesh_);
}

MeshDropCutter::MeshDropCutter(const MeshDropCutter& other)
    : mesh_(other.mesh_),
      flat_(other.flat_),
      corner_(other.corner_),
      slope_(other.slope_),
      side_from_(other.side_from_),
      side_height_(other.side_height_),
      reach_(other.reach_),
      flat2_(other.flat2_),
      index_(other.index_),
      seen_(other.seen_.size(), 0),
      asked_(other.asked_.size()) {}

std::shared_ptr<const MeshDropCutter::Index> MeshDropCutter::index_of(
    const Heightfield& mesh) const {
    const double reach = reach_;
    auto index = std::make_shared<Index>();
    const std::vector<Triangle>& triangles = mesh.triangles();
    index->boxes.resize(triangles.size());
    if (mesh.grid() <= 0 || triangles.empty()) {
        return index;
    }
    index->min_x = mesh.min_x();
    index->min_y = mesh.min_y();
    const double width = mesh.max_x() - mesh.min_x();
    const double depth = mesh.max_y() - mesh.min_y();
    // Cells no finer than the mesh's own grid, so that no triangle lands in
    // more of them than there.
    double cell = std::fmax(reach / 4.0, std::fmax(mesh.cell_x(), mesh.cell_y()));
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        cell = 1.0;
    }
    index->cell = cell;
    index->columns = std::max(1, lib_base::to_i32(std::ceil(width / cell)));
    index->rows = std::max(1, lib_base::to_i32(std::ceil(depth / cell)));
    const size_t cells = static_cast<size_t>(index->columns) * static_cast<size_t>(index->rows);
    std::vector<uint64_t> counts(cells + 1, 0);
    struct Span {
        int32_t c0, c1, r0, r1;
    };
    std::vector<std::optional<Span>> spans(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        const double x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
        std::array<double, 5>& box = index->boxes[i];
        box = {std::min({x0, x1, x2}), std::max({x0, x1, x2}), std::min({y0, y1, y2}),
               std::max({y0, y1, y2}), std::max({t[0].z, t[1].z, t[2].z})};
        // Upright and degenerate triangles answer nothing, as in the mesh's
        // own grid: their edges belong to the triangles beside them.
        const double area = std::fabs((y2 - y0) * (x1 - x0) - (y1 - y0) * (x2 - x0)) / 2.0;
        if (!(area >= 1e-12)) {
            continue;
        }
        const Span span{cell_of(box[0] - index->min_x, cell, index->columns),
                        cell_of(box[1] - index->min_x, cell, index->columns),
                        cell_of(box[2] - index->min_y, cell, index->rows),
                        cell_of(box[3] - index->min_y, cell, index->rows)};
        spans[i] = span;
        for (int32_t r = span.r0; r <= span.r1; ++r) {
            for (int32_t c = span.c0; c <= span.c1; ++c) {
                ++counts[static_cast<size_t>(r) * static_cast<size_t>(index->columns) +
                         static_cast<size_t>(c)];
            }
        }
    }
    index->cell_start.assign(cells + 1, 0);
    for (size_t k = 0; k < cells; ++k) {
        index->cell_start[k + 1] = index->cell_start[k] + counts[k];
    }
    index->entries.resize(index->cell_start[cells]);
    index->cell_top.assign(cells, -std::numeric_limits<double>::infinity());
    std::vector<uint64_t> fill(index->cell_start.begin(), index->cell_start.end() - 1);
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (!spans[i]) {
            continue;
        }
        const Span& span = *spans[i];
        for (int32_t r = span.r0; r <= span.r1; ++r) {
            for (int32_t c = span.c0; c <= span.c1; ++c) {
                const size_t k = static_cast<size_t>(r) * static_cast<size_t>(index->columns) +
                                 static_cast<size_t>(c);
                index->entries[fill[k]++] = static_cast<uint32_t>(i);
                index->cell_top[k] = std::fmax(index->cell_top[k], index->boxes[i][4]);
            }
        }
    }
    // The bounds of the best-first search. Rounding errs by some 1e-16 of
    // the coordinates' size, more on steep facets and edges and on slivers
    // (whose planes come from small differences of large products): the
    // margins allow a million times that.
    double size = 1.0 + reach;
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (!spans[i]) {
            continue;
        }
        for (const Vec3& v : triangles[i]) {
            for (const double c : {v.x, v.y, v.z}) {
                if (std::isfinite(c)) {
                    size = std::fmax(size, 1.0 + reach + std::fabs(c));
                }
            }
        }
    }
    index->slack = 1e-10 * size;
    // A level triangle's touches are exact: no more than its height (a
    // ball's closed form may round up past a height other than zero).
    const bool ball = slope_ <= 0.0 && flat_ <= 0.0 && corner_ > 0.0;
    const bool level_exact = side_height_ >= 0.0;
    index->planes.resize(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        index->planes[i] = plane_of(triangles[i]);
    }
    index->tops.assign(triangles.size(), std::numeric_limits<double>::infinity());
    index->margins.assign(triangles.size(), std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (!spans[i]) {
            continue;
        }
        const Triangle& t = triangles[i];
        for (const Vec3& v : t) {
            if (v.z == 0.0 && std::signbit(v.z)) {
                index->negative_zero = true;
            }
        }
        const double margin = rounding_margin(t, index->slack);
        if (!std::isfinite(margin)) {
            continue;
        }
        const bool level = t[0].z == t[1].z && t[0].z == t[2].z;
        if (level && level_exact && (!ball || t[0].z == 0.0)) {
            index->margins[i] = 0.0;
        } else {
            index->margins[i] = margin;
        }
        index->tops[i] = index->boxes[i][4] + index->margins[i];
    }
    index->cell_tops.assign(cells, -std::numeric_limits<double>::infinity());
    for (size_t k = 0; k < cells; ++k) {
        for (uint64_t e = index->cell_start[k]; e < index->cell_start[k + 1]; ++e) {
            index->cell_tops[k] = std::fmax(index->cell_tops[k], index->tops[index->entries[e]]);
        }
    }
    return index;
}

double MeshDropCutter::profile(double distance) const {
    if (slope_ > 0.0 && distance > side_from_) {
        return side_height_ + (distance - side_from_) / slope_;
    }
    if (corner_ <= 0.0 || distance <= flat_) {
        return 0.0;
    }
    const double off = distance - flat_;
    const double t = corner_ * corner_ - off * off;
    return t <= 0.0 ? corner_ : corner_ - std::sqrt(t);
}

// The facet's plane touches the cutter where the profile climbs as steeply
// as the plane does, on the plane's uphill side; that touch counts when it
// lies over the triangle (elsewhere an edge or a corner touches first).
double MeshDropCutter::facet(uint32_t i, const Triangle& t, double x, double y) const {
    bool inside = false;
    const double touch = plane_touch(i, t, x, y, inside);
    return inside ? touch : kNan;
}

MeshDropCutter::Plane MeshDropCutter::plane_of(const Triangle& t) const {
    Plane out{};
    const Vec3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const double scale = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    out.upright = !(std::fabs(n.z) > 1e-12 * scale);
    if (out.upright) {
        return out;  // its edges carry it
    }
    // The plane z = t0.z + gx (x − t0.x) + gy (y − t0.y).
    out.gx = -n.x / n.z;
    out.gy = -n.y / n.z;
    const double g = std::sqrt(out.gx * out.gx + out.gy * out.gy);
    double d = 0.0;
    if (g > 0.0) {
        if (slope_ > 0.0 && g * slope_ > 1.0) {
            d = reach_;  // steeper than the side: the side's top touches
        } else if (corner_ > 0.0) {
            d = flat_ + corner_ * g / std::sqrt(1.0 + g * g);
        } else {
            d = flat_;
        }
    }
    out.tilted = g > 0.0;
    out.ux = out.tilted ? d * out.gx / g : 0.0;
    out.uy = out.tilted ? d * out.gy / g : 0.0;
    out.lift = profile(d);
    return out;
}

// What the plane asks depends on the query's point only through where the
// touch point lands: the rest, fixed per triangle and cutter, is kept in
// the index (plane_of), so that each query computes the same numbers the
// same way with neither a root nor a division but the weights'.
double MeshDropCutter::plane_touch(uint32_t i, const Triangle& t, double x, double y,
                                   bool& inside) const {
    inside = false;
    const Plane& pl = index_->planes[i];
    if (pl.upright) {
        return kNan;
    }
    const double cx = pl.tilted ? x + pl.ux : x;
    const double cy = pl.tilted ? y + pl.uy : y;
    // The touch point's barycentric weights over the projection.
    const double x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
    const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    const double l0 = ((y1 - y2) * (cx - x2) + (x2 - x1) * (cy - y2)) / det;
    const double l1 = ((y2 - y0) * (cx - x2) + (x0 - x2) * (cy - y2)) / det;
    const double l2 = 1.0 - l0 - l1;
    inside = l0 >= -kInsideSlack && l1 >= -kInsideSlack && l2 >= -kInsideSlack;
    const double plane = t[0].z + pl.gx * (cx - x0) + pl.gy * (cy - y0);
    return plane - pl.lift;
}

// The stretch of the edge p q within reach of the axis at (x, y); false
// when none is.
bool MeshDropCutter::stretch(const Vec3& p, const Vec3& q, double x, double y, Stretch& out) const {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double l2 = dx * dx + dy * dy;
    if (!(l2 > 1e-24)) {
        return false;
    }
    const double wx = p.x - x;
    const double wy = p.y - y;
    const double wd = wx * dx + wy * dy;
    const double ww = wx * wx + wy * wy;
    const double disc = wd * wd - l2 * (ww - reach_ * reach_);
    if (!(disc >= 0.0)) {
        return false;
    }
    const double root = std::sqrt(disc);
    const double s0 = fmax_inline((-wd - root) / l2, 0.0);
    const double s1 = fmin_inline((-wd + root) / l2, 1.0);
    if (!(s0 <= s1)) {
        return false;
    }
    const double dz = q.z - p.z;
    out = {wx, wy, dx, dy, l2, wd, ww, s0, s1, dz, fmax_inline(p.z + s0 * dz, p.z + s1 * dz)};
    return true;
}

// Along the edge p q the tip height a touch asks for, z(s) − profile(ρ(s)),
// is concave in s over the stretch within reach: its highest point is found
// in closed form for a flat end (an end of the stretch) and a ball (the
// circle the ball cuts from the edge's upright plane, tangent to the edge),
// by golden section otherwise. Corners are left to the vertex test.
double MeshDropCutter::edge(const Vec3& p_in, const Vec3& q_in, double x, double y, double best,
                            double beat, double margin) const {
    // Asked in one orientation whichever triangle asks.
    const bool reversed = ends_reversed(p_in, q_in);
    const Vec3& p = reversed ? q_in : p_in;
    const Vec3& q = reversed ? p_in : q_in;
    Stretch st;
    if (!stretch(p, q, x, y, st)) {
        return kNan;
    }
    const double wx = st.wx, wy = st.wy, dx = st.dx, dy = st.dy, l2 = st.l2, wd = st.wd, ww = st.ww,
                 s0 = st.s0, s1 = st.s1, dz = st.dz;
    // Nothing higher than the stretch's higher end stands on it.
    if (!std::isnan(best) && st.top <= best) {
        return kNan;
    }
    if (slope_ <= 0.0 && corner_ <= 0.0) {
        return st.top;
    }
    if (slope_ <= 0.0 && flat_ <= 0.0) {
        const double length = std::sqrt(l2);
        const double foot = -wd / l2;  // along the edge, where it passes the axis closest
        const double off2 = fmax_inline(ww - wd * wd / l2, 0.0);
        const double s = std::sqrt(fmax_inline(corner_ * corner_ - off2, 0.0));
        const double m = dz / length;  // the edge's rise per length
        const double hyp = std::sqrt(1.0 + m * m);
        const double touch = foot + s * m / hyp / length;
        if (!(touch >= 0.0 && touch <= 1.0)) {
            return kNan;
        }
        return p.z + foot * dz + s * hyp - corner_;
    }
    // Nor higher than that end less the profile where the edge passes the
    // axis closest.
    if (!std::isnan(best)) {
        const double foot = std::clamp(-wd / l2, s0, s1);
        const double fx = wx + foot * dx;
        const double fy = wy + foot * dy;
        const double closest = std::sqrt(fx * fx + fy * fy);
        if (st.top - profile(fmin_inline(closest, reach_)) <= best) {
            return kNan;
        }
    }
    const auto ask = [&](double s) {
        const double ex = wx + s * dx;
        const double ey = wy + s * dy;
        const double r2 = ex * ex + ey * ey;
        // Well inside the flat end the profile is 0: no root needed.
        if (r2 < flat2_) {
            return p.z + s * dz;
        }
        const double r = std::sqrt(r2);
        return p.z + s * dz - profile(r < reach_ ? r : reach_);  // as fmin: reach_ for NaN
    };
    const double f0 = ask(s0);
    const double f1 = ask(s1);
    // Every point the section asks at from here on lies in the bracket:
    // the bracket's bound says when nothing there can beat `beat`.
    const auto beaten = [&](double lo, double hi) {
        const double foot = std::clamp(-wd / l2, lo, hi);
        const double fx = wx + foot * dx;
        const double fy = wy + foot * dy;
        const double top = fmax_compared(p.z + lo * dz, p.z + hi * dz);
        return fmax_compared(f0, f1) <= beat &&
               top + margin - profile_below(std::sqrt(fx * fx + fy * fy) - index_->slack) <= beat;
    };
    const bool bounded = !std::isnan(beat);
    double a = s0;
    double b = s1;
    double u = b - kGolden * (b - a);
    double v = a + kGolden * (b - a);
    double fu = ask(u);
    double fv = ask(v);
    double fa = f0;
    double fb = f1;
    // The section ends once nothing in the bracket can stand more than
    // `settle` above what it has found: the height is concave along the
    // stretch, so it lies below each chord through two asked points
    // outside them, which bounds it over [a, u], [u, v] and [v, b].
    const double settle = index_->slack * kEdgeSettle;
    const auto settled = [&]() {
        const double found = fmax_compared(fmax_compared(fu, fv), fmax_compared(f0, f1));
        const double rise = (fu - fv) / (v - u);  // per length leftwards
        const double left = fu + fmax_compared(rise, 0.0) * (u - a);
        const double right = fv + fmax_compared(-rise, 0.0) * (b - v);
        const double from_a = fu + (fu - fa) / (u - a) * (v - u);
        const double from_b = fv + (fv - fb) / (b - v) * (v - u);
        const double middle = fmin_inline(fmax_compared(fu, from_a), fmax_compared(fv, from_b));
        return fmax_compared(fmax_compared(left, right), middle) <= found + settle;
    };
    // Two steps at a time: the point a step asks at is known before its
    // answer, and so are both points the next step may ask at, so the three
    // asks run side by side rather than one after another; the bracket
    // shrinks as it would a step at a time.
    static_assert(kEdgeSteps % 2 == 0);
    for (int i = 0; i < kEdgeSteps; i += 2) {
        if (bounded && i % kBeatenEvery == 0 && i > 0 && beaten(a, b)) {
            return kNan;
        }
        if (i > 0 && u > a && v > u && b > v && settled()) {
            break;
        }
        const bool keep_upper = fu < fv;
        if (keep_upper) {
            fa = fu;
            a = u;
            u = v;
            fu = fv;
            v = a + kGolden * (b - a);
        } else {
            fb = fv;
            b = v;
            v = u;
            fv = fu;
            u = b - kGolden * (b - a);
        }
        const double up = u + kGolden * (b - u);
        const double down = v - kGolden * (v - a);
        const double fresh = ask(keep_upper ? v : u);
        const double f_up = ask(up);
        const double f_down = ask(down);
        if (keep_upper) {
            fv = fresh;
        } else {
            fu = fresh;
        }
        if (fu < fv) {
            fa = fu;
            a = u;
            u = v;
            fu = fv;
            v = up;
            fv = f_up;
        } else {
            fb = fv;
            b = v;
            v = u;
            fv = fu;
            u = down;
            fu = f_down;
        }
    }
    return fmax_inline(fmax_inline(fu, fv), fmax_inline(f0, f1));
}

// The same bound over the stretch cut in eighths, each with its own higher
// end and nearest point: much nearer the touch where the stretch climbs
// away from the axis. True when every eighth's bound is at most `best`;
// an eighth whose higher end stands that low needs no distance (the
// profile takes at most `slack` off the bound), and the first eighth that
// stands higher ends the test.
bool MeshDropCutter::stretch_beaten(const Stretch& st, double pz, double margin,
                                    double best) const {
    constexpr int kPieces = 8;
    const double slack = index_->slack;
    const double foot = -st.wd / st.l2;
    double sa = st.s0;
    for (int h = 1; h <= kPieces; ++h) {
        const double sb = h == kPieces ? st.s1 : st.s0 + (st.s1 - st.s0) * h / kPieces;
        const double za = pz + sa * st.dz;
        const double zb = pz + sb * st.dz;
        // As std::fmax (a NaN end gives way to the other), inline.
        const double top = std::isnan(za) ? zb : (zb > za ? zb : za);
        if (!(top + margin + slack <= best)) {
            const double near = std::clamp(foot, sa, sb);
            const double fx = st.wx + near * st.dx;
            const double fy = st.wy + near * st.dy;
            const double bound = top + margin - profile_below(std::sqrt(fx * fx + fy * fy) - slack);
            // A NaN bound is passed over, as std::fmax passes it over.
            if (bound > best) {
                return false;
            }
        }
        sa = sb;
    }
    return true;
}

double MeshDropCutter::profile_below(double distance) const {
    if (!(distance > flat_)) {
        return side_height_ >= 0.0 ? 0.0 : -index_->slack;
    }
    return profile(fmin_inline(distance, reach_)) - index_->slack;
}

void MeshDropCutter::next_query() const {
    if (++query_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        for (EdgeSlot& slot : asked_) {
            slot.query = 0;
        }
        query_ = 1;
    }
}

bool MeshDropCutter::edge_asked(const Vec3& p_in, const Vec3& q_in) const {
    const bool reversed = ends_reversed(p_in, q_in);
    const Vec3& p = reversed ? q_in : p_in;
    const Vec3& q = reversed ? p_in : q_in;
    const std::array<double, 6> ends{p.x, p.y, p.z, q.x, q.y, q.z};
    uint64_t hash = 0x9e3779b97f4a7c15ULL;
    for (const double c : ends) {
        hash = (hash ^ std::bit_cast<uint64_t>(c)) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    }
    for (size_t k = 0; k < kAskedProbes; ++k) {
        EdgeSlot& slot = asked_[(hash + k) & (kAskedSlots - 1)];
        if (slot.query != query_) {
            slot.query = query_;
            slot.ends = ends;
            return false;
        }
        if (slot.ends == ends) {
            return true;
        }
    }
    return false;
}

double MeshDropCutter::height_scanned(double x, double y) const {
    const Index& index = *index_;
    if (index.columns <= 0 || !(x + reach_ >= mesh_->min_x() && x - reach_ <= mesh_->max_x() &&
                                y + reach_ >= mesh_->min_y() && y - reach_ <= mesh_->max_y())) {
        return kNan;
    }
    return scan(x, y, mesh_->height_at(x, y));
}

// The plain scan: cells nearest first, each triangle's facet, corners and
// edges in turn, skipping what the highest corners say cannot beat the
// touch found so far. `best` is the surface under the axis.
double MeshDropCutter::scan(double x, double y, double best) const {
    const Index& index = *index_;
    next_query();
    const double cell = index.cell;
    const int32_t c0 = cell_of(x - reach_ - index.min_x, cell, index.columns);
    const int32_t c1 = cell_of(x + reach_ - index.min_x, cell, index.columns);
    const int32_t r0 = cell_of(y - reach_ - index.min_y, cell, index.rows);
    const int32_t r1 = cell_of(y + reach_ - index.min_y, cell, index.rows);
    // Nearest cells first: the touches found there bound the rest.
    order_.clear();
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            const double cx0 = index.min_x + c * cell;
            const double cy0 = index.min_y + r * cell;
            const double ox = fmax_inline(fmax_inline(cx0 - x, x - (cx0 + cell)), 0.0);
            const double oy = fmax_inline(fmax_inline(cy0 - y, y - (cy0 + cell)), 0.0);
            order_.push_back(
                {ox * ox + oy * oy, static_cast<size_t>(r) * static_cast<size_t>(index.columns) +
                                        static_cast<size_t>(c)});
        }
    }
    std::sort(order_.begin(), order_.end());
    const std::vector<Triangle>& triangles = mesh_->triangles();
    const double reach2 = reach_ * reach_;
    for (const auto& [cell_near2, k] : order_) {
        if (cell_near2 > reach2) {
            break;
        }
        // Nothing in the cell stands higher than its top.
        if (!std::isnan(best) && index.cell_top[k] - profile(std::sqrt(cell_near2)) <= best) {
            continue;
        }
        for (uint64_t e = index.cell_start[k]; e < index.cell_start[k + 1]; ++e) {
            const uint32_t i = index.entries[e];
            if (seen_[i] == query_) {
                continue;
            }
            seen_[i] = query_;
            const std::array<double, 5>& box = index.boxes[i];
            const double ox = fmax_inline(fmax_inline(box[0] - x, x - box[1]), 0.0);
            const double oy = fmax_inline(fmax_inline(box[2] - y, y - box[3]), 0.0);
            const double near2 = ox * ox + oy * oy;
            if (near2 > reach2) {
                continue;
            }
            if (!std::isnan(best) && box[4] - profile(std::sqrt(near2)) <= best) {
                continue;
            }
            const Triangle& t = triangles[i];
            best = higher(best, facet(i, t, x, y));
            for (int v = 0; v < 3; ++v) {
                const double ex = t[v].x - x;
                const double ey = t[v].y - y;
                const double rho2 = ex * ex + ey * ey;
                if (rho2 <= reach2) {
                    best = higher(best, t[v].z - profile(std::sqrt(rho2)));
                }
            }
            for (int v = 0; v < 3; ++v) {
                best = higher(best, edge(t[v], t[(v + 1) % 3], x, y, best));
            }
        }
    }
    return best;
}

// The plain scan's skips compare bounds computed in rounded arithmetic, and
// a touch may round a hair above the bound that skipped it, so which touch
// it ends on can hang on the order it meets them in. The search below
// meets them highest bound first, with bounds widened past any rounding, so
// it finds the highest touch of all; the scan ends on that same touch
// unless one of the bounds it would skip it by lies below it. Then (and for
// a rest at zero on a mesh with a corner at -0, whose sign hangs on order)
// the scan itself answers.
double MeshDropCutter::height(double x, double y) const {
    Touch touch;
    return search(x, y, Hint{}, -std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity(), touch);
}

double MeshDropCutter::height(double x, double y, Hint& hint) const {
    return height_above(x, y, -std::numeric_limits<double>::infinity(), hint);
}

double MeshDropCutter::height_above(double x, double y, double z, Hint& hint) const {
    return height_above(x, y, z, std::numeric_limits<double>::infinity(), hint);
}

double MeshDropCutter::height_above(double x, double y, double z, double stop, Hint& hint) const {
    Touch touch;
    const double h = search(x, y, hint, z, stop, touch);
    switch (touch.kind) {
        case Touch::Kind::Facet:
            hint = {Hint::Kind::Facet, touch.which, touch.triangle};
            break;
        case Touch::Kind::Corner:
            hint = {Hint::Kind::Corner, touch.which, touch.triangle};
            break;
        case Touch::Kind::Edge:
            hint = {Hint::Kind::Edge, touch.which, touch.triangle};
            break;
        case Touch::Kind::Seed:
            break;  // nothing above the floor: the hint may serve the next
        case Touch::Kind::Surface:
            hint = {};
            break;
    }
    return h;
}

double MeshDropCutter::hinted(const Hint& hint, double x, double y) const {
    const Index& index = *index_;
    if (hint.kind == Hint::Kind::None || hint.triangle >= index.boxes.size() || hint.which > 2 ||
        !std::isfinite(index.tops[hint.triangle])) {
        return kNan;
    }
    // Out of reach the search never looks at the triangle.
    const std::array<double, 5>& box = index.boxes[hint.triangle];
    const double ox = larger(larger(box[0] - x, x - box[1]), 0.0);
    const double oy = larger(larger(box[2] - y, y - box[3]), 0.0);
    const double reach2 = reach_ * reach_;
    if (ox * ox + oy * oy > reach2) {
        return kNan;
    }
    const Triangle& t = mesh_->triangles()[hint.triangle];
    switch (hint.kind) {
        case Hint::Kind::Facet:
            return facet(hint.triangle, t, x, y);
        case Hint::Kind::Corner: {
            const double ex = t[hint.which].x - x;
            const double ey = t[hint.which].y - y;
            const double rho2 = ex * ex + ey * ey;
            return rho2 <= reach2 ? t[hint.which].z - profile(std::sqrt(rho2)) : kNan;
        }
        case Hint::Kind::Edge:
            return edge(t[hint.which], t[(hint.which + 1) % 3], x, y, kNan);
        default:
            return kNan;
    }
}

// With a hint, the search starts from what the hinted touch asks less an
// ulp: every touch the search would end on (the first it meets as high as
// its answer) stands above that, and so does each bound that would let it
// meet that touch, so it meets the same one in the same order and answers
// the same; what it skips could not beat the hint. From a floor alike: when
// anything stands above it, the answer is the same; when nothing does,
// every touch lies at or below it.
double MeshDropCutter::search(double x, double y, const Hint& seed, double floor, double stop,
                              Touch& touch) const {
    const Index& index = *index_;
    if (index.columns <= 0 || !(x + reach_ >= mesh_->min_x() && x - reach_ <= mesh_->max_x() &&
                                y + reach_ >= mesh_->min_y() && y - reach_ <= mesh_->max_y())) {
        return kNan;
    }
    const double start = mesh_->height_at(x, y);
    double best = start;
    touch = {};
    if (const double from = hinted(seed, x, y); !std::isnan(from)) {
        const double below = std::nextafter(from, -std::numeric_limits<double>::infinity());
        if (std::isnan(best) || below > best) {
            best = below;
            touch.kind = Touch::Kind::Seed;
        }
    }
    bool floored = false;
    if (floor > -std::numeric_limits<double>::infinity() && (std::isnan(best) || floor > best)) {
        best = floor;
        touch.kind = Touch::Kind::Seed;
        floored = true;
    }
    const auto consider = [&](double candidate, Touch::Kind kind, int which, uint32_t i) {
        if (!std::isnan(candidate) && (std::isnan(best) || candidate > best)) {
            best = candidate;
            touch = {kind, static_cast<uint8_t>(which), i};
        }
    };
    next_query();
    const double cell = index.cell;
    const double slack = index.slack;
    // Every cell whose nearest point lies within the reach and the slack
    // (below), whatever the rounding: a column or row beyond these lies
    // farther than that by about the slack, far more than rounding moves
    // it, and none of its cells would pass.
    const double span = reach_ + 2.0 * slack;
    const int32_t c0 = cell_of(x - span - index.min_x, cell, index.columns);
    const int32_t c1 = cell_of(x + span - index.min_x, cell, index.columns);
    const int32_t r0 = cell_of(y - span - index.min_y, cell, index.rows);
    const int32_t r1 = cell_of(y + span - index.min_y, cell, index.rows);
    // No cell farther than this holds the nearest point of a triangle in
    // reach.
    const double reach_slack2 = (reach_ + slack) * (reach_ + slack);
    heap_.clear();
    // A cell's nearest point lies as far across from the axis as its
    // column's does and as far along as its row's: each square once.
    across2_.clear();
    for (int32_t c = c0; c <= c1; ++c) {
        const double cx0 = index.min_x + c * cell;
        const double ox = larger(larger(cx0 - x, x - (cx0 + cell)), 0.0);
        across2_.push_back(ox * ox);
    }
    for (int32_t r = r0; r <= r1; ++r) {
        const double cy0 = index.min_y + r * cell;
        const double oy = larger(larger(cy0 - y, y - (cy0 + cell)), 0.0);
        const double along2 = oy * oy;
        // No cell of the row lies nearer than the row.
        if (along2 > reach_slack2) {
            continue;
        }
        for (int32_t c = c0; c <= c1; ++c) {
            const double near2 = across2_[static_cast<size_t>(c - c0)] + along2;
            if (near2 > reach_slack2) {
                continue;
            }
            const size_t k = static_cast<size_t>(r) * static_cast<size_t>(index.columns) +
                             static_cast<size_t>(c);
            // The profile takes no more than `slack` off a bound.
            if (index.cell_start[k] == index.cell_start[k + 1] ||
                (!std::isnan(best) && index.cell_tops[k] + slack <= best)) {
                continue;
            }
            const double near = std::sqrt(near2) - slack;
            const double bound = index.cell_tops[k] - profile_below(near);
            if (!std::isnan(best) && bound <= best) {
                continue;
            }
            heap_.push_back({bound, k});
        }
    }
    std::make_heap(heap_.begin(), heap_.end());
    const bool ball = slope_ <= 0.0 && flat_ <= 0.0 && corner_ > 0.0;
    const bool profile_nonnegative = side_height_ >= 0.0;
    const std::vector<Triangle>& triangles = mesh_->triangles();
    const double reach2 = reach_ * reach_;
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end());
        const auto [cell_bound, k] = heap_.back();
        heap_.pop_back();
        // Each triangle lies in the cell of its box's point nearest the
        // axis, whose bound is at least the triangle's.
        if (!std::isnan(best) && cell_bound <= best) {
            break;
        }
        for (uint64_t e = index.cell_start[k]; e < index.cell_start[k + 1]; ++e) {
            const uint32_t i = index.entries[e];
            if (seen_[i] == query_) {
                continue;
            }
            seen_[i] = query_;
            if (!std::isnan(best) && index.tops[i] + slack <= best) {
                continue;
            }
            const std::array<double, 5>& box = index.boxes[i];
            const double ox = larger(larger(box[0] - x, x - box[1]), 0.0);
            const double oy = larger(larger(box[2] - y, y - box[3]), 0.0);
            const double near2 = ox * ox + oy * oy;
            if (near2 > reach2) {
                continue;
            }
            if (!std::isnan(best) &&
                index.tops[i] - profile_below(std::sqrt(near2) - slack) <= best) {
                continue;
            }
            const Triangle& t = triangles[i];
            bool inside = false;
            const double plane = plane_touch(i, t, x, y, inside);
            // No touch on the triangle, its edges' and corners' included,
            // stands above where its whole plane touches the cutter: beside
            // a cliff, the tall steep triangles whose highest corners stand
            // far above every touch on them.
            if (!std::isnan(best) && plane + index.margins[i] + slack <= best) {
                continue;
            }
            consider(inside ? plane : kNan, Touch::Kind::Facet, 0, i);
            for (int v = 0; v < 3; ++v) {
                const double ex = t[v].x - x;
                const double ey = t[v].y - y;
                const double rho2 = ex * ex + ey * ey;
                // A corner no higher than the touch so far asks no more.
                if (rho2 <= reach2 && !(profile_nonnegative && t[v].z <= best)) {
                    consider(t[v].z - profile(std::sqrt(rho2)), Touch::Kind::Corner, v, i);
                }
            }
            for (int v = 0; v < 3; ++v) {
                const Vec3& p = t[v];
                const Vec3& q = t[(v + 1) % 3];
                if (!std::isnan(best) &&
                    fmax_compared(p.z, q.z) + index.margins[i] + slack <= best) {
                    continue;
                }
                if (!std::isnan(best) && !ball) {
                    // No touch on the stretch within reach stands higher
                    // than its higher end less the profile where it passes
                    // the axis closest (the golden section asks only there).
                    Stretch st;
                    if (!stretch(p, q, x, y, st)) {
                        continue;
                    }
                    const double foot = std::clamp(-st.wd / st.l2, st.s0, st.s1);
                    const double fx = st.wx + foot * st.dx;
                    const double fy = st.wy + foot * st.dy;
                    const double closest = std::sqrt(fx * fx + fy * fy);
                    if (st.top + index.margins[i] - profile_below(closest - slack) <= best ||
                        stretch_beaten(st, p.z, index.margins[i], best)) {
                        continue;
                    }
                } else if (!std::isnan(best)) {
                    // No touch on the edge stands higher than its higher
                    // corner less the profile where it passes the axis
                    // closest (a ball's closed form may touch a hair past
                    // the stretch's rounded ends).
                    const double dx = q.x - p.x;
                    const double dy = q.y - p.y;
                    const double l2 = dx * dx + dy * dy;
                    const double wx = p.x - x;
                    const double wy = p.y - y;
                    const double foot =
                        l2 > 0.0 ? std::clamp(-(wx * dx + wy * dy) / l2, 0.0, 1.0) : 0.0;
                    const double fx = wx + foot * dx;
                    const double fy = wy + foot * dy;
                    const double closest = std::sqrt(fx * fx + fy * fy);
                    if (fmax_compared(p.z, q.z) + index.margins[i] -
                            profile_below(closest - slack) <=
                        best) {
                        continue;
                    }
                }
                // The edge's other triangle may have asked it already: the
                // same section again, against a touch no lower, can beat
                // nothing.
                if (!ball && edge_asked(p, q)) {
                    continue;
                }
                consider(edge(p, q, x, y, kNan, best, index.margins[i]), Touch::Kind::Edge, v, i);
            }
            // The answer (this search's, or the plain scan's, which may
            // skip a touch only by a bound that rounding can carry it
            // above) lies no lower than a touch less its triangle's margin
            // and the slack, twice over.
            if (touch.triangle == i && touch.kind != Touch::Kind::Seed &&
                touch.kind != Touch::Kind::Surface) {
                const double sure = best - index.margins[i] - 2.0 * slack;
                if (sure > stop) {
                    return sure;
                }
            }
        }
    }
    if (touch.kind == Touch::Kind::Seed) {
        if (floored) {
            return -std::numeric_limits<double>::infinity();
        }
        // Nothing met stood above the hint (which a rounding past its
        // bounds could do): the search without it answers.
        return search(x, y, Hint{}, floor, stop, touch);
    }
    if (std::isnan(best) || scan_meets(x, y, best, touch)) {
        if (!(best == 0.0 && index.negative_zero)) {
            return best;
        }
    }
    return scan(x, y, start);
}

bool MeshDropCutter::scan_meets(double x, double y, double best, const Touch& touch) const {
    assert(touch.kind != Touch::Kind::Seed);
    if (touch.kind == Touch::Kind::Surface) {
        return true;  // the scan starts from it
    }
    const Index& index = *index_;
    const uint32_t i = touch.triangle;
    // The scan looks at the triangle unless its box's bound says no ...
    const std::array<double, 5>& box = index.boxes[i];
    const double ox = fmax_inline(fmax_inline(box[0] - x, x - box[1]), 0.0);
    const double oy = fmax_inline(fmax_inline(box[2] - y, y - box[3]), 0.0);
    const double near2 = ox * ox + oy * oy;
    const double reach2 = reach_ * reach_;
    if (near2 > reach2 || box[4] - profile(std::sqrt(near2)) < best) {
        return false;
    }
    // ... or every cell it lies in within reach says no ...
    const double cell = index.cell;
    const int32_t c0 = std::max(cell_of(box[0] - index.min_x, cell, index.columns),
                                cell_of(x - reach_ - index.min_x, cell, index.columns));
    const int32_t c1 = std::min(cell_of(box[1] - index.min_x, cell, index.columns),
                                cell_of(x + reach_ - index.min_x, cell, index.columns));
    const int32_t r0 = std::max(cell_of(box[2] - index.min_y, cell, index.rows),
                                cell_of(y - reach_ - index.min_y, cell, index.rows));
    const int32_t r1 = std::min(cell_of(box[3] - index.min_y, cell, index.rows),
                                cell_of(y + reach_ - index.min_y, cell, index.rows));
    bool reached = false;
    for (int32_t r = r0; r <= r1 && !reached; ++r) {
        for (int32_t c = c0; c <= c1 && !reached; ++c) {
            const double cx0 = index.min_x + c * cell;
            const double cy0 = index.min_y + r * cell;
            const double cox = fmax_inline(fmax_inline(cx0 - x, x - (cx0 + cell)), 0.0);
            const double coy = fmax_inline(fmax_inline(cy0 - y, y - (cy0 + cell)), 0.0);
            const double cell_near2 = cox * cox + coy * coy;
            const size_t k = static_cast<size_t>(r) * static_cast<size_t>(index.columns) +
                             static_cast<size_t>(c);
            reached =
                cell_near2 <= reach2 && index.cell_top[k] - profile(std::sqrt(cell_near2)) >= best;
        }
    }
    if (!reached) {
        return false;
    }
    if (touch.kind != Touch::Kind::Edge) {
        return true;  // facets and corners are asked of every triangle looked at
    }
    // ... or, for an edge, the bounds of the edge itself say no.
    const Triangle& t = mesh_->triangles()[i];
    const bool reversed = ends_reversed(t[touch.which], t[(touch.which + 1) % 3]);
    const Vec3& p = reversed ? t[(touch.which + 1) % 3] : t[touch.which];
    const Vec3& q = reversed ? t[touch.which] : t[(touch.which + 1) % 3];
    Stretch st;
    if (!stretch(p, q, x, y, st) || st.top < best) {
        return false;
    }
    if (slope_ <= 0.0 && (corner_ <= 0.0 || flat_ <= 0.0)) {
        return true;
    }
    const double foot = std::clamp(-st.wd / st.l2, st.s0, st.s1);
    const double fx = st.wx + foot * st.dx;
    const double fy = st.wy + foot * st.dy;
    const double closest = std::sqrt(fx * fx + fy * fy);
    return st.top - profile(fmin_inline(closest, reach_)) >= best;
}

}  // namespace lib_mesh
