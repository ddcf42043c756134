#include "rid_uri/toolpath/plan/height_probe.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"
#include "stock_columns.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::Vec2;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// A column top this near 0 is the stock top's voxel.
constexpr double kTopVoxel = 1e-9;
// Region samples along a move, mm apart.
constexpr double kRegionStep = 0.1;
// In voxels: samples at most half a voxel apart leave no point farther than
// √2/4 from one, so a column whose centre lies this far inside the stadium
// holds a sample; a column's corners lie √2/2 from its centre, so one whose
// centre lies farther than this outside it holds none. Both leave room for
// rounding.
constexpr double kSurelySampled = 0.4;
constexpr double kNeverSampled = 0.75;

// A band may come this much nearer an edge than its half width, mm.
constexpr double kRegionTolerance = 1e-9;

double point_segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = lib_polygon::length_squared(ab);
    double t = len2 > 0.0 ? lib_polygon::dot(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return lib_polygon::length(p - (a + ab * t));
}

// Whether the closed segments a-b and c-d meet.
bool segments_meet(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const double d1 = lib_polygon::cross(b - a, c - a);
    const double d2 = lib_polygon::cross(b - a, d - a);
    const double d3 = lib_polygon::cross(d - c, a - c);
    const double d4 = lib_polygon::cross(d - c, b - c);
    if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) &&
        ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0))) {
        return true;
    }
    return false;
}

double segment_segment_distance(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    if (segments_meet(a, b, c, d)) {
        return 0.0;
    }
    return std::min({point_segment_distance(a, c, d), point_segment_distance(b, c, d),
                     point_segment_distance(c, a, b), point_segment_distance(d, a, b)});
}

// Whether the arc passes the direction from its centre to p.
bool arc_spans(const lib_polygon::CircularArc& arc, Vec2 p) {
    const double a = std::atan2(p.y - arc.center.y, p.x - arc.center.x);
    const double travel = lib_polygon::angular_distance(arc.start_angle, a, arc.sweep);
    return travel <= std::fabs(arc.sweep);
}

double segment_arc_distance(Vec2 a, Vec2 b, const lib_polygon::CircularArc& arc) {
    double best = std::min({arc.distance_to_point(a.x, a.y), arc.distance_to_point(b.x, b.y),
                            point_segment_distance(arc.start_point(), a, b),
                            point_segment_distance(arc.end_point(), a, b)});
    const Vec2 ab = b - a;
    const double l = lib_polygon::length(ab);
    if (!(l > 0.0)) {
        return best;
    }
    const Vec2 u = ab * (1.0 / l);
    // The circle's points where its radius is square to the segment, and
    // where it crosses the segment's line.
    const Vec2 n{-u.y, u.x};
    for (const double side : {-1.0, 1.0}) {
        const Vec2 q = arc.center + n * (side * arc.radius);
        if (arc_spans(arc, q)) {
            best = std::fmin(best, point_segment_distance(q, a, b));
        }
    }
    const double along = lib_polygon::dot(arc.center - a, u);
    const double off = lib_polygon::cross(u, arc.center - a);
    const double reach = arc.radius * arc.radius - off * off;
    if (reach >= 0.0) {
        const double w = std::sqrt(reach);
        for (const double t : {along - w, along + w}) {
            if (t >= 0.0 && t <= l && arc_spans(arc, a + u * t)) {
                return 0.0;
            }
        }
    }
    return best;
}

// The samples of highest_obstacle_along: the stadium of radius a round the
// move from p0 along u for w, sampled n_along + 1 times along and
// n_across + 1 times across.
struct Stadium {
    Vec2 p0;
    double a = 0.0;
    double b = 0.0;
    double w = 0.0;
    double length = 0.0;
    double step = 0.0;
    int64_t n_along = 1;
    int64_t n_across = 1;
    Vec2 u;
    Vec2 v;
};

