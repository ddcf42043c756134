#include "rid_uri/toolpath/plan/air_cuts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "lib_base/saturate.hpp"
#include "lib_voxel/contact_search.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"

namespace rid_uri::toolpath::plan {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Below the stock bottom the model has nothing to say.
constexpr double kBelowBottom = 1e-9;
// Segments this close to a cut's lowest Z are at its lowest level.
constexpr double kSameLevel = 1e-6;

// A segment's path in XY: a line, or an arc about a centre with radius, start
// angle and signed sweep ((0, 2π] counter-clockwise, [−2π, 0) clockwise).
struct SegmentPath {
    bool arc = false;
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    double a0 = 0.0;
    double sweep = 0.0;

    static SegmentPath of(const Point3D& start, const Point3D& end,
                          const std::optional<SegmentArc>& arc) {
        SegmentPath p;
        if (!arc) {
            return p;
        }
        p.arc = true;
        p.cx = arc->center.x;
        p.cy = arc->center.y;
        p.radius =
            (std::hypot(start.x - p.cx, start.y - p.cy) + std::hypot(end.x - p.cx, end.y - p.cy)) /
            2.0;
        p.a0 = std::atan2(start.y - p.cy, start.x - p.cx);
        double s = std::atan2(end.y - p.cy, end.x - p.cx) - p.a0;
        if (arc->clockwise) {
            while (s >= 0.0) {
                s -= kTwoPi;
            }
            s = std::max(s, -kTwoPi);
        } else {
            while (s <= 0.0) {
                s += kTwoPi;
            }
            s = std::min(s, kTwoPi);
        }
        p.sweep = s;
        return p;
    }

    double length(const Point3D& start, const Point3D& end) const {
        return arc ? radius * std::fabs(sweep) : std::hypot(end.x - start.x, end.y - start.y);
    }

    // The point at parameter t, Z linear in t.
    Point3D at(const Point3D& start, const Point3D& end, double t) const {
        const double z = start.z + (end.z - start.z) * t;
        if (!arc) {
            return {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t, z};
        }
        const double a = a0 + t * sweep;
        return {cx + radius * std::cos(a), cy + radius * std::sin(a), z};
    }
};

std::optional<SegmentArc> arc_of(const CutSegment& s) {
    if (!s.is_arc()) {
        return std::nullopt;
    }
    return SegmentArc{s.center, s.clockwise};
}

double point_segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double ll = dx * dx + dy * dy;
    double t = ll > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / ll : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The XY distance from a point to a burn's path.
double distance_to_spot(const LaserSpot& spot, double x, double y) {
    if (spot.kind == LaserSpot::Kind::Straight) {
        return point_segment_distance(x, y, spot.start_x, spot.start_y, spot.end_x, spot.end_y);
    }
    const double angle = std::atan2(y - spot.center_y, x - spot.center_x);
    // How far past the start the point's angle lies, in the arc's direction.
    double d = spot.sweep >= 0.0 ? angle - spot.start_angle : spot.start_angle - angle;
    d = std::fmod(d, kTwoPi);
    if (d < 0.0) {
        d += kTwoPi;
    }
    if (d <= std::fabs(spot.sweep)) {
        return std::fabs(std::hypot(x - spot.center_x, y - spot.center_y) - spot.radius);
    }
    const double e = spot.start_angle + spot.sweep;
    const double to_start =
        std::hypot(x - (spot.center_x + spot.radius * std::cos(spot.start_angle)),
                   y - (spot.center_y + spot.radius * std::sin(spot.start_angle)));
    const double to_end = std::hypot(x - (spot.center_x + spot.radius * std::cos(e)),
                                     y - (spot.center_y + spot.radius * std::sin(e)));
    return std::min(to_start, to_end);
}

CutSegment piece_of(const CutSegment& s, const SegmentPath& path, double t0, double t1,
                    std::optional<uint32_t> power) {
    const Point3D a = path.at(s.start, s.end, t0);
    const Point3D b = path.at(s.start, s.end, t1);
    return s.is_arc() ? CutSegment::arc(a, b, s.center, s.clockwise, power)
                      : CutSegment::line(a, b, power);
}

// A powered laser cut: stretches over burnt or clear stock get power 0.
CamResult<CuttingPath> dim_laser_cut(const PlanningStock& stock, const CuttingPath& cut,
                                     const ToolShape& shape) {
    std::vector<CutSegment> out;
    bool changed = false;
    for (const CutSegment& s : cut.segments()) {
        if (!s.power || *s.power == 0) {
            out.push_back(s);
            continue;
        }
        const std::optional<SegmentArc> arc = arc_of(s);
        const CamResult<bool> meets = segment_meets_material(stock, s.start, s.end, arc, shape);
        if (!meets) {
            return std::unexpected(meets.error());
        }
        if (*meets) {
            out.push_back(s);
            continue;
        }
        const SegmentPath path = SegmentPath::of(s.start, s.end, arc);
        const double length = path.length(s.start, s.end);
        std::vector<ParameterInterval> off =
            laser_off_intervals(stock, s.start, s.end, arc, shape.tip_radius);
        std::erase_if(off, [&](const ParameterInterval& i) {
            return length * (i.t1 - i.t0) < shape.tip_radius;
        });
        if (off.empty()) {
            out.push_back(s);
            continue;
        }
        changed = true;
        double at = 0.0;
        for (const ParameterInterval& i : off) {
            if (i.t0 > at) {
                out.push_back(piece_of(s, path, at, i.t0, s.power));
            }
            out.push_back(piece_of(s, path, i.t0, i.t1, 0u));
            at = i.t1;
        }
        if (at < 1.0) {
            out.push_back(piece_of(s, path, at, 1.0, s.power));
        }
    }
    if (!changed) {
        return cut;
    }
    CamResult<CuttingLine> line = CuttingLine::create(std::move(out));
    if (!line) {
        return std::unexpected(line.error());
    }
    return CuttingPath(*line);
}

// The runs of consecutive kept segments of a cut, as open cuts.
CamResult<std::vector<CuttingPath>> kept_runs(const CuttingPath& cut,
                                              const std::vector<uint8_t>& keep) {
    const std::span<const CutSegment> segments = cut.segments();
    const size_t n = segments.size();
    size_t first = 0;
    if (cut.is_loop()) {
        // From the segment after the first dropped one, so that no run is
        // broken at the loop's seam.
        first =
            (static_cast<size_t>(std::find(keep.begin(), keep.end(), 0) - keep.begin()) + 1) % n;
    }
    std::vector<CuttingPath> out;
    std::vector<CutSegment> run;
    const auto close_run = [&]() -> CamResult<void> {
        if (run.empty()) {
            return {};
        }
        CamResult<CuttingLine> line = CuttingLine::create(std::move(run));
        run.clear();
        if (!line) {
            return std::unexpected(line.error());
        }
        out.emplace_back(*line);
        return {};
    };
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (first + k) % n;
        if (keep[i] != 0) {
            run.push_back(segments[i]);
            continue;
        }
        if (auto closed = close_run(); !closed) {
            return std::unexpected(closed.error());
        }
    }
    if (auto closed = close_run(); !closed) {
        return std::unexpected(closed.error());
    }
    return out;
}

