/*
 * Fills closed outlines with parallel laser lines and turns them into ordered pass groups.
 * Outlines are flattened to rings of points, rotated so that the scan lines lie level, and crossed
 * with those lines to give hatch segments. The segments are then gathered into rows with a power
 * for each stretch, and the rows are laid out once per pass at its own depth, with parts over
 * keep-outs removed. The row gathering depends on the hatch arriving scan line by scan line.
 */
#include "rid_uri/operation/laser/fill_rows.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/resolvable.hpp"
#include "rid_uri/operation/laser/scan_rows.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

// How far a chord may stray from its arc (mm).
constexpr double kChordTolerance = 0.01;
// Caps the points of one arc, and also keeps the chord count well inside int before it is cast.
constexpr int kMaxArcChords = 4096;
// Crossings closer than this are one crossing, spans shorter no span.
constexpr double kCrossingMerge = 1e-6;
// Intervals shorter than this along a row are no interval.
constexpr double kShortestInterval = 1e-9;
// Keep-out samples per mm of a segment.
constexpr double kSamplesPerMm = 4.0;
using lib_base::kTwoPi;

// Appends the points of an arc from `start_angle` turning `sweep`, the start
// included and the end left out.
void append_arc_points(PointOutline& out, double cx, double cy, double radius, double start_angle,
                       double sweep) {
    const int n = arc_chord_count(radius, sweep);
    // Starts at 1 because the callers have already pushed the arc's first point, and stops before
    // n because the next segment or vertex supplies the last. A single chord therefore adds
    // nothing.
    for (int j = 1; j < n; ++j) {
        const double angle = start_angle + (static_cast<double>(j) / n) * sweep;
        out.push_back(cx + radius * std::cos(angle));
        out.push_back(cy + radius * std::sin(angle));
    }
}

// The samples of a segment at which the keep-outs are tested.
bool touches_keep_outs(const CutSegment& s, const lib_polygon::PolygonSet& keep_outs) {
    auto inside = [&](double x, double y) { return keep_outs.winding_number(x, y) != 0; };
    if (!s.is_arc()) {
        const double length = std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) +
                                        (s.end.y - s.start.y) * (s.end.y - s.start.y) +
                                        (s.end.z - s.start.z) * (s.end.z - s.start.z));
        // A segment of 1.1 mm gives ceil(4.4) = 5 steps and so 6 samples, both ends included. The
        // minimum of 1 keeps the division below valid for a segment of no length.
        const int64_t n = std::max<int64_t>(
            lib_base::saturating_cast<int64_t>(std::ceil(kSamplesPerMm * length)), 1);
        for (int64_t i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            if (inside(s.start.x + (s.end.x - s.start.x) * t,
                       s.start.y + (s.end.y - s.start.y) * t)) {
                return true;
            }
        }
        return false;
    }
    const double cx = s.center.x;
    const double cy = s.center.y;
    // The average of the two end radii evens out a centre that is not exactly equidistant from
    // start and end.
    const double radius =
        0.5 * (std::hypot(s.start.x - cx, s.start.y - cy) + std::hypot(s.end.x - cx, s.end.y - cy));
    const double a0 = std::atan2(s.start.y - cy, s.start.x - cx);
    const double a1 = std::atan2(s.end.y - cy, s.end.x - cx);
    // Brings the angle turned into the range above 0 up to a full turn, measured in the arc's own
    // direction. A clockwise arc from 0 to 90 degrees first gives -90 and becomes 270.
    double turned = s.clockwise ? a0 - a1 : a1 - a0;
    turned = std::fmod(turned, kTwoPi);
    if (turned < 0.0) {
        turned += kTwoPi;
    }
    // Equal start and end angles mean a full circle, not an arc of no length, so a whole turn is
    // sampled.
    if (turned <= 1e-12) {
        turned += kTwoPi;
    }
    const double sign = s.clockwise ? -1.0 : 1.0;
    const int64_t n = std::max<int64_t>(
        lib_base::saturating_cast<int64_t>(std::ceil(kSamplesPerMm * radius * turned)), 1);
    for (int64_t i = 0; i <= n; ++i) {
        const double angle = a0 + sign * turned * (static_cast<double>(i) / static_cast<double>(n));
        if (inside(cx + radius * std::cos(angle), cy + radius * std::sin(angle))) {
            return true;
        }
    }
    return false;
}