Stadium stadium_of(Vec2 p0, Vec2 p1, double r1, double r2, double c) {
    Stadium st;
    st.p0 = p0;
    const double reach = std::isnan(r2) ? r1 : std::max(r1, r2);
    st.a = std::max(reach - c, 0.0);
    st.b = 2.0 * st.a;
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    st.w = std::hypot(dx, dy);
    st.length = st.b + st.w;
    st.step = std::max(c / 2.0, 1e-6);
    const auto count = [](double v) {
        const double n = std::ceil(v);
        return std::isfinite(n) && n >= 1.0 ? static_cast<int64_t>(n) : int64_t{1};
    };
    st.n_along = count(st.length / st.step);
    st.n_across = count(st.b / st.step);
    st.u = st.w < 1e-9 ? Vec2{1.0, 0.0} : Vec2{dx / st.w, dy / st.w};
    st.v = {-st.u.y, st.u.x};
    return st;
}

// A sample's height from its column: the column's top, where the top voxel
// counts as 0 when it holds material (marked material only when asked).
double stock_height(const ColumnHit& hit, const PlanningStock& stock, bool marked_counts) {
    if (!(hit.top >= -kTopVoxel)) {
        return hit.top;
    }
    if ((hit.state & stock.material_bit) == 0) {
        return kMinusInfinity;
    }
    if (!marked_counts && (hit.state & stock.marked_bit) != 0) {
        return kMinusInfinity;
    }
    return 0.0;
}

// Sample (i, j) of the stadium, i along and j across, and whether it lies
// inside it (within a of the move).
struct Sample {
    Vec2 p;
    bool inside = false;
};

Sample sample_of(const Stadium& st, int64_t i, int64_t j) {
    const double along =
        static_cast<double>(i) * st.length / static_cast<double>(st.n_along) - st.a;
    const double beyond = along < 0.0 ? -along : std::max(along - st.w, 0.0);
    const Vec2 k{st.p0.x + along * st.u.x, st.p0.y + along * st.u.y};
    const double across = st.b * static_cast<double>(j) / static_cast<double>(st.n_across) - st.a;
    if (!(std::hypot(beyond, across) <= st.a + 1e-9)) {
        return {};
    }
    return {{k.x + across * st.v.x, k.y + across * st.v.y}, true};
}

// The largest height over the samples, sample by sample.
double sampled_max(const PlanningStock& stock, StockColumns& columns, const Stadium& st,
                   bool marked_counts) {
    double best = kMinusInfinity;
    for (int64_t i = 0; i <= st.n_along; ++i) {
        for (int64_t j = 0; j <= st.n_across; ++j) {
            const Sample sample = sample_of(st, i, j);
            if (!sample.inside) {
                continue;
            }
            const Vec2 p = sample.p;
            double height = kMinusInfinity;
            for (const ObstacleRegion& region : stock.obstacle_regions) {
                if (region.z_top > height && region_contains(region.region, p)) {
                    height = region.z_top;
                }
            }
            height =
                std::fmax(height, stock_height(columns.hit(columns.index(p.x), columns.index(p.y)),
                                               stock, marked_counts));
            best = std::fmax(best, height);
        }
    }
    return best;
}

