#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "internal/circle_gap.hpp"
#include "internal/leaf_edit.hpp"
#include "internal/level_rows_key.hpp"
#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_voxel/sweep_volume.hpp"

namespace lib_voxel {
namespace {

using lib_base::kTwoPi;
constexpr double kGolden = 0.3819660112501052;
constexpr int kGoldenSteps = 60;
constexpr int kArcSamples = 32;  // intervals: 33 samples
// Alike layers are looked for only in boxes at most this many layers high (a
// metre at 0.015 mm); a taller box is walked layer by layer.
constexpr int64_t kMaxAlikeSearch = int64_t{1} << 16;

double wrap(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0) {
        r += kTwoPi;
    }
    return r;
}

double square(double v) {
    return v * v;
}

// v clamped into [lo, hi]; lo when v is NaN. The caller guarantees lo ≤ hi.
double clamp_into(double v, double lo, double hi) {
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}

// The band's squared radius at height c above its bottom; −1 where it has
// none.
double band_radius2(const SweepProfileFields& f, bool ball, double c) {
    if (f.height == 0.0) {
        return c == 0.0 ? f.lower_radius2 : -1.0;
    }
    const double u = c * f.inverse_height;
    if (!(u >= 0.0 && u <= 1.0)) {
        return -1.0;
    }
    const double lin = f.lower_radius + u * (f.upper_radius - f.lower_radius);
    const double k = f.corner_radius;
    if (k > 0.0 && c < k) {
        const double round = k * k - (k - c) * (k - c);
        if (ball) {
            return round;
        }
        const double r = lin - k + std::sqrt(round);
        return r < 0.0 ? -1.0 : r * r;
    }
    return lin * lin;
}

// The band's radius continued past its rounding for the distance search.
// Above the rounding it is the band's own linear radius.
double band_radius_extended(const SweepProfileFields& f, double c) {
    const double lin = f.lower_radius + c * f.inverse_height * (f.upper_radius - f.lower_radius);
    const double k = f.corner_radius;
    if (k > 0.0 && c < k) {
        return std::sqrt(std::fmax(k * k - (k - c) * (k - c), 0.0)) + lin - k;
    }
    return lin;
}

// The largest squared radius a cell at tip-relative heights between c_a and
// c_b (both clamped into the band) can meet; NaN when a height is NaN.
double band_bound(const SweepProfileFields& f, bool ball, double c_a, double c_b) {
    if (std::isnan(c_a) || std::isnan(c_b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    c_a = clamp_into(c_a, 0.0, f.height);
    c_b = clamp_into(c_b, 0.0, f.height);
    const double lo = std::fmin(c_a, c_b);
    const double hi = std::fmax(c_a, c_b);
    double widest = f.corner_radius;
    if (f.upper_radius < f.lower_radius) {
        const double g = (f.upper_radius - f.lower_radius) * f.inverse_height;
        widest = f.corner_radius * (1.0 + g / std::hypot(g, 1.0));
    }
    double k = std::fmax(band_radius2(f, ball, c_a), band_radius2(f, ball, c_b));
    if (!std::isnan(widest)) {
        k = std::fmax(k, band_radius2(f, ball, clamp_into(widest, lo, hi)));
    }
    return k;
}

// The parameter window of a sloped move at cell height z: the t where the
// band covers z; false when empty.
bool slope_window(const SweepProfileFields& f, double z0, double dz, double z_low, double z_high,
                  double& lo, double& hi) {
    const double t1 = (z_high - f.bottom - z0) / dz;
    const double t2 = (z_low - f.top - z0) / dz;
    lo = std::fmax(0.0, std::fmin(t1, t2));
    hi = std::fmin(1.0, std::fmax(t1, t2));
    return lo <= hi;
}

// The first steps of a cell test shared by both sweeps: a sloped move gives
// the parameter window of the cell's height (none: outside); a level move
// rejects heights outside the band and answers plain and ball bands from the
// squared XY distance to the path. An empty answer leaves the test to go on
// over [lo, hi].
template <typename Distance2>
std::optional<bool> window_or_answer(const SweepProfileFields& f, bool flat, bool ball, double z0,
                                     double z1, double z, Distance2&& distance2, double& lo,
                                     double& hi) {
    lo = 0.0;
    hi = 1.0;
    const double dz = z1 - z0;
    if (dz != 0.0) {
        if (!slope_window(f, z0, dz, z, z, lo, hi)) {
            return false;
        }
        return std::nullopt;
    }
    if (z < z0 + f.bottom || z > z0 + f.top) {
        return false;
    }
    if (!flat && !ball) {
        return std::nullopt;
    }
    const double d2 = distance2();
    const double c = z - z0 - f.bottom;
    if (ball && c < f.corner_radius) {
        return d2 + (f.corner_radius - c) * (f.corner_radius - c) <= f.lower_radius2;
    }
    return d2 <= f.lower_radius2;
}

double point_segment_distance2(double px, double py, double x0, double y0, double dx, double dy,
                               double length2) {
    double t = 0.5;
    if (length2 >= 1e-20) {
        t = clamp_into(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
    }
    return square(px - (x0 + t * dx)) + square(py - (y0 + t * dy));
}

struct Rect {
    double x0, y0, x1, y1;
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    std::array<std::array<double, 2>, 4> corners() const {
        return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    }
    double distance2(double x, double y) const {
        const double dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0);
        const double dy = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0.0);
        return dx * dx + dy * dy;
    }
};

Rect rect_of(const VoxelBox& b) {
    return {static_cast<double>(b.min_x), static_cast<double>(b.min_y),
            static_cast<double>(b.max_x), static_cast<double>(b.max_y)};
}

// Whether the segment from (x0, y0) along (dx, dy) meets the rectangle.
bool segment_meets_rect(double x0, double y0, double dx, double dy, const Rect& r);

// The smallest squared distance from the rectangle to the line sweep's
// segment (0 where they meet).
double rect_segment_distance2(const Rect& r, const LineSweep& s) {
    if (r.holds(s.start_x, s.start_y) || r.holds(s.end_x, s.end_y) ||
        segment_meets_rect(s.start_x, s.start_y, s.dx, s.dy, r)) {
        return 0.0;
    }
    double d2 = std::fmin(r.distance2(s.start_x, s.start_y), r.distance2(s.end_x, s.end_y));
    for (const auto& c : r.corners()) {
        d2 = std::fmin(
            d2, point_segment_distance2(c[0], c[1], s.start_x, s.start_y, s.dx, s.dy, s.length2));
    }
    return d2;
}

// The largest squared distance from a corner of the rectangle to the
// segment.
double rect_far_distance2(const Rect& r, const LineSweep& s) {
    double far = 0.0;
    for (const auto& c : r.corners()) {
        far = std::fmax(
            far, point_segment_distance2(c[0], c[1], s.start_x, s.start_y, s.dx, s.dy, s.length2));
    }
    return far;
}

bool z_misses(const VoxelBox& box, const VoxelBox& bounds) {
    return box.max_z < bounds.min_z || box.min_z > bounds.max_z;
}

bool z_within(const VoxelBox& box, const VoxelBox& bounds) {
    return box.min_z >= bounds.min_z && box.max_z <= bounds.max_z;
}

// Whether the segment from (x0, y0) along (dx, dy) meets the rectangle.
bool segment_meets_rect(double x0, double y0, double dx, double dy, const Rect& r) {
    double lo = 0.0;
    double hi = 1.0;
    const auto slab = [&](double p, double d, double min, double max) {
        if (std::fabs(d) < 1e-20) {
            return p >= min && p <= max;
        }
        const double a = (min - p) / d;
        const double b = (max - p) / d;
        lo = std::fmax(lo, std::fmin(a, b));
        hi = std::fmin(hi, std::fmax(a, b));
        return lo <= hi;
    };
    return slab(x0, dx, r.x0, r.x1) && slab(y0, dy, r.y0, r.y1);
}

// Whether a total order of doubles puts a before b (NaN last).
bool total_less(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return a < b;
}

// The layers of a level move whose band is a plain cylinder that lie inside
// the band's heights and give one row radius (the longest such run, the
// lowest of equals): contains answers them from the XY distance alone,
// classify reads nothing but XY inside the box, and row_span draws each row
// with that radius.
std::optional<LayerRange> level_alike_layers(const SweepProfileFields& f, bool flat, bool ball,
                                             double z0, double z1, const VoxelBox& box) {
    if (!flat || z1 != z0 || box.min_z > box.max_z ||
        int64_t{box.max_z} - box.min_z >= kMaxAlikeSearch) {
        return std::nullopt;
    }
    std::optional<LayerRange> best;
    std::optional<LayerRange> run;
    double run_r2 = 0.0;
    const auto close = [&] {
        if (run && (!best || run->to - run->from > best->to - best->from)) {
            best = run;
        }
        run.reset();
    };
    for (int32_t zi = box.min_z;; ++zi) {
        const double z = zi;
        const bool in_band = !(z < z0 + f.bottom || z > z0 + f.top);
        const double r2 = band_radius2(f, ball, z - z0 - f.bottom);
        if (!in_band || std::isnan(r2)) {
            close();
        } else if (run && r2 == run_r2) {
            run->to = zi;
        } else {
            close();
            run = LayerRange{zi, zi};
            run_r2 = r2;
        }
        if (zi == box.max_z) {
            break;
        }
    }
    close();
    return best;
}

// Whether the alike layers of a sloped move from z0 to z1 are searched at
// all: a band that is a plain cylinder of one radius at every height (the
// height's clamp never carries its share of the band past 1), over a box of
// not too many layers.
bool plain_cylinder_band(const SweepProfileFields& f, double z0, double z1, const VoxelBox& box) {
    return z1 - z0 != 0.0 && f.lower_radius == f.upper_radius && f.corner_radius == 0.0 &&
           f.height * f.inverse_height <= 1.0 && box.min_z <= box.max_z &&
           int64_t{box.max_z} - box.min_z < kMaxAlikeSearch;
}

// The longest run of the box's layers for which holds(layer) is true (the
// lowest of equally long runs); none when no layer holds.
template <typename Holds>
std::optional<LayerRange> longest_layer_run(const VoxelBox& box, const Holds& holds) {
    std::optional<LayerRange> best;
    std::optional<LayerRange> run;
    const auto keep = [&] {
        if (run && (!best || run->to - run->from > best->to - best->from)) {
            best = run;
        }
    };
    for (int32_t zi = box.min_z;; ++zi) {
        if (holds(zi)) {
            run = run ? LayerRange{run->from, zi} : LayerRange{zi, zi};
        } else {
            keep();
            run.reset();
        }
        if (zi == box.max_z) {
            break;
        }
    }
    keep();
    return best;
}

// The layers of a sloped move whose band is a plain cylinder of one radius
// that every parameter of the move reaches (the window [0, 1]): their cells
// lie within that radius of the whole path or not at all, so contains,
// classify of a layer box and row_span answer them from XY alone.
std::optional<LayerRange> sloped_alike_layers(const SweepProfileFields& f, double z0, double z1,
                                              const VoxelBox& box) {
    if (!plain_cylinder_band(f, z0, z1, box)) {
        return std::nullopt;
    }
    const double dz = z1 - z0;
    return longest_layer_run(box, [&](int32_t zi) {
        const double z = zi;
        double lo = 0.0;
        double hi = 0.0;
        return slope_window(f, z0, dz, z, z, lo, hi) && lo == 0.0 && !std::signbit(lo) && hi == 1.0;
    });
}

// The layers of a plunge (a sloped move that stays at one XY) whose band is a
// plain cylinder of one radius that some parameter of the move reaches:
// every one of them holds the disc round the path point, whatever part of
// the move reaches it, so contains, classify of a layer box and row_span
// answer them from XY alone, as for the layers a longer sloped move's whole
// path reaches.
std::optional<LayerRange> plunge_alike_layers(const SweepProfileFields& f, double z0, double z1,
                                              const VoxelBox& box) {
    if (!plain_cylinder_band(f, z0, z1, box)) {
        return std::nullopt;
    }
    const double dz = z1 - z0;
    return longest_layer_run(box, [&](int32_t zi) {
        double lo = 0.0;
        double hi = 0.0;
        return slope_window(f, z0, dz, zi, zi, lo, hi);
    });
}

// The alike layers of a move: level or sloped.
std::optional<LayerRange> alike_layers_of(const SweepProfileFields& f, bool flat, bool ball,
                                          double z0, double z1, const VoxelBox& box) {
    if (z1 == z0) {
        return level_alike_layers(f, flat, ball, z0, z1, box);
    }
    return flat ? sloped_alike_layers(f, z0, z1, box) : std::nullopt;
}

// to_i32(ceil(v)) and to_i32(floor(v)), from the truncation where v lies
// inside the range (every row's marks): without a rounding instruction in
// the target's base set, ceil and floor take some twenty instructions each,
// most of a row's span.
int32_t ceil_to_i32(double v) {
    if (v > -2147483648.0 && v < 2147483647.0) {
        const auto t = static_cast<int32_t>(v);
        return static_cast<double>(t) < v ? t + 1 : t;
    }
    return lib_base::to_i32(std::ceil(v));
}

int32_t floor_to_i32(double v) {
    if (v > -2147483648.0 && v < 2147483647.0) {
        const auto t = static_cast<int32_t>(v);
        return static_cast<double>(t) > v ? t - 1 : t;
    }
    return lib_base::to_i32(std::floor(v));
}

RowSpan span_of(double lo, double hi, int32_t x_from, int32_t x_to) {
    const int32_t a = std::max(ceil_to_i32(lo), x_from);
    const int32_t b = std::min(floor_to_i32(hi), x_to);
    if (a <= b) {
        return {RowSpan::Span, a, b};
    }
    return {RowSpan::Empty, 0, 0};
}

// The parts of a row's runs (x from mark to mark) within x_from..x_to.
RowRuns clipped_runs(std::span<const std::pair<double, double>> runs, int32_t x_from,
                     int32_t x_to) {
    RowRuns out;
    out.decided = true;
    for (const auto& [lo, hi] : runs) {
        const RowSpan part = span_of(lo, hi, x_from, x_to);
        if (part.kind == RowSpan::Span) {
            out.runs[out.count++] = {part.start, part.end};
        }
    }
    return out;
}

// Whether contains(x) (the volume's answer on the row) takes the cells of
// `found` at the cells nearest the runs' ends within x_from..x_to: there the
// marks' roots and contains' distances could round apart, so that the runs
// are the cells contains takes, as testing each would find them.
template <typename Contains>
bool ends_agree(std::span<const std::pair<double, double>> runs, int32_t x_from, int32_t x_to,
                const RowRuns& found, const Contains& contains) {
    for (const auto& [lo, hi] : runs) {
        for (const double end : {lo, hi}) {
            const double nearest = std::nearbyint(end);
            if (!(nearest >= x_from && nearest <= x_to)) {
                continue;
            }
            const auto x = static_cast<int32_t>(nearest);
            bool in_found = false;
            for (size_t i = 0; i < found.count; ++i) {
                in_found = in_found || (x >= found.runs[i].first && x <= found.runs[i].last);
            }
            if (contains(x) != in_found) {
                return false;
            }
        }
    }
    return true;
}

// row_span of a row with several runs inside a volume (x from mark to mark,
// contains(x) the volume's answer on the row): the one run the range meets,
// Empty when it meets none, Test when it meets more.
template <typename Contains>
RowSpan one_run_in_range(std::span<const std::pair<double, double>> runs, int32_t x_from,
                         int32_t x_to, const Contains& contains) {
    // A row that crosses the band twice (through the path circle, or past
    // both ends of a long arc) is most often asked over a range that meets
    // one of its runs, or none.
    const RowRuns found = clipped_runs(runs, x_from, x_to);
    if (found.count > 1 || !ends_agree(runs, x_from, x_to, found, contains)) {
        return {RowSpan::Test, 0, 0};
    }
    if (found.count == 0) {
        return {RowSpan::Empty, 0, 0};
    }
    return {RowSpan::Span, found.runs[0].first, found.runs[0].last};
}

// row_runs of a row with several runs inside a volume, as one_run_in_range
// takes them: undecided where a cell nearest a run's end disagrees.
template <typename Contains>
RowRuns runs_in_range(std::span<const std::pair<double, double>> runs, int32_t x_from, int32_t x_to,
                      const Contains& contains) {
    RowRuns found = clipped_runs(runs, x_from, x_to);
    if (!ends_agree(runs, x_from, x_to, found, contains)) {
        found.decided = false;
        found.count = 0;
    }
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Line sweeps

LineSweepVolume::LineSweepVolume(const LineSweep& sweep)
    : s_(sweep),
      alike_(s_.dx == 0.0 && s_.dy == 0.0 && s_.z_end != s_.z_start
                 ? plunge_alike_layers(s_.profile, s_.z_start, s_.z_end, s_.box)
                 : alike_layers_of(s_.profile, s_.flat, s_.ball, s_.z_start, s_.z_end, s_.box)) {}

LineSweepVolume::NearestAxis LineSweepVolume::nearest_axis(double x, double y, double z, double lo,
                                                           double hi) const {
    const SweepProfileFields& f = s_.profile;
    NearestAxis out;
    out.t = 0.5;
    if (s_.length2 >= 1e-20) {
        out.t = ((x - s_.start_x) * s_.dx + (y - s_.start_y) * s_.dy) / s_.length2;
    }
    out.t = clamp_into(out.t, lo, hi);
    const double ax = s_.start_x + out.t * s_.dx;
    const double ay = s_.start_y + out.t * s_.dy;
    out.distance2 = square(x - ax) + square(y - ay);
    // Every parameter of the window puts the cell inside the band's heights;
    // the clamp only keeps rounding at the window's ends from leaving it.
    const double height = z - (s_.z_start + out.t * (s_.z_end - s_.z_start)) - f.bottom;
    const double r2 = band_radius2(f, s_.ball, clamp_into(height, 0.0, f.height));
    out.inside = r2 >= 0.0 && r2 >= out.distance2;
    return out;
}

bool LineSweepVolume::contains(int32_t xi, int32_t yi, int32_t zi) const {
    const SweepProfileFields& f = s_.profile;
    const double x = xi;
    const double y = yi;
    const double z = zi;
    const double dz = s_.z_end - s_.z_start;
    const bool level = dz == 0.0;
    double lo = 0.0;
    double hi = 1.0;
    const std::optional<bool> settled = window_or_answer(
        f, s_.flat, s_.ball, s_.z_start, s_.z_end, z,
        [&] {
            return point_segment_distance2(x, y, s_.start_x, s_.start_y, s_.dx, s_.dy, s_.length2);
        },
        lo, hi);
    if (settled) {
        return *settled;
    }
    const auto axis_point = [&](double t, double& ax, double& ay) {
        ax = s_.start_x + t * s_.dx;
        ay = s_.start_y + t * s_.dy;
    };
    const auto height_at = [&](double t) { return z - (s_.z_start + t * dz) - f.bottom; };
    const NearestAxis nearest = nearest_axis(x, y, z, lo, hi);
    if (nearest.inside) {
        return true;
    }
    const double t_star = nearest.t;
    const double e = nearest.distance2;
    if (level || s_.flat) {
        return false;
    }
    double k = band_bound(f, s_.ball, height_at(lo), height_at(hi));
    if (!(e <= k)) {
        return false;
    }
    if (s_.length2 > 0.0) {
        const double w = std::sqrt(std::fmax(k - e, 0.0)) / std::sqrt(s_.length2);
        const double nlo = std::fmax(lo, t_star - w);
        const double nhi = std::fmin(hi, t_star + w);
        if (!(nlo <= nhi)) {
            return false;
        }
        lo = nlo;
        hi = nhi;
        k = band_bound(f, s_.ball, height_at(lo), height_at(hi));
        if (!(k >= e)) {
            return false;
        }
    }
    // Signed distance from the band's surface along the move; the search
    // looks for a parameter where it is not positive.
    const auto gap = [&](double t) {
        double px = 0.0;
        double py = 0.0;
        axis_point(t, px, py);
        return std::hypot(x - px, y - py) - band_radius_extended(f, height_at(t));
    };
    if (gap(lo) <= 0.0 || gap(hi) <= 0.0) {
        return true;
    }
    double a = lo;
    double b = hi;
    double x1 = a + kGolden * (b - a);
    double x2 = b - kGolden * (b - a);
    double f1 = gap(x1);
    double f2 = gap(x2);
    for (int i = 0; i < kGoldenSteps; ++i) {
        if (f1 <= 0.0 || f2 <= 0.0) {
            return true;
        }
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = a + kGolden * (b - a);
            f1 = gap(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = b - kGolden * (b - a);
            f2 = gap(x2);
        }
    }
    return f1 <= 0.0 || f2 <= 0.0;
}

int LineSweepVolume::classify(const VoxelBox& box) const {
    const SweepProfileFields& f = s_.profile;
    if (z_misses(box, s_.box)) {
        return kOutside;
    }
    const double dz = s_.z_end - s_.z_start;
    double lo = 0.0;
    double hi = 1.0;
    if (dz != 0.0 && !slope_window(f, s_.z_start, dz, box.min_z, box.max_z, lo, hi)) {
        return kOutside;
    }
    const Rect r = rect_of(box);
    if (!(rect_segment_distance2(r, s_) <= f.max_radius2)) {
        return kOutside;
    }
    if (dz != 0.0) {
        return s_.flat ? classify_sloped_cylinder(box, lo, hi) : kPartial;
    }
    if (!z_within(box, s_.box) || !(f.inner_radius2 > 0.0)) {
        return kPartial;
    }
    return f.inner_radius2 >= rect_far_distance2(r, s_) ? kInside : kPartial;
}

// A sloped plain cylinder reaches, at each layer, the cells within its
// radius of the part of the axis in that layer's window. The windows of the
// box's layers lie within the window of its whole height [lo, hi] and hold
// the window common to its lowest and highest layer (the windows slide with
// the height, and their rounded ends do too): a box farther than the radius
// from the first part is outside, a box whose corners lie within it of the
// second is inside, by margins far above the rounding of the cell test.
int LineSweepVolume::classify_sloped_cylinder(const VoxelBox& box, double lo, double hi) const {
    const SweepProfileFields& f = s_.profile;
    const Rect r = rect_of(box);
    const double dz = s_.z_end - s_.z_start;
    const double margin =
        1e-7 * (1.0 + std::fabs(s_.start_x) + std::fabs(s_.start_y) + std::fabs(s_.end_x) +
                std::fabs(s_.end_y) + std::sqrt(f.max_radius2));
    const auto part = [&](double a, double b) {
        LineSweep p;
        p.start_x = s_.start_x + a * s_.dx;
        p.start_y = s_.start_y + a * s_.dy;
        p.end_x = s_.start_x + b * s_.dx;
        p.end_y = s_.start_y + b * s_.dy;
        p.dx = p.end_x - p.start_x;
        p.dy = p.end_y - p.start_y;
        p.length2 = p.dx * p.dx + p.dy * p.dy;
        return p;
    };
    if (!(rect_segment_distance2(r, part(lo, hi)) <= square(std::sqrt(f.max_radius2) + margin))) {
        return kOutside;
    }
    // The band's radius at its bottom and top bounds it between (a rounded
    // height past the top has no radius, which the check of the top finds).
    const double r2_bottom = band_radius2(f, s_.ball, 0.0);
    const double r2_top = band_radius2(f, s_.ball, f.height);
    if (!(r2_bottom >= 0.0 && r2_top >= 0.0)) {
        return kPartial;
    }
    const double reach = std::sqrt(std::fmin(r2_bottom, r2_top)) - margin;
    double lo_a = 0.0;
    double hi_a = 0.0;
    double lo_b = 0.0;
    double hi_b = 0.0;
    if (!(reach > 0.0) || !slope_window(f, s_.z_start, dz, box.min_z, box.min_z, lo_a, hi_a) ||
        !slope_window(f, s_.z_start, dz, box.max_z, box.max_z, lo_b, hi_b)) {
        return kPartial;
    }
    const double common_lo = std::fmax(lo_a, lo_b);
    const double common_hi = std::fmin(hi_a, hi_b);
    if (!(common_lo <= common_hi)) {
        return kPartial;
    }
    return rect_far_distance2(r, part(common_lo, common_hi)) <= reach * reach ? kInside : kPartial;
}

bool LineSweepVolume::rows_runs(int32_t y_from, int32_t y_to, int32_t zi, int32_t x_from,
                                int32_t x_to, std::vector<std::array<int32_t, 3>>& out) const {
    if (s_.z_end - s_.z_start != 0.0) {
        return Volume::rows_runs(y_from, y_to, zi, x_from, x_to, out);
    }
    // As row_span answers each row.
    const SweepProfileFields& f = s_.profile;
    const double z = zi;
    const double r2 = band_radius2(f, s_.ball, z - s_.z_start - f.bottom);
    if (!(r2 >= 0.0)) {
        return true;
    }
    for (int32_t yi = y_from; yi <= y_to; ++yi) {
        const double y = yi;
        const auto extent = sweep_row_extent(s_, y, r2);
        if (!extent) {
            continue;
        }
        const RowSpan span = span_of(extent->first, extent->second, x_from, x_to);
        if (span.kind == RowSpan::Span) {
            out.push_back({yi, span.start, span.end});
        }
    }
    return true;
}

RowSpan LineSweepVolume::row_span(int32_t yi, int32_t zi, int32_t x_from, int32_t x_to) const {
    const SweepProfileFields& f = s_.profile;
    const double y = yi;
    const double z = zi;
    const double dz = s_.z_end - s_.z_start;
    if (dz == 0.0) {
        const double r2 = band_radius2(f, s_.ball, z - s_.z_start - f.bottom);
        if (!(r2 >= 0.0)) {
            return {RowSpan::Empty, 0, 0};
        }
        const auto extent = sweep_row_extent(s_, y, r2);
        if (!extent) {
            return {RowSpan::Empty, 0, 0};
        }
        return span_of(extent->first, extent->second, x_from, x_to);
    }
    double lo = 0.0;
    double hi = 0.0;
    if (!slope_window(f, s_.z_start, dz, z, z, lo, hi)) {
        return {RowSpan::Empty, 0, 0};
    }
    // The part of the axis that can reach this row's height, widened by the
    // band's largest radius and a voxel.
    LineSweep part;
    part.start_x = s_.start_x + lo * s_.dx;
    part.start_y = s_.start_y + lo * s_.dy;
    part.end_x = s_.start_x + hi * s_.dx;
    part.end_y = s_.start_y + hi * s_.dy;
    part.dx = part.end_x - part.start_x;
    part.dy = part.end_y - part.start_y;
    part.length2 = part.dx * part.dx + part.dy * part.dy;
    const auto extent = sweep_row_extent(part, y, square(std::sqrt(f.max_radius2) + 1.0));
    if (!extent) {
        return {RowSpan::Empty, 0, 0};
    }
    const int32_t low_cell = lib_base::to_i32(std::ceil(extent->first));
    const int32_t high_cell = lib_base::to_i32(std::floor(extent->second));
    const int32_t h = std::max(low_cell, x_from);
    const int32_t e = std::min(high_cell, x_to);
    if (h > e) {
        return {RowSpan::Empty, 0, 0};
    }
    // A plain cylinder's cell test is the nearest axis point's alone, over
    // this row's window: asked directly, and the row's real extent at the
    // band's radius foretells the run's ends, each then confirmed by the
    // test at it and beside it. Other bands ask contains and bisect.
    const bool direct = s_.flat;
    const auto inside = [&](int32_t x) {
        if (direct) {
            return nearest_axis(x, y, z, lo, hi).inside;
        }
        return contains(x, yi, zi);
    };
    std::optional<int32_t> first_guess;
    std::optional<int32_t> last_guess;
    if (direct) {
        if (const auto run = sweep_row_extent(part, y, f.lower_radius2)) {
            first_guess = lib_base::to_i32(std::ceil(run->first));
            last_guess = lib_base::to_i32(std::floor(run->second));
        }
    }
    double u = 0.5;
    if (std::fabs(part.dy) >= 1e-20) {
        u = clamp_into((y - part.start_y) / part.dy, 0.0, 1.0);
    }
    const double seed_x = std::round(part.start_x + u * part.dx);
    int32_t seed = lib_base::to_i32(seed_x);
    seed = std::max(std::min(seed, high_cell), low_cell);
    if (!inside(seed)) {
        return {RowSpan::Test, 0, 0};
    }
    // The row meets a convex solid in one run: its first cell in a..b (b
    // inside) and its last in a..b (a inside), at the guess where the test
    // confirms it, else by bisection.
    const auto first_inside = [&](int32_t a, int32_t b) {
        if (first_guess) {
            const int32_t g = std::clamp(*first_guess, a, b);
            if (inside(g) && (g == a || !inside(g - 1))) {
                return g;
            }
        }
        while (a < b) {
            const int32_t mid = a + (b - a) / 2;
            if (inside(mid)) {
                b = mid;
            } else {
                a = mid + 1;
            }
        }
        return a;
    };
    const auto last_inside = [&](int32_t a, int32_t b) {
        if (last_guess) {
            const int32_t g = std::clamp(*last_guess, a, b);
            if (inside(g) && (g == b || !inside(g + 1))) {
                return g;
            }
        }
        while (a < b) {
            const int32_t mid = a + (b - a + 1) / 2;
            if (!inside(mid)) {
                b = mid - 1;
            } else {
                a = mid;
            }
        }
        return a;
    };
    if (seed < h) {
        if (!inside(h)) {
            return {RowSpan::Empty, 0, 0};
        }
        return {RowSpan::Span, h, last_inside(h, e)};
    }
    if (seed > e) {
        if (!inside(e)) {
            return {RowSpan::Empty, 0, 0};
        }
        return {RowSpan::Span, first_inside(h, e), e};
    }
    return {RowSpan::Span, first_inside(h, seed), last_inside(seed, e)};
}

// ---------------------------------------------------------------------------
// Arc sweeps

namespace {

bool within_span(const ArcSweep& s, double dx, double dy) {
    if (s.full) {
        return true;
    }
    const double c0 = dy * s.start_dir.x - dx * s.start_dir.y;
    const double c1 = dy * s.end_dir.x - dx * s.end_dir.y;
    if (s.sweep >= 0.0) {
        return s.large ? (c0 >= 0.0 || c1 <= 0.0) : (c0 >= 0.0 && c1 <= 0.0);
    }
    return s.large ? (c0 <= 0.0 || c1 >= 0.0) : (c0 <= 0.0 && c1 >= 0.0);
}

}  // namespace

ArcSweepVolume::ArcSweepVolume(const ArcSweep& sweep)
    : s_(sweep),
      alike_(alike_layers_of(s_.profile, s_.flat, s_.ball, s_.z_start, s_.z_end, s_.box)) {
    // A sloped move with a plain cylinder whose band has one radius at
    // every height: each layer's window ends and bounding rays are worked
    // out here once, with the same arithmetic the cell test uses.
    const SweepProfileFields& f = s_.profile;
    const double dz = s_.z_end - s_.z_start;
    const double t = s_.sweep;
    if (dz == 0.0 || !s_.flat || f.lower_radius != f.upper_radius || f.corner_radius != 0.0 ||
        s_.box.min_z > s_.box.max_z || int64_t{s_.box.max_z} - s_.box.min_z >= kMaxAlikeSearch ||
        !std::isfinite(t) || !std::isfinite(s_.start_angle) || !std::isfinite(s_.radius) ||
        !std::isfinite(s_.center_x) || !std::isfinite(s_.center_y)) {
        return;
    }
    const double r2 = band_radius2(f, s_.ball, 0.0);
    if (!(r2 >= 0.0) || !(band_radius2(f, s_.ball, f.height) == r2)) {
        return;
    }
    slope_r2_ = r2;
    const double turn = std::fabs(t);
    const double sign = t >= 0.0 ? 1.0 : -1.0;
    constexpr double kRayMargin = 1e-9;
    constexpr double kRaySnap = 1e-13;
    slope_layers_.resize(static_cast<size_t>(int64_t{s_.box.max_z} - s_.box.min_z + 1));
    for (size_t i = 0; i < slope_layers_.size(); ++i) {
        SlopeLayer& layer = slope_layers_[i];
        const double z = static_cast<double>(int64_t{s_.box.min_z} + static_cast<int64_t>(i));
        double lo = 0.0;
        double hi = 0.0;
        layer.open = slope_window(f, s_.z_start, dz, z, z, lo, hi);
        if (!layer.open) {
            continue;
        }
        const double a_lo = s_.start_angle + lo * t;
        const double a_hi = s_.start_angle + hi * t;
        layer.lo_x = s_.center_x + s_.radius * std::cos(a_lo);
        layer.lo_y = s_.center_y + s_.radius * std::sin(a_lo);
        layer.hi_x = s_.center_x + s_.radius * std::cos(a_hi);
        layer.hi_y = s_.center_y + s_.radius * std::sin(a_hi);
        // The cell's angle is measured from the start along the sweep and
        // taken within the first turn; the window is [alpha, beta] there.
        const double alpha = lo * turn;
        const double beta = hi * turn;
        if (t == 0.0 || !(s_.radius > 1e-20)) {
            layer.rays = SlopeLayer::Rays::None;
        } else if (alpha > kTwoPi + kRayMargin) {
            layer.rays = SlopeLayer::Rays::Never;
        } else if (alpha >= kTwoPi - kRayMargin ||
                   (beta > kTwoPi - kRayMargin && beta < kTwoPi - kRaySnap)) {
            layer.rays = SlopeLayer::Rays::None;
        } else {
            // A window reaching the end of the first turn (to within far
            // less than the rays' margin) is bounded there by the start ray.
            const double top = beta >= kTwoPi - kRaySnap ? kTwoPi : beta;
            const double width = top - alpha;
            layer.ray_a_x = std::cos(s_.start_angle + sign * alpha);
            layer.ray_a_y = std::sin(s_.start_angle + sign * alpha);
            layer.ray_b_x = std::cos(s_.start_angle + sign * top);
            layer.ray_b_y = std::sin(s_.start_angle + sign * top);
            if (width <= std::numbers::pi - kRayMargin) {
                layer.rays = SlopeLayer::Rays::Narrow;
            } else if (width >= std::numbers::pi + kRayMargin) {
                layer.rays = SlopeLayer::Rays::Wide;
            } else {
                layer.rays = SlopeLayer::Rays::Half;
            }
        }
    }
}

// The answer of contains for a cell of a sloped plain-cylinder move where
// it is certain without the parameter search: the window's end points are
// the same values the search computes; the point of the path at the cell's
// own angle is replaced by the distance to the path circle, and a cell whose
// answer that distance leaves in doubt (near the band's edge or near a
// bounding ray) is left to the full test.
std::optional<bool> ArcSweepVolume::quick_slope_answer(double x, double y, int32_t zi) const {
    const int64_t i = int64_t{zi} - s_.box.min_z;
    if (i < 0 || i >= static_cast<int64_t>(slope_layers_.size())) {
        return std::nullopt;
    }
    const SlopeLayer& layer = slope_layers_[static_cast<size_t>(i)];
    if (!layer.open) {
        return false;  // the layer's window is empty
    }
    const double r2 = slope_r2_;
    const double d_lo = square(x - layer.lo_x) + square(y - layer.lo_y);
    const double d_hi = square(x - layer.hi_x) + square(y - layer.hi_y);
    if (d_lo <= r2 || d_hi <= r2) {
        return true;
    }
    if (!(d_lo > r2 && d_hi > r2)) {
        return std::nullopt;
    }
    const double dx = x - s_.center_x;
    const double dy = y - s_.center_y;
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double gap = std::fabs(rho - s_.radius);
    // Far more than the rounding of the path point at the cell's angle and
    // of this distance.
    const double slack = 1e-10 *
                         (std::fabs(s_.center_x) + std::fabs(s_.center_y) + s_.radius +
                          std::fabs(x) + std::fabs(y) + 1.0) *
                         (1.0 + std::fabs(s_.sweep) + std::fabs(s_.start_angle));
    const double low = gap > slack ? square(gap - slack) * (1.0 - 1e-12) : 0.0;
    if (low > r2) {
        return false;
    }
    if (layer.rays == SlopeLayer::Rays::Never) {
        return false;
    }
    if (layer.rays == SlopeLayer::Rays::None) {
        return std::nullopt;
    }
    const double sign = s_.sweep >= 0.0 ? 1.0 : -1.0;
    const double tol = 1e-9 * rho;
    const double ca = sign * (layer.ray_a_x * dy - layer.ray_a_y * dx);
    const double cb = sign * (dx * layer.ray_b_y - dy * layer.ray_b_x);
    bool within = false;
    bool beyond = false;
    if (layer.rays == SlopeLayer::Rays::Narrow) {
        within = ca > tol && cb > tol;
        beyond = ca < -tol || cb < -tol;
    } else if (layer.rays == SlopeLayer::Rays::Half) {
        // About a half turn: only what holds on both sides of it.
        within = ca > tol && cb > tol;
        beyond = ca < -tol && cb < -tol;
    } else {
        within = ca > tol || cb > tol;
        beyond = ca < -tol && cb < -tol;
    }
    if (beyond) {
        return false;
    }
    if (within && square(gap + slack) * (1.0 + 1e-12) < r2) {
        return true;
    }
    return std::nullopt;
}

double ArcSweepVolume::distance2_to_arc(double x, double y) const {
    const double dx = x - s_.center_x;
    const double dy = y - s_.center_y;
    if (within_span(s_, dx, dy)) {
        return square(std::hypot(dx, dy) - s_.radius);
    }
    const double a = square(x - s_.start.x) + square(y - s_.start.y);
    const double b = square(x - s_.end.x) + square(y - s_.end.y);
    return std::isnan(b) ? a : std::fmin(a, b);
}

bool ArcSweepVolume::contains(int32_t xi, int32_t yi, int32_t zi) const {
    const SweepProfileFields& f = s_.profile;
    const double x = xi;
    const double y = yi;
    const double z = zi;
    if (!slope_layers_.empty()) {
        if (const std::optional<bool> quick = quick_slope_answer(x, y, zi)) {
            return *quick;
        }
    }
    const double dz = s_.z_end - s_.z_start;
    const bool level = dz == 0.0;
    double lo = 0.0;
    double hi = 1.0;
    const std::optional<bool> settled = window_or_answer(
        f, s_.flat, s_.ball, s_.z_start, s_.z_end, z, [&] { return distance2_to_arc(x, y); }, lo,
        hi);
    if (settled) {
        return *settled;
    }
    const double t = s_.sweep;
    const auto path_distance2 = [&](double s) {
        const double a = s_.start_angle + s * t;
        return square(x - (s_.center_x + s_.radius * std::cos(a))) +
               square(y - (s_.center_y + s_.radius * std::sin(a)));
    };
    const auto height_at = [&](double s) { return z - (s_.z_start + s * dz) - f.bottom; };
    // Within the window the cell lies inside the band's heights; the clamp
    // only keeps rounding at the window's ends from leaving it.
    const auto margin = [&](double s) {
        return band_radius2(f, s_.ball, clamp_into(height_at(s), 0.0, f.height)) -
               path_distance2(s);
    };
    const double phi = std::atan2(y - s_.center_y, x - s_.center_x);
    const double s_phi =
        t >= 0.0 ? wrap(phi - s_.start_angle) / t : wrap(s_.start_angle - phi) / -t;
    double best = clamp_into(s_phi, lo, hi);
    double best_d2 = path_distance2(best);
    for (const double s : {lo, hi}) {
        const double d2 = path_distance2(s);
        if (total_less(d2, best_d2)) {
            best = s;
            best_d2 = d2;
        }
    }
    if (margin(best) >= 0.0) {
        return true;
    }
    if (level || s_.flat) {
        return false;
    }
    const double k = band_bound(f, s_.ball, height_at(lo), height_at(hi));
    if (!(best_d2 <= k)) {
        return false;
    }
    std::array<double, kArcSamples + 1> at{};
    std::array<double, kArcSamples + 1> m{};
    for (int i = 0; i <= kArcSamples; ++i) {
        at[static_cast<size_t>(i)] = lo + (hi - lo) * i / kArcSamples;
        m[static_cast<size_t>(i)] = margin(at[static_cast<size_t>(i)]);
        if (m[static_cast<size_t>(i)] >= 0.0) {
            return true;
        }
    }
    for (int i = 0; i <= kArcSamples; ++i) {
        const auto u = static_cast<size_t>(i);
        const bool rises_to = i == 0 || m[u - 1] <= m[u];
        const bool falls_from = i == kArcSamples || m[u + 1] <= m[u];
        if (!rises_to || !falls_from) {
            continue;
        }
        double a = at[i == 0 ? u : u - 1];
        double b = at[i == kArcSamples ? u : u + 1];
        double found = -std::numeric_limits<double>::max();
        for (int step = 0; step < kGoldenSteps; ++step) {
            const double d = (b - a) * kGolden;
            const double x1 = a + d;
            const double x2 = b - d;
            const double m1 = margin(x1);
            const double m2 = margin(x2);
            found = std::fmax(found, std::fmax(m1, m2));
            if (m2 > m1 || std::isnan(m1) || std::isnan(m2)) {
                a = x1;
            } else {
                b = x2;
            }
        }
        if (found >= 0.0) {
            return true;
        }
    }
    return false;
}

int ArcSweepVolume::classify(const VoxelBox& box) const {
    const SweepProfileFields& f = s_.profile;
    if (z_misses(box, s_.box)) {
        return kOutside;
    }
    const double dz = s_.z_end - s_.z_start;
    if (dz != 0.0) {
        double lo = 0.0;
        double hi = 0.0;
        if (!slope_window(f, s_.z_start, dz, box.min_z, box.max_z, lo, hi)) {
            return kOutside;
        }
    }
    const Rect r = rect_of(box);
    const double cx = s_.center_x;
    const double cy = s_.center_y;
    const double big_r = s_.radius;
    bool touches = r.holds(s_.start.x, s_.start.y);
    // The path circle crossing an edge inside the arc's span.
    const auto crosses = [&](double fixed, double lo, double hi, bool vertical) {
        const double off = vertical ? fixed - cx : fixed - cy;
        const double rad = big_r * big_r - off * off;
        if (!(rad >= 0.0)) {
            return false;
        }
        const double w = std::sqrt(rad);
        for (const double v : {-w, w}) {
            const double along = (vertical ? cy : cx) + v;
            if (along < lo || along > hi) {
                continue;
            }
            const double dx = vertical ? off : v;
            const double dy = vertical ? v : off;
            if (within_span(s_, dx, dy)) {
                return true;
            }
        }
        return false;
    };
    touches = touches || crosses(r.x0, r.y0, r.y1, true) || crosses(r.x1, r.y0, r.y1, true) ||
              crosses(r.y0, r.x0, r.x1, false) || crosses(r.y1, r.x0, r.x1, false);
    double d2 = 0.0;
    if (!touches) {
        d2 = std::fmin(r.distance2(s_.start.x, s_.start.y), r.distance2(s_.end.x, s_.end.y));
        for (const SweepAxis& axis : s_.axes) {
            if (axis.passes) {
                d2 = std::fmin(d2, r.distance2(axis.point.x, axis.point.y));
            }
        }
        for (const auto& c : r.corners()) {
            d2 = std::fmin(d2, distance2_to_arc(c[0], c[1]));
        }
    }
    if (!(d2 <= f.max_radius2)) {
        return kOutside;
    }
    if (dz != 0.0 || !z_within(box, s_.box) || !(f.inner_radius2 > 0.0)) {
        return kPartial;
    }
    // Every point of the rectangle must lie within the inner radius of the
    // path. Where the whole rectangle lies inside the arc's angular span the
    // distance is | |q − c| − R |, largest at a corner or at the point
    // nearest the centre; elsewhere the distance to one end point, largest
    // at a corner, bounds it.
    const auto corners = r.corners();
    bool all_in_span = s_.full || s_.radius <= 1e-20 || !s_.large;
    double far_centre = 0.0;
    double far_start = 0.0;
    double far_end = 0.0;
    for (const auto& c : corners) {
        all_in_span = all_in_span && (s_.full || within_span(s_, c[0] - cx, c[1] - cy));
        far_centre = std::fmax(far_centre, std::hypot(c[0] - cx, c[1] - cy));
        far_start = std::fmax(far_start, square(c[0] - s_.start.x) + square(c[1] - s_.start.y));
        far_end = std::fmax(far_end, square(c[0] - s_.end.x) + square(c[1] - s_.end.y));
    }
    if (all_in_span) {
        const double near_centre = std::sqrt(r.distance2(cx, cy));
        const double worst = std::fmax(far_centre - big_r, big_r - near_centre);
        if (worst * worst <= f.inner_radius2) {
            return kInside;
        }
    }
    if (far_start <= f.inner_radius2 || far_end <= f.inner_radius2) {
        return kInside;
    }
    return kPartial;
}

namespace {

// The runs of a level arc's row (yi, zi) inside the band, x from mark to
// mark (eight marks bound at most four): how many.
// The band's squared radius at layer zi, the same for every row of it.
double level_arc_radius2(const ArcSweep& s, int32_t zi) {
    const SweepProfileFields& f = s.profile;
    const double z = zi;
    return band_radius2(f, s.ball, z - s.z_start - f.bottom);
}

// Whether distance2_to_arc(x, y) <= r2, the distance to the circle judged
// as circle_gap_within judges it.
bool arc_distance_within(const ArcSweep& s, double x, double y, double r2) {
    const double dx = x - s.center_x;
    const double dy = y - s.center_y;
    if (within_span(s, dx, dy)) {
        return circle_gap_within(dx, dy, s.radius, r2);
    }
    // The nearer end, as std::fmin takes it (a NaN gives the other), without
    // the library's call.
    const double a = square(x - s.start.x) + square(y - s.start.y);
    const double b = square(x - s.end.x) + square(y - s.end.y);
    return (std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b)) <= r2;
}

// As level_arc_runs, the band's squared radius r2 >= 0 and its root rho
// given.
size_t level_arc_runs_at(const ArcSweepVolume& volume, int32_t yi, double r2, double rho,
                         std::array<std::pair<double, double>, 4>& runs) {
    const ArcSweep& s = volume.sweep();
    const double y = yi;
    std::array<double, 8> marks{};
    size_t n = 0;
    const auto add = [&](double centre, double radius, double offset) {
        const double rad = radius * radius - offset * offset;
        if (!(rad >= 0.0)) {
            return;
        }
        const double w = std::sqrt(rad);
        marks[n++] = centre - w;
        marks[n++] = centre + w;
    };
    const double oy = y - s.center_y;
    add(s.center_x, s.radius + rho, oy);
    add(s.center_x, s.radius - rho, oy);
    add(s.start.x, rho, y - s.start.y);
    add(s.end.x, rho, y - s.end.y);
    // At most eight marks: an insertion sort (std::sort on a partly used
    // fixed array draws a false bounds warning from the optimiser).
    for (size_t i = 1; i < n; ++i) {
        const double v = marks[i];
        size_t j = i;
        for (; j > 0 && v < marks[j - 1]; --j) {
            marks[j] = marks[j - 1];
        }
        marks[j] = v;
    }
    size_t count = 0;
    bool open = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double left = marks[i];
        const double right = marks[i + 1];
        const double mid = left / 2 + right / 2;
        const bool inside = s.full ? circle_gap_within(mid - s.center_x, oy, s.radius, r2)
                                   : arc_distance_within(s, mid, y, r2);
        if (inside) {
            if (!open) {
                open = true;
                runs[count++] = {left, right};
            }
            runs[count - 1].second = right;
        } else if (right > left) {
            open = false;
        }
    }
    return count;
}

size_t level_arc_runs(const ArcSweepVolume& volume, int32_t yi, int32_t zi,
                      std::array<std::pair<double, double>, 4>& runs) {
    const double r2 = level_arc_radius2(volume.sweep(), zi);
    if (!(r2 >= 0.0)) {
        return 0;
    }
    return level_arc_runs_at(volume, yi, r2, std::sqrt(r2), runs);
}

}  // namespace

RowSpan ArcSweepVolume::row_span(int32_t yi, int32_t zi, int32_t x_from, int32_t x_to) const {
    const double dz = s_.z_end - s_.z_start;
    if (dz != 0.0) {
        double lo = 0.0;
        double hi = 0.0;
        if (slope_window(s_.profile, s_.z_start, dz, zi, zi, lo, hi)) {
            return {RowSpan::Test, 0, 0};
        }
        return {RowSpan::Empty, 0, 0};
    }
    std::array<std::pair<double, double>, 4> runs{};
    const size_t count = level_arc_runs(*this, yi, zi, runs);
    if (count == 0) {
        return {RowSpan::Empty, 0, 0};
    }
    if (count == 1) {
        return span_of(runs[0].first, runs[0].second, x_from, x_to);
    }
    return one_run_in_range(std::span<const std::pair<double, double>>(runs.data(), count), x_from,
                            x_to, [&](int32_t x) { return contains(x, yi, zi); });
}

RowRuns ArcSweepVolume::row_runs(int32_t yi, int32_t zi, int32_t x_from, int32_t x_to) const {
    if (s_.z_end != s_.z_start) {
        return Volume::row_runs(yi, zi, x_from, x_to);
    }
    std::array<std::pair<double, double>, 4> runs{};
    const size_t count = level_arc_runs(*this, yi, zi, runs);
    if (count <= 1) {
        // As row_span answers it.
        return clipped_runs(std::span<const std::pair<double, double>>(runs.data(), count), x_from,
                            x_to);
    }
    return runs_in_range(std::span<const std::pair<double, double>>(runs.data(), count), x_from,
                         x_to, [&](int32_t x) { return contains(x, yi, zi); });
}

bool ArcSweepVolume::rows_runs(int32_t y_from, int32_t y_to, int32_t zi, int32_t x_from,
                               int32_t x_to, std::vector<std::array<int32_t, 3>>& out) const {
    if (s_.z_end != s_.z_start) {
        return Volume::rows_runs(y_from, y_to, zi, x_from, x_to, out);
    }
    const double r2 = level_arc_radius2(s_, zi);
    if (!(r2 >= 0.0)) {
        return true;  // no row of the layer holds a cell
    }
    const double rho = std::sqrt(r2);
    const size_t kept = out.size();
    std::array<std::pair<double, double>, 4> runs{};
    for (int32_t yi = y_from; yi <= y_to; ++yi) {
        const size_t count = level_arc_runs_at(*this, yi, r2, rho, runs);
        // As row_runs answers the row: one run as its span.
        if (count == 0) {
            continue;
        }
        if (count == 1) {
            const RowSpan span = span_of(runs[0].first, runs[0].second, x_from, x_to);
            if (span.kind == RowSpan::Span) {
                out.push_back({yi, span.start, span.end});
            }
            continue;
        }
        const RowRuns found =
            runs_in_range(std::span<const std::pair<double, double>>(runs.data(), count), x_from,
                          x_to, [&](int32_t x) { return contains(x, yi, zi); });
        if (!found.decided) {
            out.resize(kept);
            return false;
        }
        for (size_t i = 0; i < found.count; ++i) {
            out.push_back({yi, found.runs[i].first, found.runs[i].last});
        }
    }
    return true;
}

RowSpan ArcSweepVolume::row_reach(int32_t yi, int32_t zi, int32_t x_from, int32_t x_to) const {
    (void)zi;
    // A cell of the volume lies within the band's largest radius of the arc,
    // and so within that radius plus the arc's own of its centre.
    const double reach = s_.radius + std::sqrt(s_.profile.max_radius2) + 1.0;
    const double dy = static_cast<double>(yi) - s_.center_y;
    const double w2 = reach * reach - dy * dy;
    if (!std::isfinite(w2)) {
        return {RowSpan::Span, x_from, x_to};
    }
    if (w2 < 0.0) {
        return {RowSpan::Empty, 0, 0};
    }
    const double w = std::sqrt(w2);
    return span_of(s_.center_x - w, s_.center_x + w, x_from, x_to);
}

namespace {

// Fills a key's words in order: doubles by their bits.
class KeyWords {
  public:
    explicit KeyWords(LevelRowsKey& key) : key_(key) {}
    KeyWords& operator<<(double v) {
        key_.words[at_++] = std::bit_cast<uint64_t>(v);
        return *this;
    }
    KeyWords& operator<<(uint64_t v) {
        key_.words[at_++] = v;
        return *this;
    }

