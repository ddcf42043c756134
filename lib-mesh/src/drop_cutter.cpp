#include "lib_mesh/drop_cutter.hpp"

#include <algorithm>
#include <cmath>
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
constexpr double kGolden = 0.6180339887498949;
// A point this far outside a triangle's projection (in its barycentric
// weights) still counts as on it: the edges decide there anyway.
constexpr double kInsideSlack = 1e-12;

double higher(double best, double candidate) {
    if (std::isnan(candidate)) {
        return best;
    }
    return std::isnan(best) || candidate > best ? candidate : best;
}

int32_t cell_of(double offset, double cell, int32_t grid) {
    return std::clamp(lib_base::to_i32(offset / cell), 0, grid - 1);
}

}  // namespace

MeshDropCutter::MeshDropCutter(std::shared_ptr<const Heightfield> mesh, const CutterShape& shape)
    : mesh_(std::move(mesh)),
      flat_(std::fmax(shape.flat_radius, 0.0)),
      corner_(std::fmax(shape.corner_radius, 0.0)),
      reach_(flat_ + corner_),
      seen_(mesh_->triangles().size(), 0) {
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
    index_ = index_of(*mesh_, reach_);
}

MeshDropCutter::MeshDropCutter(const MeshDropCutter& other)
    : mesh_(other.mesh_),
      flat_(other.flat_),
      corner_(other.corner_),
      slope_(other.slope_),
      side_from_(other.side_from_),
      side_height_(other.side_height_),
      reach_(other.reach_),
      index_(other.index_),
      seen_(other.seen_.size(), 0) {}

std::shared_ptr<const MeshDropCutter::Index> MeshDropCutter::index_of(const Heightfield& mesh,
                                                                      double reach) {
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
double MeshDropCutter::facet(const Triangle& t, double x, double y) const {
    const Vec3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const double scale = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    if (!(std::fabs(n.z) > 1e-12 * scale)) {
        return kNan;  // upright: its edges carry it
    }
    // The plane z = t0.z + gx (x − t0.x) + gy (y − t0.y).
    const double gx = -n.x / n.z;
    const double gy = -n.y / n.z;
    const double g = std::sqrt(gx * gx + gy * gy);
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
    const double cx = g > 0.0 ? x + d * gx / g : x;
    const double cy = g > 0.0 ? y + d * gy / g : y;
    // The touch point's barycentric weights over the projection.
    const double x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
    const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    const double l0 = ((y1 - y2) * (cx - x2) + (x2 - x1) * (cy - y2)) / det;
    const double l1 = ((y2 - y0) * (cx - x2) + (x0 - x2) * (cy - y2)) / det;
    const double l2 = 1.0 - l0 - l1;
    if (!(l0 >= -kInsideSlack && l1 >= -kInsideSlack && l2 >= -kInsideSlack)) {
        return kNan;
    }
    const double plane = t[0].z + gx * (cx - x0) + gy * (cy - y0);
    return plane - profile(d);
}

// Along the edge p q the tip height a touch asks for, z(s) − profile(ρ(s)),
// is concave in s over the stretch within reach: its highest point is found
// in closed form for a flat end (an end of the stretch) and a ball (the
// circle the ball cuts from the edge's upright plane, tangent to the edge),
// by golden section otherwise. Corners are left to the vertex test.
double MeshDropCutter::edge(const Vec3& p, const Vec3& q, double x, double y, double best) const {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double l2 = dx * dx + dy * dy;
    if (!(l2 > 1e-24)) {
        return kNan;
    }
    const double wx = p.x - x;
    const double wy = p.y - y;
    const double wd = wx * dx + wy * dy;
    const double ww = wx * wx + wy * wy;
    const double disc = wd * wd - l2 * (ww - reach_ * reach_);
    if (!(disc >= 0.0)) {
        return kNan;
    }
    const double root = std::sqrt(disc);
    const double s0 = std::fmax((-wd - root) / l2, 0.0);
    const double s1 = std::fmin((-wd + root) / l2, 1.0);
    if (!(s0 <= s1)) {
        return kNan;
    }
    const double dz = q.z - p.z;
    // Nothing higher than the stretch's higher end stands on it.
    if (!std::isnan(best) && std::fmax(p.z + s0 * dz, p.z + s1 * dz) <= best) {
        return kNan;
    }
    if (slope_ <= 0.0 && corner_ <= 0.0) {
        return std::fmax(p.z + s0 * dz, p.z + s1 * dz);
    }
    if (slope_ <= 0.0 && flat_ <= 0.0) {
        const double length = std::sqrt(l2);
        const double foot = -wd / l2;  // along the edge, where it passes the axis closest
        const double off2 = std::fmax(ww - wd * wd / l2, 0.0);
        const double s = std::sqrt(std::fmax(corner_ * corner_ - off2, 0.0));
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
        if (std::fmax(p.z + s0 * dz, p.z + s1 * dz) - profile(std::fmin(closest, reach_)) <= best) {
            return kNan;
        }
    }
    const auto ask = [&](double s) {
        const double ex = wx + s * dx;
        const double ey = wy + s * dy;
        return p.z + s * dz - profile(std::fmin(std::sqrt(ex * ex + ey * ey), reach_));
    };
    double a = s0;
    double b = s1;
    double u = b - kGolden * (b - a);
    double v = a + kGolden * (b - a);
    double fu = ask(u);
    double fv = ask(v);
    for (int i = 0; i < kEdgeSteps; ++i) {
        if (fu < fv) {
            a = u;
            u = v;
            fu = fv;
            v = a + kGolden * (b - a);
            fv = ask(v);
        } else {
            b = v;
            v = u;
            fv = fu;
            u = b - kGolden * (b - a);
            fu = ask(u);
        }
    }
    return std::fmax(std::fmax(fu, fv), std::fmax(ask(s0), ask(s1)));
}

double MeshDropCutter::height(double x, double y) const {
    const Index& index = *index_;
    if (index.columns <= 0 || !(x + reach_ >= mesh_->min_x() && x - reach_ <= mesh_->max_x() &&
                                y + reach_ >= mesh_->min_y() && y - reach_ <= mesh_->max_y())) {
        return kNan;
    }
    if (++query_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        query_ = 1;
    }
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
            const double ox = std::fmax(std::fmax(cx0 - x, x - (cx0 + cell)), 0.0);
            const double oy = std::fmax(std::fmax(cy0 - y, y - (cy0 + cell)), 0.0);
            order_.push_back(
                {ox * ox + oy * oy, static_cast<size_t>(r) * static_cast<size_t>(index.columns) +
                                        static_cast<size_t>(c)});
        }
    }
    std::sort(order_.begin(), order_.end());
    const std::vector<Triangle>& triangles = mesh_->triangles();
    // The surface under the axis is one touch.
    double best = mesh_->height_at(x, y);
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
            const double ox = std::fmax(std::fmax(box[0] - x, x - box[1]), 0.0);
            const double oy = std::fmax(std::fmax(box[2] - y, y - box[3]), 0.0);
            const double near2 = ox * ox + oy * oy;
            if (near2 > reach2) {
                continue;
            }
            if (!std::isnan(best) && box[4] - profile(std::sqrt(near2)) <= best) {
                continue;
            }
            const Triangle& t = triangles[i];
            best = higher(best, facet(t, x, y));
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

}  // namespace lib_mesh