// Whether a sample of the stadium falls in column (i, j): the samples near
// the column, found from its corners in the stadium's frame, are laid out as
// sampled_max lays them and their columns compared.
bool holds_sample(const StockColumns& columns, const Stadium& st, int32_t i, int32_t j) {
    const double vpm = columns.voxels_per_mm();
    double along_lo = std::numeric_limits<double>::infinity();
    double along_hi = kMinusInfinity;
    double across_lo = std::numeric_limits<double>::infinity();
    double across_hi = kMinusInfinity;
    // The column with a quarter voxel round it, well past any rounding.
    for (const double x : {(i - 0.25) / vpm, (i + 1.25) / vpm}) {
        for (const double y : {(j - 0.25) / vpm, (j + 1.25) / vpm}) {
            const Vec2 d{x - st.p0.x, y - st.p0.y};
            const double along = lib_polygon::dot(d, st.u);
            const double across = lib_polygon::dot(d, st.v);
            along_lo = std::fmin(along_lo, along);
            along_hi = std::fmax(along_hi, along);
            across_lo = std::fmin(across_lo, across);
            across_hi = std::fmax(across_hi, across);
        }
    }
    // Sample k lies at k·span/n − a: the indices from lo to hi, one more on
    // each side.
    const auto range = [](double lo, double hi, double a, double span, int64_t n) {
        if (!(span > 0.0)) {
            return std::pair<int64_t, int64_t>{0, n};
        }
        const double per = static_cast<double>(n) / span;
        return std::pair<int64_t, int64_t>{
            std::clamp<int64_t>(lib_base::to_i64(std::floor((lo + a) * per)) - 1, 0, n),
            std::clamp<int64_t>(lib_base::to_i64(std::ceil((hi + a) * per)) + 1, 0, n)};
    };
    const auto [i0, i1] = range(along_lo, along_hi, st.a, st.length, st.n_along);
    const auto [j0, j1] = range(across_lo, across_hi, st.a, st.b, st.n_across);
    for (int64_t si = i0; si <= i1; ++si) {
        for (int64_t sj = j0; sj <= j1; ++sj) {
            const Sample sample = sample_of(st, si, sj);
            if (sample.inside && columns.index(sample.p.x) == i && columns.index(sample.p.y) == j) {
                return true;
            }
        }
    }
    return false;
}

// The stadium's axis in voxel units, with column i's centre at i.
lib_voxel::LineSweep axis_of(const StockColumns& columns, const Stadium& st) {
    const double vpm = columns.voxels_per_mm();
    lib_voxel::LineSweep axis;
    axis.start_x = st.p0.x * vpm + 1e-6 - 0.5;
    axis.start_y = st.p0.y * vpm + 1e-6 - 0.5;
    axis.end_x = (st.p0.x + st.w * st.u.x) * vpm + 1e-6 - 0.5;
    axis.end_y = (st.p0.y + st.w * st.u.y) * vpm + 1e-6 - 0.5;
    axis.dx = axis.end_x - axis.start_x;
    axis.dy = axis.end_y - axis.start_y;
    axis.length2 = axis.dx * axis.dx + axis.dy * axis.dy;
    return axis;
}

// A row's columns whose centres lie within some radius of the axis.
struct RowSpan {
    int32_t j = 0;
    int32_t i0 = 0;
    int32_t i1 = -1;
};

RowSpan span_of(int64_t j, double lo, double hi) {
    return RowSpan{lib_base::to_i32(static_cast<double>(j)), lib_base::to_i32(std::ceil(lo)),
                   lib_base::to_i32(std::floor(hi))};
}

// The rows of the disks of two radii swept along the axis, each row's span
// the columns of lib_voxel::sweep_row_extent's range (its arithmetic, term
// by term), with what does not depend on the row worked out once and what
// does not depend on the radius once a row: a row of both radii takes four
// square roots instead of six. The axis and the radii must be finite.
class AxisRows {
  public:
    AxisRows(const lib_voxel::LineSweep& axis, double inner_r2, double outer_r2)
        : s_(axis), r2_{inner_r2, outer_r2} {
        for (size_t k = 0; k < 2; ++k) {
            half_[k] = std::sqrt(r2_[k] * s_.length2) / std::fabs(s_.dy);
        }
    }