// A cut handled segment by segment: appends what remains of it to `out`.
CamResult<void> remove_air_segments(const PlanningStock& stock, const CuttingPath& cut,
                                    const ToolShape& shape, std::vector<CuttingPath>& out) {
    const bool laser = stock.mode == kLaserMode;
    const double bottom = stock.stock->box_mm()[2];
    const std::span<const CutSegment> segments = cut.segments();
    std::vector<uint8_t> keep(segments.size(), 1);
    for (size_t i = 0; i < segments.size(); ++i) {
        const CutSegment& s = segments[i];
        if (std::fmax(s.start.z, s.end.z) <= bottom + kBelowBottom) {
            continue;
        }
        const CamResult<bool> meets =
            segment_meets_material(stock, s.start, s.end, arc_of(s), shape);
        if (!meets) {
            return std::unexpected(meets.error());
        }
        bool kept = *meets;
        if (laser && !kept) {
            const std::vector<ParameterInterval> off =
                laser_off_intervals(stock, s.start, s.end, arc_of(s), shape.tip_radius);
            kept = !(off.size() == 1 && off[0].t0 <= 0.0 && off[0].t1 >= 1.0);
        }
        keep[i] = kept ? 1 : 0;
    }
    if (std::all_of(keep.begin(), keep.end(), [](uint8_t k) { return k == 0; })) {
        return {};
    }
    if (laser || std::all_of(keep.begin(), keep.end(), [](uint8_t k) { return k != 0; })) {
        out.push_back(cut);
        return {};
    }
    double z_min = std::numeric_limits<double>::infinity();
    for (const CutSegment& s : segments) {
        z_min = std::fmin(z_min, std::fmin(s.start.z, s.end.z));
    }
    // Only the lowest level may be dropped: leads and ramps above it stay.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (std::fmax(segments[i].start.z, segments[i].end.z) > z_min + kSameLevel) {
            keep[i] = 1;
        }
    }
    if (std::all_of(keep.begin(), keep.end(), [](uint8_t k) { return k != 0; })) {
        out.push_back(cut);
        return {};
    }
    CamResult<std::vector<CuttingPath>> runs = kept_runs(cut, keep);
    if (!runs) {
        return std::unexpected(runs.error());
    }
    out.insert(out.end(), runs->begin(), runs->end());
    return {};
}

}  // namespace