struct Interval {
    double low;
    double high;
};

}  // namespace

// A chord spanning an angle s strays radius * (1 - cos(s / 2)) from its arc, and solving that for
// the tolerance gives the largest step. With a radius of 5 the step is 2 * acos(0.998), about
// 0.1265, so a full circle needs 50 chords. Limiting the cosine to -1 keeps acos valid for radii
// below half the tolerance.
int arc_chord_count(double radius, double sweep) {
    const double step = 2.0 * std::acos(std::max(1.0 - kChordTolerance / radius, -1.0));
    // A radius so large that the step rounds to zero, or one that makes it NaN, is left as a
    // single chord.
    if (!(step > 0.0)) {
        return 1;
    }
    const double q = std::ceil(std::abs(sweep) / step);
    if (!std::isfinite(q)) {
        return 1;
    }
    return static_cast<int>(std::clamp(q, 1.0, static_cast<double>(kMaxArcChords)));
}

// Writes x and y alternately into one flat list. Only the start of each segment is stored, since
// its end is the start of the next, and hatch_segments joins the last point back to the first.
PointOutline path_outline_points(const path::Path& path) {
    PointOutline out;
    const path::SharedSegments segments = path.segments();
    for (const path::PathSegment& s : *segments) {
        out.push_back(s.start.x);
        out.push_back(s.start.y);
        if (s.is_arc()) {
            append_arc_points(out, s.center.x, s.center.y, s.radius, s.start_angle, s.sweep);
        }
    }
    return out;
}

// Returns every polygon of the region as its own ring, holes included. The hatching pairs
// crossings along a line, so a hole's ring interrupts the fill without being marked as a hole.
std::vector<PointOutline> region_rings(const lib_polygon::PolygonSet& region) {
    std::vector<PointOutline> out;
    for (const lib_polygon::Polygon& polygon : region.polygons()) {
        PointOutline ring;
        const std::vector<lib_polygon::Vec2>& v = polygon.vertices();
        for (size_t i = 0; i < v.size(); ++i) {
            ring.push_back(v[i].x);
            ring.push_back(v[i].y);
            const lib_polygon::EdgeArc arc = polygon.edge_arc(i);
            if (!arc.is_active()) {
                continue;
            }
            // Arcs are flattened, not taken as their chords: a circle of two
            // half arcs would otherwise be two points and burn nothing.
            const lib_polygon::Vec2 a = v[i];
            // The modulo lets the last edge run back to the first vertex.
            const lib_polygon::Vec2 b = v[(i + 1) % v.size()];
            const lib_polygon::Vec2 c = arc.center;
            const double radius =
                0.5 * (std::hypot(a.x - c.x, a.y - c.y) + std::hypot(b.x - c.x, b.y - c.y));
            const double start = std::atan2(a.y - c.y, a.x - c.x);
            double sweep = std::atan2(b.y - c.y, b.x - c.x) - start;
            // atan2 differences can have the wrong sign for the arc's direction. Clockwise sweeps
            // are moved into -2 pi up to but not including 0, the others into above 0 up to 2 pi.
            // From 170 to -170 degrees anticlockwise, -340 becomes 20.
            if (arc.clockwise) {
                while (sweep >= 0.0) {
                    sweep -= kTwoPi;
                }
                while (sweep < -kTwoPi) {
                    sweep += kTwoPi;
                }
            } else {
                while (sweep <= 0.0) {
                    sweep += kTwoPi;
                }
                while (sweep > kTwoPi) {
                    sweep -= kTwoPi;
                }
            }
            append_arc_points(ring, c.x, c.y, radius, start, sweep);
        }
        out.push_back(std::move(ring));
    }
    return out;
}