    // The spans of row j for the inner radius (only when `inner` holds) and
    // the outer one.
    std::pair<std::optional<RowSpan>, std::optional<RowSpan>> spans(int64_t j, bool inner) const {
        const auto y = static_cast<double>(j);
        const double e = y - s_.start_y;
        if (s_.length2 < 1e-20) {
            const auto disk = [&](size_t k) -> std::optional<RowSpan> {
                if (r2_[k] < e * e) {
                    return std::nullopt;
                }
                const double h = std::sqrt(r2_[k] - e * e);
                return span_of(j, s_.start_x - h, s_.start_x + h);
            };
            return {inner ? disk(0) : std::nullopt, disk(1)};
        }
        const double e1 = y - s_.end_y;
        // The band's clip to the segment, the same for both radii.
        const bool flat = std::fabs(s_.dy) < 1e-20;
        double x_line = 0.0;
        double clip_lo = -std::numeric_limits<double>::infinity();
        double clip_hi = std::numeric_limits<double>::infinity();
        bool band = !flat;
        if (!flat) {
            x_line = s_.start_x + s_.dx * e / s_.dy;
            if (std::fabs(s_.dx) < 1e-20) {
                const double t = e * s_.dy / s_.length2;
                band = t >= 0 && t <= 1;
            } else {
                const double p0 = s_.start_x - e * s_.dy / s_.dx;
                const double p1 = s_.start_x + (s_.length2 - e * s_.dy) / s_.dx;
                clip_lo = std::min(p0, p1);
                clip_hi = std::max(p0, p1);
            }
        }
        const auto extent = [&](size_t k) -> std::optional<RowSpan> {
            const double r2 = r2_[k];
            double lo = std::numeric_limits<double>::infinity();
            double hi = -std::numeric_limits<double>::infinity();
            bool any = false;
            const auto include = [&](double a, double b) {
                if (!(a <= b)) {
                    return;
                }
                lo = any ? std::min(lo, a) : a;
                hi = any ? std::max(hi, b) : b;
                any = true;
            };
            if (r2 >= e * e) {
                const double h = std::sqrt(r2 - e * e);
                include(s_.start_x - h, s_.start_x + h);
            }
            if (r2 >= e1 * e1) {
                const double h = std::sqrt(r2 - e1 * e1);
                include(s_.end_x - h, s_.end_x + h);
            }
            if (flat) {
                if (r2 >= e * e) {
                    include(std::min(s_.start_x, s_.end_x), std::max(s_.start_x, s_.end_x));
                }
            } else if (band) {
                include(std::max(x_line - half_[k], clip_lo), std::min(x_line + half_[k], clip_hi));
            }
            if (!any) {
                return std::nullopt;
            }
            return span_of(j, lo, hi);
        };
        return {inner ? extent(0) : std::nullopt, extent(1)};
    }

  private:
    const lib_voxel::LineSweep& s_;
    std::array<double, 2> r2_;
    std::array<double, 2> half_{};
};

// The rows that may hold a column within `radius` voxels of the axis.
std::pair<int64_t, int64_t> rows_within(const lib_voxel::LineSweep& axis, double radius) {
    return {lib_base::to_i64(std::floor(std::fmin(axis.start_y, axis.end_y) - radius)),
            lib_base::to_i64(std::ceil(std::fmax(axis.start_y, axis.end_y) + radius))};
}

// A row's columns within the outer radius of the axis and not within the
// inner one: up to two runs, i0..i1 each.
struct RingRow {
    int32_t j = 0;
    std::array<std::pair<int32_t, int32_t>, 2> runs{};
    size_t n = 0;
};

// The rows of a probe beyond the columns it reads first, kept for the
// thread's probes so that they are not allocated every time.
std::vector<RingRow>& ring_rows() {
    thread_local std::vector<RingRow> rows;
    rows.clear();
    return rows;
}