CamResult<bool> segment_meets_material(const PlanningStock& stock, const Point3D& start,
                                       const Point3D& end, const std::optional<SegmentArc>& arc,
                                       const ToolShape& shape) {
    const bool laser = stock.mode == kLaserMode;
    const lib_voxel::VoxelGrid& grid = *stock.stock;
    ToolShape used = shape;
    if (!laser) {
        const double c = grid.resolution();
        used.tip_radius = shape.tip_radius + c;
        used.corner_radius = shape.corner_radius > 0.0 ? shape.corner_radius + c : 0.0;
    }
    const CamResult<std::optional<SegmentArc>> checked = check_arc_center(start, end, arc);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    std::optional<MoveArc> move_arc;
    if (*checked) {
        move_arc = MoveArc{(*checked)->center.x, (*checked)->center.y, (*checked)->clockwise};
    }
    const std::unique_ptr<lib_voxel::Volume> volume =
        tool_move_volume(grid, laser, start, end, move_arc, used);
    if (!volume) {
        return true;
    }
    // Past the model lies stock no move has cut, as far as anyone knows.
    if (!laser && reaches_past_model(
                      grid, start, end, move_arc,
                      std::fmax(used.radius_at(std::fmin(start.z, end.z)), used.corner_radius))) {
        return true;
    }
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(*volume, grid);
    if (lib_voxel::volume_meets_material(grid, query,
                                         lib_voxel::StateSet::any_bit(stock.material_bit))) {
        return true;
    }
    if (!laser || stock.marked_bit == 0) {
        return laser;
    }
    return !lib_voxel::volume_meets_material(grid, query,
                                             lib_voxel::StateSet::any_bit(stock.marked_bit));
}

std::vector<ParameterInterval> laser_off_intervals(const PlanningStock& stock, const Point3D& start,
                                                   const Point3D& end,
                                                   const std::optional<SegmentArc>& arc,
                                                   double spot_radius) {
    const double s = spot_radius;
    if (!(s > 0.0) || stock.laser_spots.empty()) {
        return {{0.0, 1.0}};
    }
    const SegmentPath path = SegmentPath::of(start, end, arc);
    const double length = path.length(start, end);
    const uint64_t k = std::max<uint64_t>(1, lib_base::to_u64(std::ceil(length / (s / 4.0))));
    const double h = length / static_cast<double>(k) / 2.0;
    std::vector<ParameterInterval> out;
    std::optional<ParameterInterval> current;
    for (uint64_t q = 0; q <= k; ++q) {
        const double t = static_cast<double>(q) / static_cast<double>(k);
        const Point3D p = path.at(start, end, t);
        // A burn removes nothing a later burn needs: the beam stays on over
        // and beside every earlier burn, and goes off only clear of them all.
        bool near = false;
        const int64_t x1 = spot_cell_of(p.x + s);
        const int64_t y0 = spot_cell_of(p.y - s);
        const int64_t y1 = spot_cell_of(p.y + s);
        for (int64_t cx = spot_cell_of(p.x - s); cx <= x1 && !near; ++cx) {
            for (int64_t cy = y0; cy <= y1 && !near; ++cy) {
                for (const size_t i : stock.spots_in_cell(cx, cy)) {
                    const LaserSpot& spot = stock.laser_spots[i];
                    near = near || distance_to_spot(spot, p.x, p.y) - spot.spot_radius <= s + h;
                }
            }
        }
        if (!near) {
            if (!current) {
                current = ParameterInterval{t, t};
            }
            current->t1 = t;
        } else if (current) {
            out.push_back(*current);
            current.reset();
        }
    }
    if (current) {
        out.push_back(*current);
    }
    std::erase_if(out, [](const ParameterInterval& i) { return i.t1 <= i.t0; });
    return out;
}

CamResult<std::vector<CuttingPath>> remove_air_cuts(const PlanningStock& stock,
                                                    std::span<const CuttingPath> cuts,
                                                    const std::optional<ToolShape>& shape) {
    std::vector<CuttingPath> out;
    if (!shape) {
        out.assign(cuts.begin(), cuts.end());
        return out;
    }
    for (const CuttingPath& cut : cuts) {
        const std::span<const CutSegment> segments = cut.segments();
        const bool powered =
            !cut.is_loop() && std::any_of(segments.begin(), segments.end(),
                                          [](const CutSegment& s) { return s.power.has_value(); });
        if (powered) {
            CamResult<CuttingPath> dimmed = dim_laser_cut(stock, cut, *shape);
            if (!dimmed) {
                return std::unexpected(dimmed.error());
            }
            out.push_back(*dimmed);
            continue;
        }
        if (auto kept = remove_air_segments(stock, cut, *shape, out); !kept) {
            return std::unexpected(kept.error());
        }
    }
    return out;
}

}  // namespace rid_uri::toolpath::plan