// Scan lines sit half a spacing inside the lower edge and then one spacing apart, so a shape 10 mm
// high with a spacing of 3 gets lines at 1.5, 4.5 and 7.5. Segments come out in order of scan line
// and, within a line, from low to high along it. No outlines or a spacing of zero or less is an
// empty result, with the direction still filled in.
CamResult<HatchSet> hatch_segments(std::span<const PointOutline> outlines, double spacing,
                                   double angle_degrees) {
    if (!std::isfinite(angle_degrees)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("hatchAngle must be a finite number, got {}", angle_degrees)));
    }
    const double theta = angle_degrees * (std::numbers::pi / 180.0);
    HatchSet out;
    out.cos = std::cos(theta);
    out.sin = std::sin(theta);
    const double c = out.cos;
    const double n = out.sin;
    if (outlines.empty() || spacing <= 0.0) {
        return out;
    }
    std::vector<std::vector<lib_polygon::Vec2>> rotated;
    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -std::numeric_limits<double>::infinity();
    for (const PointOutline& outline : outlines) {
        if (outline.size() / 2 < 2) {
            continue;
        }
        std::vector<lib_polygon::Vec2> ring;
        ring.reserve(outline.size() / 2);
        for (size_t i = 0; i + 1 < outline.size(); i += 2) {
            const double x = outline[i];
            const double y = outline[i + 1];
            // Turns the point by minus the hatch angle, which makes every scan line a line of
            // constant y. The segments are turned back when they are stored.
            const lib_polygon::Vec2 p{x * c + y * n, y * c - x * n};
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
            ring.push_back(p);
        }
        rotated.push_back(std::move(ring));
    }
    if (rotated.empty() || !(ymin < ymax)) {
        return out;
    }
    const double k = std::floor((ymax - ymin) / spacing);
    // Must come before the cast below, because converting a NaN, infinite or huge value to int64_t
    // is undefined. It also bounds the memory used for the scan lines.
    if (!std::isfinite(k) || k >= kMaxHatchLines) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "A line spacing of {} mm would need {} scan lines, more than the limit of {}; raise "
            "lineSpacing or the stepover",
            spacing, k, kMaxHatchLines - 1.0)));
    }
    const int64_t lines = std::max<int64_t>(static_cast<int64_t>(k), 1);
    auto line_y = [&](int64_t t) { return ymin + spacing * (static_cast<double>(t) + 0.5); };

    // Every edge visits only the scan lines near its Y range; the exact
    // crossing test decides.
    std::vector<std::pair<int64_t, double>> crossings;
    for (const std::vector<lib_polygon::Vec2>& ring : rotated) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const lib_polygon::Vec2 p = ring[i];
            const lib_polygon::Vec2 q = ring[(i + 1) % ring.size()];
            if (p.y == q.y) {
                continue;
            }
            const double lo = std::min(p.y, q.y);
            const double hi = std::max(p.y, q.y);
            // The range is widened by one line on either side so that rounding in the division
            // cannot lose a crossing. Clamping to 0 and lines - 1 keeps every index valid for the
            // buckets.
            const int64_t from = std::max<int64_t>(
                lib_base::saturating_cast<int64_t>(std::floor((lo - ymin) / spacing - 0.5)) - 1, 0);
            const int64_t to = std::min<int64_t>(
                lib_base::saturating_cast<int64_t>(std::ceil((hi - ymin) / spacing - 0.5)) + 1,
                lines - 1);
            for (int64_t t = from; t <= to; ++t) {
                const double y = line_y(t);
                // Treating a point on the line as below it makes the count consistent at vertices:
                // an outline passing through one counts once, while a peak or dip touching the
                // line counts zero or two times.
                if ((p.y > y) != (q.y > y)) {
                    crossings.emplace_back(t, p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x));
                }
            }
        }
    }
    // Bucket the crossings by scan line.
    std::vector<size_t> first(static_cast<size_t>(lines) + 1, 0);
    for (const auto& [t, x] : crossings) {
        ++first[static_cast<size_t>(t) + 1];
    }
    for (size_t t = 0; t < static_cast<size_t>(lines); ++t) {
        first[t + 1] += first[t];
    }
    std::vector<double> xs(crossings.size());
    {
        // A separate copy serves as the write positions, because first is still needed to find
        // each line's range afterwards.
        std::vector<size_t> at(first.begin(), first.end() - 1);
        for (const auto& [t, x] : crossings) {
            xs[at[static_cast<size_t>(t)]++] = x;
        }
    }
    std::vector<double> kept;
    for (int64_t t = 0; t < lines; ++t) {
        const auto begin = xs.begin() + static_cast<std::ptrdiff_t>(first[t]);
        const auto end = xs.begin() + static_cast<std::ptrdiff_t>(first[t + 1]);
        if (end - begin < 2) {
            continue;
        }
        // strong_order also ranks NaN, which a plain less-than would not, and std::sort needs a
        // consistent order.
        std::sort(begin, end, [](double a, double b) { return std::strong_order(a, b) < 0; });
        kept.clear();
        for (auto it = begin; it != end;) {
            const double v = *it;
            auto next = it + 1;
            while (next != end && std::abs(*next - v) <= kCrossingMerge) {
                ++next;
            }
            // Crossings at the same place cancel in pairs, so only an odd number of them changes
            // between inside and outside. With 2, 5, 5.0000005 and 8, the middle two vanish and
            // one span from 2 to 8 remains.
            if ((next - it) % 2 == 1) {
                kept.push_back(v);
            }
            it = next;
        }
        const double y = line_y(t);
        // Kept crossings are taken in pairs as entry and exit, and one left without a partner is
        // ignored.
        for (size_t i = 0; i + 1 < kept.size(); i += 2) {
            const double a = kept[i];
            const double b = kept[i + 1];
            if (b - a >= kCrossingMerge) {
                out.segments.push_back(
                    {{a * c - y * n, a * n + y * c, 0.0}, {b * c - y * n, b * n + y * c, 0.0}});
            }
        }
    }
    return out;
}