// One walk over the rows within `outer` voxels of the axis, the rows of a
// tile band named to the scans together: the largest height(hit) over the
// columns within `inner` voxels (none when `inner` is negative or not a
// number), stopping early once it reaches `enough`, and into `ring` the
// columns beyond those, for a second look once that height is known. The
// two radii's columns are read in one walk instead of a walk each, and the
// inner ones are not read again.
template <typename Height>
double inner_max_and_ring(StockColumns& columns, const lib_voxel::LineSweep& axis, double inner,
                          double outer, double enough, const Height& height,
                          std::vector<RingRow>& ring) {
    double best = kMinusInfinity;
    const bool any_inner = inner >= 0.0;
    const double outer_r2 = outer * outer;
    const double inner_r2 = inner * inner;
    const auto [j0, j1] = rows_within(axis, outer);
    const auto [inner_j0, inner_j1] = rows_within(axis, any_inner ? inner : 0.0);
    const AxisRows rows(axis, inner_r2, outer_r2);
    std::array<RowSpan, StockColumns::kTileEdge> sure{};
    for (int64_t j = j0; j <= j1 && best < enough;) {
        const int64_t end = std::min(j1, columns.band_last(j));
        const size_t first_ring = ring.size();
        size_t n = 0;
        for (; j <= end; ++j) {
            const auto [in, span] = rows.spans(j, any_inner && j >= inner_j0 && j <= inner_j1);
            if (in) {
                sure[n++] = *in;
                // The outer columns hold the inner ones.
                if (!span || in->i0 < span->i0 || in->i1 > span->i1) {
                    columns.want(in->j, in->i0, in->i1);
                }
            }
            if (!span || span->i0 > span->i1) {
                continue;
            }
            columns.want(span->j, span->i0, span->i1);
            RingRow row{span->j};
            if (!in || in->i0 > in->i1) {
                row.runs[row.n++] = {span->i0, span->i1};
            } else {
                if (span->i0 <= std::min(span->i1, in->i0 - 1)) {
                    row.runs[row.n++] = {span->i0, std::min(span->i1, in->i0 - 1)};
                }
                if (std::max(span->i0, in->i1 + 1) <= span->i1) {
                    row.runs[row.n++] = {std::max(span->i0, in->i1 + 1), span->i1};
                }
            }
            if (row.n != 0) {
                ring.push_back(row);
            }
        }
        columns.settle();
        for (size_t r = 0; r < n && best < enough; ++r) {
            best = std::fmax(best, columns.row_max(sure[r].j, sure[r].i0, sure[r].i1, height));
        }
        if (!(best < enough)) {
            // The ring is not looked at: what the band named of it goes.
            ring.resize(first_ring);
        }
    }
    return best;
}

// The largest height(hit) over the samples, given `surely`, that over the
// columns each of which holds a sample: a column of the ring (beyond which
// none holds one) that stands higher counts when a sample falls in it.
// Heights never exceed 0.
template <typename Height>
double sampled_ring_max(StockColumns& columns, const Stadium& st, const std::vector<RingRow>& ring,
                        double surely, const Height& height) {
    double best = surely;
    for (const RingRow& row : ring) {
        if (!(best < 0.0)) {
            break;
        }
        for (size_t k = 0; k < row.n; ++k) {
            const auto [i0, i1] = row.runs[k];
            if (!(columns.row_max(row.j, i0, i1, height) > best)) {
                continue;
            }
            for (int32_t i = i0; i <= i1; ++i) {
                const double h = height(columns.hit(i, row.j));
                if (h > best && holds_sample(columns, st, i, row.j)) {
                    best = h;
                }
            }
        }
    }
    return best;
}

// Whether a region could hold a sample of the stadium and stand above
// `height`.
bool region_may_count(const ObstacleRegion& region, const Stadium& st, Vec2 p1, double height) {
    if (region.region.empty() || !(region.z_top > height)) {
        return false;
    }
    const double reach = st.a + 1.0;
    const lib_polygon::BoundingBox& box = region.region.bounds();
    return !(box.max_x < std::fmin(st.p0.x, p1.x) - reach ||
             box.min_x > std::fmax(st.p0.x, p1.x) + reach ||
             box.max_y < std::fmin(st.p0.y, p1.y) - reach ||
             box.min_y > std::fmax(st.p0.y, p1.y) + reach);
}

// The samples of a disc past its centre, as offsets from the centre: k
// rings of radius i·g/k, each of ⌈2πa/s⌉ points. The offsets are the same
// products for every centre, so they are worked out once per ring layout
// and kept for the thread's next probe of the same radius.
const std::vector<Vec2>& disc_offsets(double g, double s, int64_t k) {
    struct Kept {
        double g = std::numeric_limits<double>::quiet_NaN();
        double s = std::numeric_limits<double>::quiet_NaN();
        int64_t k = 0;
        std::vector<Vec2> offsets;
    };
    thread_local Kept kept;
    if (kept.g == g && kept.s == s && kept.k == k) {
        return kept.offsets;
    }
    kept.g = g;
    kept.s = s;
    kept.k = k;
    kept.offsets.clear();
    for (int64_t i = 1; i <= k; ++i) {
        const double a = static_cast<double>(i) * g / static_cast<double>(k);
        const double raw = std::ceil(2.0 * std::numbers::pi * a / s);
        const int64_t n = std::isfinite(raw) && raw > 0.0 ? static_cast<int64_t>(raw) : 1;
        for (int64_t j = 0; j < n; ++j) {
            const double angle =
                2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            kept.offsets.push_back({a * std::cos(angle), a * std::sin(angle)});
        }
    }
    return kept.offsets;
}