  private:
    LevelRowsKey& key_;
    size_t at_ = 0;
};

// The reach's columns, two words.
void add_columns(KeyWords& words, const VoxelBox& reach) {
    const auto pack = [](int32_t a, int32_t b) {
        return uint64_t{static_cast<uint32_t>(a)} << 32 | uint64_t{static_cast<uint32_t>(b)};
    };
    words << pack(reach.min_x, reach.max_x) << pack(reach.min_y, reach.max_y);
}

}  // namespace

std::optional<LevelRowsKey> level_rows_key(const VolumeQuery& query, int32_t z) {
    const VoxelBox reach = query_reach(query);
    LevelRowsKey key;
    KeyWords words(key);
    if (const auto* line = dynamic_cast<const LineSweepVolume*>(query.volume)) {
        // Its rows ask only the axis and the band's squared radius.
        const LineSweep& s = line->sweep();
        if (s.z_end != s.z_start) {
            return std::nullopt;
        }
        const SweepProfileFields& f = s.profile;
        const double r2 = band_radius2(f, s.ball, static_cast<double>(z) - s.z_start - f.bottom);
        words << uint64_t{1} << s.start_x << s.start_y << s.end_x << s.end_y << s.dx << s.dy
              << s.length2 << r2;
        add_columns(words, reach);
        return key;
    }
    if (const auto* arc = dynamic_cast<const ArcSweepVolume*>(query.volume)) {
        // Its rows ask the circle, the end points and the span's rays; a row
        // the band crosses twice asks the cell test, which for a flat
        // cylinder's level move is the layer's place within the band's
        // heights and the distance to the arc against the lower radius.
        const ArcSweep& s = arc->sweep();
        if (s.z_end != s.z_start || !s.flat || s.ball) {
            return std::nullopt;
        }
        const SweepProfileFields& f = s.profile;
        const double zd = z;
        const bool within_heights = !(zd < s.z_start + f.bottom || zd > s.z_start + f.top);
        const uint64_t flags = uint64_t{2} | uint64_t{s.large} << 8 | uint64_t{s.full} << 9 |
                               uint64_t{within_heights} << 10;
        words << flags << s.center_x << s.center_y << s.radius << s.start_angle << s.sweep
              << s.start.x << s.start.y << s.end.x << s.end.y << s.start_dir.x << s.start_dir.y
              << s.end_dir.x << s.end_dir.y << f.lower_radius2 << level_arc_radius2(s, z);
        add_columns(words, reach);
        return key;
    }
    return std::nullopt;
}

std::unique_ptr<Volume> sweep_volume(const ToolSweep& sweep) {
    if (sweep.is_line()) {
        return std::make_unique<LineSweepVolume>(sweep.as_line());
    }
    return std::make_unique<ArcSweepVolume>(sweep.as_arc());
}

}  // namespace lib_voxel