// An explicit line spacing wins; otherwise the stepover scales the spot, taken from the operation
// first and its preset second. A spot of 0.1 with a stepover of 0.5 gives 0.05. With no stepover
// at all, the lines lie one spot apart.
CamResult<double> fill_line_spacing(const LaserFillOperation& op, double spot) {
    if (const std::optional<double> set = op.fill_settings().line_spacing) {
        if (*set > 0.0) {
            return *set;
        }
        return std::unexpected(CamError::invalid_state("Line spacing must be greater than 0"));
    }
    std::optional<double> stepover = op.core().stepover();
    if (!stepover) {
        if (const tool::SharedToolPreset preset = op.core().effective_tool_preset()) {
            stepover = preset->field(&tool::PresetFields::stepover);
        }
    }
    const double spacing = stepover ? spot * *stepover : spot;
    if (!(spacing > 0.0)) {
        return std::unexpected(CamError::invalid_state("Stepover must be greater than 0"));
    }
    return spacing;
}

// Works out turn sizes from speed and acceleration. Without a positive feed and acceleration only
// accel_aware is set, to false, and the turn fields keep their values. At a feed of 6000 and
// accelerations of 1000, u is 100 and the wide radius is 10.
void set_fill_turn_fields(FillRowParams& params, double feed, double ax, double ay, double overscan,
                          bool overscan_set) {
    const double u = feed / 60.0;
    const double a = scan_acceleration(params.direction.x, params.direction.y, ax, ay);
    // A turn loads both axes, so the slower one sets the radius. A NaN ay stands aside and ax
    // alone decides.
    const double a_min = std::isnan(ay) ? ax : std::min(ax, ay);
    params.accel_aware = a_min > 0.0 && u > 0.0 && a > 0.0;
    if (!params.accel_aware) {
        return;
    }
    const double base = overscan_set ? overscan : overscan - 2.0;
    params.turn_radius = u * u / a_min;
    // Takes the braking distance u * u / (2a) off the overscan and keeps at least 0.5. With u of
    // 100, a of 1000 and an explicit overscan of 8, 3 remains.
    params.wide_turn_extension = std::max(base - u * u / (2.0 * a), 0.5);
    params.tight_turn_radius = 0.09 * u * u / a_min;
    // 0.91 * u * u / (2a) is the distance over which speed u drops to 0.3 u, and the tight radius
    // is the wide formula at that lower speed.
    params.tight_turn_extension = 0.91 * u * u / (2.0 * a) + params.wide_turn_extension;
}

double fill_hatch_angle(const LaserFillOperation& op) {
    return op.fill_settings().hatch_angle;
}