// The top of the highest sampled column under the disc, read through
// `columns`.
double stock_top_under_disc(StockColumns& columns, double x, double y, double radius) {
    const double c = columns.edge();
    const double g = std::max(radius - c, 0.0);
    const double s = c / 2.0;
    const double ratio = g / s;
    const double circles = std::isfinite(ratio) && ratio > 0.0 ? std::ceil(ratio) : 0.0;
    const auto k = static_cast<int64_t>(circles);
    if (k == 0) {
        return columns.scan(columns.index(x), columns.index(y)).top;
    }
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(g)) {
        // Rings at most half a voxel apart, their samples as near, leave no
        // point of the disc farther than √3/4 of a voxel from a sample (a
        // point outside its nearest ring lies less than twice as far from
        // the centre as that ring): a column whose centre lies inside the
        // disc holds a sample. When the columns surely sampled and those
        // perhaps sampled reach the same top, so do the samples.
        const Stadium st = stadium_of({x, y}, {x, y}, radius, std::nan(""), c);
        const double vpm = columns.voxels_per_mm();
        const auto top = [](const ColumnHit& hit) { return hit.top; };
        std::vector<RingRow>& ring = ring_rows();
        const double surely =
            inner_max_and_ring(columns, axis_of(columns, st), g * vpm - kSurelySampled,
                               g * vpm + kNeverSampled + 1e-9 * vpm, 0.0, top, ring);
        if (surely >= 0.0) {
            return surely;
        }
        const bool higher = std::any_of(ring.begin(), ring.end(), [&](const RingRow& row) {
            for (size_t k = 0; k < row.n; ++k) {
                if (columns.row_max(row.j, row.runs[k].first, row.runs[k].second, top) > surely) {
                    return true;
                }
            }
            return false;
        });
        if (!higher) {
            return surely;
        }
    }
    int32_t last_i = columns.index(x);
    int32_t last_j = columns.index(y);
    double best = columns.hit(last_i, last_j).top;
    for (const Vec2& o : disc_offsets(g, s, k)) {
        // No column's top stands above the stock top (0): one there is the
        // highest.
        if (best >= 0.0) {
            break;
        }
        // Samples are half a column apart: the next one often reads the
        // column just read.
        const int32_t i = columns.index(x + o.x);
        const int32_t j = columns.index(y + o.y);
        if (i == last_i && j == last_j) {
            continue;
        }
        last_i = i;
        last_j = j;
        best = std::fmax(best, columns.hit(i, j).top);
    }
    return best;
}

}  // namespace

double stock_top_under_disc(const lib_voxel::VoxelGrid& grid, uint8_t mask, double x, double y,
                            double radius) {
    StockColumns columns(grid, mask);
    return stock_top_under_disc(columns, x, y, radius);
}

double stock_top_under_disc(const PlanningStock& stock, double x, double y, double radius) {
    // Every column read lies within the radius of the centre (none but the
    // centre's for a radius that is not a positive number).
    const double r = radius > 0.0 ? radius : 0.0;
    return stock_top_under_disc(*stock.columns_over(x - r, y - r, x + r, y + r), x, y, radius);
}

std::shared_ptr<StockColumns> columns_along(const PlanningStock& stock, Vec2 p0, Vec2 p1, double r1,
                                            double r2) {
    // The samples lie within the stadium's radius (at most the larger of the
    // tool's) of the move, the columns looked at within a voxel more; with a
    // radius that is not a number there are none but along the move.
    const double reach = std::isnan(r2) ? r1 : std::max(r1, r2);
    const double r = reach > 0.0 ? reach : 0.0;
    return stock.columns_over(std::fmin(p0.x, p1.x) - r, std::fmin(p0.y, p1.y) - r,
                              std::fmax(p0.x, p1.x) + r, std::fmax(p0.y, p1.y) + r);
}