// Each row alternates burning stretches with gaps at power 0, so there is always one power fewer
// than there are sweep positions. Stretches 0 to 8 and 10 to 12 give sweeps 0, 8, 10, 12 and
// powers p, 0, p.
CamResult<std::vector<Row>> hatch_rows(const FillRowParams& params, uint32_t power) {
    const double c = params.direction.x;
    const double n = params.direction.y;
    const std::vector<HatchSegment>& hatch = params.hatch;
    auto across = [&](const Point3D& m) { return c * m.y - n * m.x; };
    auto along = [&](const Point3D& m) { return c * m.x + n * m.y; };
    auto middle = [](const HatchSegment& s) {
        return Point3D{0.5 * (s.start.x + s.end.x), 0.5 * (s.start.y + s.end.y), 0.0};
    };
    std::vector<Row> rows;
    std::vector<const HatchSegment*> run;
    std::vector<Interval> intervals;
    std::vector<Interval> bridged;
    for (size_t i = 0; i < hatch.size();) {
        const double reference = across(middle(hatch[i]));
        size_t j = i + 1;
        // Segments are compared with the first of the run, not with their neighbour, so small
        // differences cannot add up and pull in the next scan line. Only consecutive segments are
        // joined.
        while (j < hatch.size() &&
               std::abs(across(middle(hatch[j])) - reference) <= 0.5 * params.spacing) {
            ++j;
        }
        run.clear();
        for (size_t k = i; k < j; ++k) {
            run.push_back(&hatch[k]);
        }
        i = j;
        std::stable_sort(run.begin(), run.end(), [&](const HatchSegment* a, const HatchSegment* b) {
            return along(middle(*a)) < along(middle(*b));
        });
        intervals.clear();
        std::optional<double> y;
        for (const HatchSegment* s : run) {
            const double s1 = along(s->start);
            const double s2 = along(s->end);
            const Interval interval{std::min(s1, s2), std::max(s1, s2)};
            if (interval.high - interval.low < kShortestInterval) {
                continue;
            }
            if (!y) {
                y = across(s->start);
            }
            intervals.push_back(interval);
        }
        bridged.clear();
        for (const Interval& interval : intervals) {
            // Gaps narrower than the spot are burnt across. With a spot of 0.1, stretches 0 to 5
            // and 5.06 to 8 become 0 to 8. The max keeps the longer end when one stretch lies
            // within another.
            if (!bridged.empty() && interval.low - bridged.back().high < params.spot) {
                bridged.back().high = std::max(bridged.back().high, interval.high);
            } else {
                bridged.push_back(interval);
            }
        }
        // This has to follow the bridging, or short pieces that together form a long stretch would
        // be lost one by one.
        std::erase_if(bridged,
                      [&](const Interval& v) { return v.high - v.low < 0.5 * params.spot; });
        if (bridged.empty()) {
            continue;
        }
        std::vector<double> sweeps;
        std::vector<uint32_t> powers;
        for (size_t k = 0; k < bridged.size(); ++k) {
            if (k > 0) {
                powers.push_back(0);
            }
            sweeps.push_back(bridged[k].low);
            sweeps.push_back(bridged[k].high);
            powers.push_back(power);
        }
        // y is set here, because a non-empty bridged list means at least one interval was accepted
        // above.
        auto row = Row::create(*y, std::move(sweeps), std::move(powers));
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

// A segment with any sample in a keep-out is dropped whole, not trimmed at the border, and the
// line is broken there. If the third of four segments touches, the result is one line of two
// segments and one of a single segment. A line that touches throughout gives an empty list.
CamResult<std::vector<CuttingLine>> split_at_keep_outs(const CuttingLine& line,
                                                       const lib_polygon::PolygonSet& keep_outs) {
    std::vector<CuttingLine> out;
    std::vector<CutSegment> gathered;
    auto flush = [&]() -> CamResult<void> {
        if (gathered.empty()) {
            return {};
        }
        auto cut = CuttingLine::create(std::move(gathered));
        // Gives the moved-from vector a known empty state before more segments are gathered.
        gathered = {};
        if (!cut) {
            return std::unexpected(std::move(cut.error()));
        }
        out.push_back(std::move(*cut));
        return {};
    };
    for (const CutSegment& s : line.segments()) {
        if (!touches_keep_outs(s, keep_outs)) {
            gathered.push_back(s);
            continue;
        }
        if (auto done = flush(); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (auto done = flush(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return out;
}

// The rows do not depend on depth, so they are built once and laid out again for each pass. A pass
// count below 2 means one pass, and the limit is checked before any rows are built.
CamResult<std::vector<PassGroup>> fill_pass_groups(const LaserFillOperation& op,
                                                   const FillRowParams& params,
                                                   const lib_polygon::PolygonSet* keep_outs) {
    auto power = laser_group_power(op.power());
    if (!power) {
        return std::unexpected(std::move(power.error()));
    }
    const int32_t set_passes = op.num_passes();
    const int64_t passes = set_passes < 2 ? 1 : set_passes;
    if (passes > kMaxLaserPasses) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("numPasses of {} is more than the limit of {} passes; lower numPasses",
                        passes, kMaxLaserPasses)));
    }
    auto rows = hatch_rows(params, *power);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<PassGroup> out;
    for (int64_t i = 0; i < passes; ++i) {
        const double step = op.z_step();
        if (!std::isfinite(step)) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("zStep must be a finite number, got {}", step)));
        }
        ScanParams scan;
        scan.accel_aware = params.accel_aware;
        scan.turn_radius = params.turn_radius;
        scan.wide_turn_extension = params.wide_turn_extension;
        scan.tight_turn_radius = params.tight_turn_radius;
        scan.tight_turn_extension = params.tight_turn_extension;
        scan.direction = params.direction;
        scan.overscan = params.overscan;
        // The first pass is at 0 and each later one a step lower: a zStep of 0.2 gives 0, -0.2,
        // -0.4. Subtracting from 0.0 also avoids a depth of negative zero.
        scan.depth = 0.0 - static_cast<double>(i) * step;
        scan.scan_offset = params.scan_offset;
        scan.bidirectional = true;
        auto lines = build_row_blocks(*rows, params.spacing, scan);
        if (!lines) {
            return std::unexpected(std::move(lines.error()));
        }
        std::vector<CuttingPath> cuts;
        for (const CuttingLine& line : *lines) {
            if (keep_outs == nullptr) {
                cuts.emplace_back(line);
                continue;
            }
            auto pieces = split_at_keep_outs(line, *keep_outs);
            if (!pieces) {
                return std::unexpected(std::move(pieces.error()));
            }
            cuts.insert(cuts.end(), pieces->begin(), pieces->end());
        }
        if (cuts.empty()) {
            continue;
        }
        auto group = CuttingGroup::create(std::move(cuts));
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        // Marks the group so that the row sequence from build_row_blocks is to be kept.
        group->keep_order = true;
        // The pass number is stored with the group because passes without cuts are skipped, so a
        // position in the list need not match it.
        out.push_back({static_cast<uint32_t>(i), std::move(*group)});
    }
    return out;
}

// Makes one piece for each polygon of positive area. Holes have negative area and start no piece
// of their own; intersecting with the whole region cuts them out of the piece around them.
CamResult<std::vector<lib_polygon::PolygonSet>> region_pieces(
    const lib_polygon::PolygonSet& region, std::span<const lib_polygon::Polygon> polygons) {
    std::vector<lib_polygon::PolygonSet> out;
    for (const lib_polygon::Polygon& polygon : polygons) {
        if (!(polygon.signed_area() > 0.0)) {
            continue;
        }
        auto piece = region.intersection_checked(std::span(&polygon, 1));
        if (!piece) {
            return std::unexpected(CamError::from_polygon_error(piece.error()));
        }
        if (!piece->empty()) {
            out.push_back(std::move(*piece));
        }
    }
    return out;
}

// Joins all lists into one, in order, with every cut moved to the given depth. Lines stay lines,
// and everything else is rebuilt as a loop. The first loop that cannot be built ends the work with
// its error.
CamResult<std::vector<CuttingPath>> cuts_at_depth(std::span<const std::vector<CuttingPath>> lists,
                                                  double depth) {
    std::vector<CuttingPath> out;
    for (const std::vector<CuttingPath>& list : lists) {
        for (const CuttingPath& cut : list) {
            if (const std::optional<CuttingLine> line = cut.as_line()) {
                out.emplace_back(toolpath::plan::line_segments_at_depth(*line, depth));
                continue;
            }
            const toolpath::plan::CutRun run =
                toolpath::plan::plan_segments_at_depth(cut.segments(), depth);
            auto loop = CuttingLoop::create(std::vector<CutSegment>(run->begin(), run->end()));
            if (!loop) {
                return std::unexpected(std::move(loop.error()));
            }
            out.emplace_back(*loop);
        }
    }
    return out;
}

}  // namespace rid_uri::operation