double highest_obstacle_along(const PlanningStock& stock, StockColumns& columns, Vec2 p0, Vec2 p1,
                              double r1, double r2, bool marked_counts) {
    const double c = columns.edge();
    const Stadium st = stadium_of(p0, p1, r1, r2, c);
    const bool bounded = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) &&
                         std::isfinite(p1.y) && std::isfinite(st.a) && st.step == c / 2.0;
    if (bounded) {
        // The columns surely sampled, then those perhaps sampled that stand
        // higher, each counted when a sample falls in it: where no region
        // rises above them where a sample could fall, that height is the
        // answer.
        const double vpm = columns.voxels_per_mm();
        const auto height = [&](const ColumnHit& hit) {
            return stock_height(hit, stock, marked_counts);
        };
        std::vector<RingRow>& ring = ring_rows();
        const double surely =
            inner_max_and_ring(columns, axis_of(columns, st), st.a * vpm - kSurelySampled,
                               st.a * vpm + kNeverSampled + 1e-9 * vpm, 0.0, height, ring);
        const bool regions = std::any_of(
            stock.obstacle_regions.begin(), stock.obstacle_regions.end(),
            [&](const ObstacleRegion& region) { return region_may_count(region, st, p1, surely); });
        if (!regions) {
            // No stock height exceeds the stock top.
            if (surely >= 0.0) {
                return surely;
            }
            return sampled_ring_max(columns, st, ring, surely, height);
        }
    }
    return sampled_max(stock, columns, st, marked_counts);
}

double highest_obstacle_along(const PlanningStock& stock, Vec2 p0, Vec2 p1, double r1, double r2,
                              bool marked_counts) {
    return highest_obstacle_along(stock, *columns_along(stock, p0, p1, r1, r2), p0, p1, r1, r2,
                                  marked_counts);
}

bool segment_inside_region(Vec2 p0, Vec2 p1, double half_width,
                           const std::optional<lib_polygon::PolygonSet>& region) {
    if (!region) {
        return true;
    }
    const auto outside = [&](double x, double y) {
        return region->locate_point(x, y, lib_polygon::FillRule::EvenOdd) ==
               lib_polygon::PointLocation::Outside;
    };
    if (outside(p0.x, p0.y)) {
        return false;
    }
    const double l = std::hypot(p1.x - p0.x, p1.y - p0.y);
    if (l < 1e-9) {
        return true;
    }
    const double hw = std::max(half_width, 0.0);
    if (hw == 0.0) {
        // The axis alone, which may run along the boundary.
        const double raw = std::ceil(l / kRegionStep);
        const int64_t k = std::isfinite(raw) && raw > 0.0 ? static_cast<int64_t>(raw) : 1;
        for (int64_t i = 1; i <= k; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(k);
            if (outside(i == k ? p1.x : p0.x + (p1.x - p0.x) * f,
                        i == k ? p1.y : p0.y + (p1.y - p0.y) * f)) {
                return false;
            }
        }
        return true;
    }
    // The band lies inside when its axis starts inside and no edge of the
    // region comes nearer the axis than the half width (an edge that
    // crosses the axis comes to 0). Measured exactly: a corner of the
    // region that pokes into the band between samples is not missed.
    for (const lib_polygon::Polygon& ring : region->polygons()) {
        const std::vector<Vec2>& v = ring.vertices();
        for (size_t i = 0; i < v.size(); ++i) {
            const lib_polygon::EdgeGeometry edge =
                ring.has_active_arcs() ? ring.edge(i) : lib_polygon::EdgeGeometry::line();
            const double d = edge.is_arc()
                                 ? segment_arc_distance(p0, p1, edge.arc)
                                 : segment_segment_distance(p0, p1, v[i], v[(i + 1) % v.size()]);
            if (d < hw - kRegionTolerance) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace rid_uri::toolpath::plan
