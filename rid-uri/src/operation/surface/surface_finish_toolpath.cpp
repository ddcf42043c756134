#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/cancellation.hpp"
#include "rid_uri/operation/surface/level_region.hpp"
#include "rid_uri/operation/surface/surface_levels.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinToolRadius = 0.01;
// The largest disc index n of a drop cutter.
constexpr int64_t kMaxDiscIndex = 2147483647;
// The least slope a waterline offset divides by (degrees).
constexpr double kMinWallSlope = 1.0;
constexpr double kDegrees = 180.0 / std::numbers::pi;
// Halvings of the offset that find where the cutter first rests at a
// waterline's level (of R / sin θ at most: within 1.1 µm for a 6 mm cutter on
// walls of 45° or steeper, the error always outward, off the wall), and how
// far above the level that rest may be (mm).
constexpr int kRestHalvings = 12;
// The brackets tried round the vertex before's rest, narrowest first, by
// the halvings that take each to the width of the whole reach's
// kRestHalvings: a bracket h halvings wide spans 2^h of those widths (the
// widest 2 / 64 of the reach).
constexpr std::array<int, 6> kRestBracketHalvings{0, 1, 2, 3, 5, kRestHalvings - 5};
constexpr double kRestTolerance = 1e-4;
// How far off the wall a waterline is kept (mm): what the planner's arc
// fitting may move a cut at the default tolerance, three times over, for
// the feeds between vertices, which pass nearer the wall than the
// vertices do, most near a wall's foot.
constexpr double kWallFitMargin = 0.03;
// How far the straight feed between two samples may pass under where the
// cutter rests halfway between them before it is split there (mm): on a
// curve the cutter follows, the feed's chord cuts under the curve by its
// sag, most where the raster climbs steeply.
constexpr double kChordTolerance = 0.002;
// Halvings of one sample step at most: down to a 256th of it.
constexpr int kMaxChordHalvings = 8;
// How far apart a steep feed is probed where the cutter's resting height
// changes steeply (mm, along it), and in how many points at most. Where the
// cutter drops off an edge its resting height falls in a cliff that a probe
// halfway does not see; but how deep the cutter stands in the model changes
// no faster than the cutter moves, so probes this close bound it between
// them.
constexpr double kSteepProbeSpacing = 0.01;
constexpr double kMaxSteepProbes = 1024.0;
// How far apart a steep feed is probed first (mm, along it). Where the
// resting height bends between these probes, or falls in a cliff where the
// cutter drops off an edge, it is probed down to kSteepProbeSpacing apart
// (steep_probes).
constexpr double kSteepCoarseSpacing = 0.05;
// How far apart a waterline's feed between two of its vertices is probed
// (mm), and in how many points at most.
constexpr double kWaterlineProbeSpacing = 0.1;
constexpr double kMaxWaterlineProbes = 256.0;
// How far below a height a query told to look only above it looks, per
// unit of the numbers' size: far more than the rounding of the sums that
// move the cutter's heights by the model's Z shift, far less than any
// tolerance its answer is held against.
constexpr double kFloorMargin = 1e-9;
// How far short of the bounds' far side the last row or sample may stop
// without another on that side (mm).
constexpr double kEdgeSlack = 1e-9;
// How far above the model's lowest point (and below its top) an end depth
// must lie to end the waterlines there (mm).
constexpr double kEndLevelSlack = 1e-6;

// A little below `z`, the Z shift `z_offset` taken off: a query that looks
// only above it answers every height that compares above z in full.
double floor_below(double z, double z_offset) {
    return (z - z_offset) - kFloorMargin * (1.0 + std::fabs(z) + std::fabs(z_offset));
}

// A little above `z`, the Z shift taken off: a height above it compares
// above z once shifted back.
double sure_above(double z, double z_offset) {
    return (z - z_offset) + kFloorMargin * (1.0 + std::fabs(z) + std::fabs(z_offset));
}

// Ends a run of vertices: two or more become an open cut appended to
// `lines`; a lone vertex is dropped.
[[nodiscard]] CamResult<void> end_run(std::vector<Point3D>& run, std::vector<CuttingLine>& lines) {
    if (run.size() >= 2) {
        auto segments = CuttingLine::from_vertices(run, std::nullopt, std::nullopt);
        if (!segments) {
            return std::unexpected(std::move(segments.error()));
        }
        auto line = CuttingLine::create(std::move(*segments));
        if (!line) {
            return std::unexpected(std::move(line.error()));
        }
        lines.push_back(std::move(*line));
    }
    run.clear();
    return {};
}

// Appends the points among `probes` (where the cutter rests, in order from
// a to b) that the feed from a to b must pass through so that none of them
// stands more than kChordTolerance above it: the highest over the straight
// feed first, then each side of it in turn (a probe at -inf, which
// rests below every height asked, is never kept). The cutter is asked
// nothing more.
void keep_above_probes(const Point3D& a, const Point3D& b, std::span<const Point3D> probes,
                       std::vector<Point3D>& out) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double worst = kChordTolerance;
    size_t at = probes.size();
    for (size_t k = 0; k < probes.size(); ++k) {
        const Point3D& p = probes[k];
        const double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.5;
        const double above = p.z - (a.z + (b.z - a.z) * t);
        if (above > worst) {
            worst = above;
            at = k;
        }
    }
    if (at == probes.size()) {
        return;
    }
    keep_above_probes(a, probes[at], probes.first(at), out);
    out.push_back(probes[at]);
    keep_above_probes(probes[at], b, probes.subspan(at + 1), out);
}

// Where the cutter rests at `count` - 1 points evenly between a and b.
template <typename Rest>
std::vector<Point3D> probes_between(const Point3D& a, const Point3D& b, double count,
                                    const Rest& rest) {
    const int n = static_cast<int>(count);
    std::vector<Point3D> probes;
    probes.reserve(static_cast<size_t>(std::max(n - 1, 0)));
    for (int k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / count;
        const double x = a.x + (b.x - a.x) * t;
        const double y = a.y + (b.y - a.y) * t;
        const double z = rest(x, y);
        if (!std::isnan(z)) {
            probes.push_back({x, y, z});
        }
    }
    return probes;
}

// Appends to `probes` where the cutter rests between a and b (a and b
// already probed, neither appended), in order: halfway, and so on into each
// half while the middle stands off the chord by more than kChordTolerance,
// down to kSteepProbeSpacing, as long as `budget` lasts.
template <typename Rest>
void refine_steep(const Rest& rest, const Point3D& a, const Point3D& b, int& budget,
                  std::vector<Point3D>& probes) {
    const double across = std::hypot(b.x - a.x, b.y - a.y);
    const double rise = std::fabs(b.z - a.z);
    if (!(std::hypot(across, rise) > kSteepProbeSpacing) || budget <= 0) {
        return;
    }
    const double x = (a.x + b.x) / 2.0;
    const double y = (a.y + b.y) / 2.0;
    const double z = rest(x, y);
    --budget;
    if (std::isnan(z)) {
        return;
    }
    const Point3D mid{x, y, z};
    const bool smooth = std::fabs(z - (a.z + b.z) / 2.0) <= kChordTolerance;
    if (!smooth) {
        refine_steep(rest, a, mid, budget, probes);
    }
    probes.push_back(mid);
    if (!smooth) {
        refine_steep(rest, mid, b, budget, probes);
    }
}

// Where the cutter rests along a steep feed from a to b, neither end
// included: kSteepCoarseSpacing apart, and down to kSteepProbeSpacing
// apart (refine_steep) between two of them unless the resting height goes
// on straight through both (its slope on either side differs by less than
// kChordTolerance over a probe's spacing): the resting height bends no
// sooner than the cutter is wide, so a bend or a cliff between them would
// show in the slopes round them.
// `rest` gives where the cutter rests over (x, y).
template <typename Rest>
std::vector<Point3D> steep_probes(const Rest& rest, const Point3D& a, const Point3D& b) {
    const double length = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    const double count =
        std::fmax(2.0, std::ceil(std::fmin(length / kSteepCoarseSpacing, kMaxSteepProbes)));
    std::vector<Point3D> chain{a};
    const std::vector<Point3D> coarse = probes_between(a, b, count, rest);
    chain.insert(chain.end(), coarse.begin(), coarse.end());
    chain.push_back(b);
    // Evenly spaced only when no probe fell off the mesh.
    const bool even = chain.size() == static_cast<size_t>(count) + 1;
    const auto straight_at = [&](size_t k) {
        return std::fabs(chain[k - 1].z - 2.0 * chain[k].z + chain[k + 1].z) <=
               2.0 * kChordTolerance;
    };
    int budget = static_cast<int>(kMaxSteepProbes) - static_cast<int>(coarse.size());
    std::vector<Point3D> probes;
    probes.reserve(coarse.size() * 2);
    const size_t last = chain.size() - 1;
    for (size_t k = 0; k < last; ++k) {
        const bool straight = even && last >= 2 && (k == 0 || straight_at(k)) &&
                              (k + 1 == last || straight_at(k + 1));
        if (!straight) {
            refine_steep(rest, chain[k], chain[k + 1], budget, probes);
        }
        if (k + 1 < last) {
            probes.push_back(chain[k + 1]);
        }
    }
    return probes;
}

// Appends the points between a and b (a already in `run`, b not) where the
// cutter rests higher than the feed from a to b would pass by more than
// kChordTolerance, each where its half of the feed needed it. A feed
// steeper than 45° is left to `steep` (which appends what it needs between
// its ends), a gentler one is tried halfway.
// `rest_above(x, y, z)` gives where the cutter rests over (x, y) where that
// is above z, and -inf (or NaN) where it surely rests no higher: only a
// middle above the chord by more than the tolerance is kept.
template <typename RestAbove, typename Steep>
void split_chord(const RestAbove& rest_above, const Steep& steep, const Point3D& a,
                 const Point3D& b, int depth, std::vector<Point3D>& run) {
    if (depth >= kMaxChordHalvings) {
        return;
    }
    const double across = std::hypot(b.x - a.x, b.y - a.y);
    const double rise = std::fabs(b.z - a.z);
    if (rise > across) {
        steep(a, b, run);
        return;
    }
    const double x = (a.x + b.x) / 2.0;
    const double y = (a.y + b.y) / 2.0;
    const double z = rest_above(x, y, (a.z + b.z) / 2.0 + kChordTolerance);
    if (!(z - (a.z + b.z) / 2.0 > kChordTolerance)) {
        return;
    }
    const Point3D mid{x, y, z};
    split_chord(rest_above, steep, a, mid, depth + 1, run);
    run.push_back(mid);
    split_chord(rest_above, steep, mid, b, depth + 1, run);
}

// Cutters grown by a ladder of widths: the cutter's flat end widened by m,
// the rest of its profile the same, holds the cutter moved any way across
// by up to m, so that where the grown one rests over a point the cutter
// rests no higher anywhere within m of it. One query then bounds where the
// cutter rests along a whole stretch of feed 2m long. Each grown cutter (its
// index over the whole mesh) is made when first asked: most jobs climb
// over no rim.
class GrownCutters {
  public:
    GrownCutters(std::shared_ptr<const lib_mesh::Heightfield> surface,
                 const lib_mesh::CutterShape& shape, double widest, double z_offset)
        : surface_(std::move(surface)),
          shape_(shape),
          widest_(widest),
          z_offset_(z_offset),
          cutters_(kGrownWidths),
          hints_(kGrownWidths) {}

    // At least where the cutter rests anywhere on the straight stretch from
    // a to b (plan only); NaN when nothing lies within the grown cutters'
    // reach anywhere along it, infinity when the stretch is longer than
    // the ladder bounds.
    double highest_rest(const Point3D& a, const Point3D& b) const {
        const double half = std::hypot(b.x - a.x, b.y - a.y) / 2.0;
        // Pieces no longer than twice the widest width, each bounded by the
        // narrowest grown cutter that holds it.
        const double pieces = std::ceil(std::fmin(half / widest_, kMaxGrownPieces));
        const int n = std::max(1, static_cast<int>(pieces));
        const double piece_half = half / n;
        int k = 0;
        while (k + 1 < kGrownWidths && std::ldexp(widest_, -(k + 1)) >= piece_half) {
            ++k;
        }
        if (!(std::ldexp(widest_, -k) >= piece_half)) {
            // Too long a stretch for the ladder: no bound.
            return std::numeric_limits<double>::infinity();
        }
        double highest = kNan;
        for (int i = 0; i < n; ++i) {
            const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            const double h = cutter(k).height(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                              hints_[static_cast<size_t>(k)]);
            if (!std::isnan(h)) {
                highest = std::isnan(highest) ? h + z_offset_ : std::fmax(highest, h + z_offset_);
            }
        }
        return highest;
    }

  private:
    static constexpr int kGrownWidths = 8;
    static constexpr double kMaxGrownPieces = 64.0;

    const lib_mesh::MeshDropCutter& cutter(int k) const {
        std::optional<lib_mesh::MeshDropCutter>& slot = cutters_[static_cast<size_t>(k)];
        if (!slot) {
            lib_mesh::CutterShape grown = shape_;
            grown.flat_radius += std::ldexp(widest_, -k);
            slot.emplace(surface_, grown);
        }
        return *slot;
    }

    std::shared_ptr<const lib_mesh::Heightfield> surface_;
    lib_mesh::CutterShape shape_;
    double widest_;
    double z_offset_;
    mutable std::vector<std::optional<lib_mesh::MeshDropCutter>> cutters_;
    // Where each grown cutter's query before ended: its next starts there.
    mutable std::vector<lib_mesh::MeshDropCutter::Hint> hints_;
};

// A waterline's feed steeper than 45° from a to b (a already in `run`, b
// not), both where the cutter rests or above: it climbs onto (or off) where
// the cutter was lifted over a rim, along which the cutter's rest falls in
// a cliff that probes along the feed do not bound. The feed goes straight
// up from the lower end, across at a height the grown cutters bound the
// whole stretch under, and down onto the other end: the cutter rises
// clear off a place where it rests clear, and crosses where no point of
// the stretch holds it higher. False (nothing appended) when the stretch
// is too long for the grown cutters to bound.
bool lift_across(const GrownCutters& grown, const Point3D& a, const Point3D& b,
                 std::vector<Point3D>& run) {
    const double bound = grown.highest_rest(a, b);
    if (std::isnan(bound)) {
        // Nothing within reach anywhere along it.
        return true;
    }
    if (!std::isfinite(bound)) {
        return false;
    }
    const double over = std::fmax(bound, std::fmax(a.z, b.z));
    if (over > a.z) {
        run.push_back({a.x, a.y, over});
    }
    if (over > b.z) {
        run.push_back({b.x, b.y, over});
    }
    return true;
}

// The waterline's split_chord: the points between a and b (a already
// out, b not) where the cutter rests higher than the feed from a to b would
// pass, lifted onto where it rests. Round a bend the cutter rests higher
// off the middle as well: the feed is probed all along. Each piece between
// the points kept is then split as the raster's feeds are (split_chord):
// round a corner the cutter's rest bends between two probes. A piece that
// climbs onto where the cutter was lifted (over a rim it rolls across) is
// steep: it goes up, across and down instead (lift_across).
// `hint` is where the cutter's query before ended, and becomes where its
// last one here ends.
void split_waterline_chord(const lib_mesh::MeshDropCutter& cutter,
                           lib_mesh::MeshDropCutter::Hint& hint, const GrownCutters& grown,
                           double z_offset, const Point3D& a, const Point3D& b,
                           std::vector<Point3D>& out) {
    const auto rest = [&](double x, double y) { return cutter.height(x, y, hint) + z_offset; };
    // Only a probe above the chord by more than the tolerance is kept, and
    // no point of the chord lies below its lower end: the search then
    // skips whatever cannot reach above that.
    const auto rest_above = [&](double x, double y, double z) {
        return cutter.height_above(x, y, floor_below(z, z_offset), hint) + z_offset;
    };
    const auto steep = [&](const Point3D& from, const Point3D& to, std::vector<Point3D>& run) {
        if (!lift_across(grown, from, to, run)) {
            keep_above_probes(from, to, steep_probes(rest, from, to), run);
        }
    };
    const double across = std::hypot(b.x - a.x, b.y - a.y);
    const double count =
        std::fmax(2.0, std::ceil(std::fmin(across / kWaterlineProbeSpacing, kMaxWaterlineProbes)));
    const double lowest = std::fmin(a.z, b.z) + kChordTolerance;
    std::vector<Point3D> kept;
    keep_above_probes(
        a, b,
        probes_between(a, b, count, [&](double x, double y) { return rest_above(x, y, lowest); }),
        kept);
    kept.push_back(b);
    Point3D from = a;
    for (const Point3D& to : kept) {
        split_chord(rest_above, steep, from, to, 0, out);
        if (&to != &kept.back()) {
            out.push_back(to);
        }
        from = to;
    }
}

// The positions from lo to hi `step` apart, count + 1 of them, and hi as
// well when the last of them stops short of it.
std::vector<double> stepped_to(double lo, double hi, double step, uint64_t count) {
    std::vector<double> out;
    out.reserve(count + 2);
    for (uint64_t i = 0; i <= count; ++i) {
        out.push_back(lo + static_cast<double>(i) * step);
    }
    if (out.back() < hi - kEdgeSlack) {
        out.push_back(hi);
    }
    return out;
}

[[nodiscard]] CamResult<void> push_group(std::vector<CuttingGroup>& groups, CuttingPath cut) {
    auto group = CuttingGroup::create({std::move(cut)});
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    groups.push_back(std::move(*group));
    return {};
}

// The waterline cuts of one outer outline at level z.
[[nodiscard]] CamResult<void> outline_groups(
    std::vector<CuttingGroup>& groups, const HeightSampler& height,
    const lib_mesh::MeshDropCutter& cutter, const GrownCutters& grown, double z_offset,
    const SurfaceFinishParams& params, const std::vector<lib_polygon::Vec2>& outline, double z) {
    const size_t m = outline.size();
    std::vector<double> slopes(m);
    std::vector<bool> steep(m);
    bool any_steep = false;
    bool all_steep = true;
    for (size_t i = 0; i < m; ++i) {
        slopes[i] = slope_at(height, params.sample_step, outline[i].x, outline[i].y);
        steep[i] = !std::isnan(slopes[i]) && slopes[i] >= params.steep_angle_threshold;
        any_steep = any_steep || steep[i];
        all_steep = all_steep && steep[i];
    }
    if (!any_steep) {
        return {};
    }
    // Only the steep vertices are cut: the others are not placed.
    std::vector<Point3D> offset(m);
    // Each query asks first what held the cutter up at the one before: the
    // rest searches and the feeds' probes go along the wall a little at a
    // time.
    lib_mesh::MeshDropCutter::Hint hint;
    // Where the cutter first rested at the level off the vertex before, when
    // that one was placed.
    std::optional<double> rest_before;
    // The narrowest bracket that held it: the rest moves about as far from
    // one vertex to the next along a wall, so the next is tried from there.
    size_t bracket_before = 0;
    for (size_t i = 0; i < m; ++i) {
        if (!steep[i]) {
            rest_before.reset();
            continue;
        }
        const lib_polygon::Vec2 prev = outline[(i + m - 1) % m];
        const lib_polygon::Vec2 next = outline[(i + 1) % m];
        const double dx = next.x - prev.x;
        const double dy = next.y - prev.y;
        const double length = std::hypot(dx, dy);
        // Outward of a counter-clockwise outline is to the right of its
        // tangent.
        const double nx = length > 1e-6 ? dy / length : 0.0;
        const double ny = length > 1e-6 ? -dx / length : 0.0;
        // No farther out than R / sin θ from where a wall of slope θ
        // crosses the level does any cutter of radius R rest at or below
        // it; the centre goes where the cutter itself first rests at the
        // level, so that it touches the wall there instead of passing over
        // it (a ball on a 45° wall at R / sin θ stands R above it).
        const double reach =
            std::isnan(slopes[i])
                ? params.tool_radius
                : params.tool_radius / std::sin(std::max(slopes[i], kMinWallSlope) / kDegrees);
        // Where the cutter rests at d out where that is above the level by
        // more than the tolerance (all that is asked of it), else -inf or
        // NaN: the search then skips whatever cannot reach above that.
        const auto rest_at = [&](double d) {
            return cutter.height_above(outline[i].x + nx * d, outline[i].y + ny * d,
                                       floor_below(z + kRestTolerance, z_offset), hint) +
                   z_offset;
        };
        // Whether it rests above the level by more than the tolerance: the
        // search ends at the first touch that surely says so.
        const auto rests_above = [&](double d) {
            return cutter.height_above(outline[i].x + nx * d, outline[i].y + ny * d,
                                       floor_below(z + kRestTolerance, z_offset),
                                       sure_above(z + kRestTolerance, z_offset), hint) +
                       z_offset >
                   z + kRestTolerance;
        };
        // Halves [in, out] (the cutter resting above the level at `in`, not
        // at `out`) `halvings` times; the end where it does not.
        const auto settle = [&](double in, double out, int halvings) {
            for (int k = 0; k < halvings; ++k) {
                const double mid = (in + out) / 2.0;
                (rests_above(mid) ? in : out) = mid;
            }
            return out;
        };
        double distance = reach;
        std::optional<double> rest_from;
        // The wall bends little from one vertex to the next: a bracket
        // round where the cutter first rested at the vertex before, when it
        // holds the place, is halved to the same width as the whole reach.
        // The narrowest first, from the one that held the vertex before's:
        // along a straight wall the rest moves less than it is wide, and it
        // needs no halving at all.
        if (!rest_before) {
            bracket_before = 0;
        } else if (*rest_before < reach) {
            for (size_t b = bracket_before; b < kRestBracketHalvings.size(); ++b) {
                const int halvings = kRestBracketHalvings[b];
                const double half = std::ldexp(reach, halvings - kRestHalvings - 1);
                const double hi = std::fmin(*rest_before + half, reach);
                const double lo = std::fmax(*rest_before - half, 0.0);
                if (!rests_above(hi) && (lo == 0.0 || rests_above(lo))) {
                    rest_from = settle(lo, hi, halvings);
                    bracket_before = b;
                    break;
                }
            }
        }
        if (!rest_from && !rests_above(reach)) {
            rest_from = settle(0.0, reach, kRestHalvings);
            bracket_before = 0;
        }
        rest_before = rest_from;
        if (rest_from) {
            // Kept off the wall by what fitting the cut with arcs may move
            // it and a little, so that the fitted cut still does not touch
            // it.
            distance = std::fmin(*rest_from + kWallFitMargin, reach);
        }
        const double x = outline[i].x + nx * distance;
        const double y = outline[i].y + ny * distance;
        // A rest within the halvings' tolerance of the level is the level.
        const double rest = rest_at(distance);
        offset[i] = {x, y, std::isnan(rest) || !(rest > z + kRestTolerance) ? z : rest};
    }
    // Between two offset vertices the cutter may rest higher than the
    // straight feed passes (round a bend of the outline, most where the
    // wall is steep): the feed is split there as the raster's is. Only a
    // feed between two steep vertices is cut.
    std::vector<std::vector<Point3D>> between(m);
    for (size_t i = 0; i < m; ++i) {
        if (!steep[i] || !steep[(i + 1) % m]) {
            continue;
        }
        split_waterline_chord(cutter, hint, grown, z_offset, offset[i], offset[(i + 1) % m],
                              between[i]);
    }
    if (all_steep) {
        std::vector<Point3D> ring;
        for (size_t i = 0; i < m; ++i) {
            ring.push_back(offset[i]);
            ring.insert(ring.end(), between[i].begin(), between[i].end());
        }
        auto loop = CuttingLoop::from_vertices(ring, std::nullopt);
        if (!loop) {
            return std::unexpected(std::move(loop.error()));
        }
        return push_group(groups, *loop);
    }
    // Walked from the start of a steep run, so that no run is split across
    // the outline's first vertex.
    size_t start = 0;
    while (!(steep[start] && !steep[(start + m - 1) % m])) {
        ++start;
    }
    std::vector<Point3D> run;
    std::vector<CuttingLine> lines;
    for (size_t walked = 0; walked < m; ++walked) {
        const size_t i = (start + walked) % m;
        if (steep[i]) {
            run.push_back(offset[i]);
            if (walked + 1 < m && steep[(i + 1) % m]) {
                run.insert(run.end(), between[i].begin(), between[i].end());
            }
        } else if (auto ended = end_run(run, lines); !ended) {
            return ended;
        }
    }
    if (auto ended = end_run(run, lines); !ended) {
        return ended;
    }
    for (const CuttingLine& line : lines) {
        if (auto pushed = push_group(groups, line); !pushed) {
            return pushed;
        }
    }
    return {};
}

// The model's heights over the sample grid of the waterlines' slices, as
// the slice at each level samples them (surface_slice_region with
// SliceEdge::Open), sampled once for every level.
struct SliceHeights {
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> heights;
};

// Those heights; none where the slice itself refuses the grid (its
// positions or its size), which is then left to refuse it in its words.
std::optional<SliceHeights> slice_heights(const lib_mesh::Heightfield& surface, double z_offset,
                                          const SurfaceBounds& bounds, double step) {
    auto xs = stepped_positions(bounds.min.x, bounds.max.x, step);
    auto ys = stepped_positions(bounds.min.y, bounds.max.y, step);
    if (!xs || !ys || xs->size() * ys->size() > kMaxSliceSamples) {
        return std::nullopt;
    }
    SliceHeights out{std::move(*xs), std::move(*ys), {}};
    const size_t nx = out.xs.size();
    out.heights.assign(nx * out.ys.size(), kNoHeight);
    for (size_t j = 0; j < out.ys.size(); ++j) {
        for (size_t i = 0; i < nx; ++i) {
            const double v = surface.height_at(out.xs[i], out.ys[j]) + z_offset;
            out.heights[j * nx + i] = std::isnan(v) ? kNoHeight : v;
        }
    }
    return out;
}

}  // namespace

SurfaceFinishParams surface_finish_params(const SurfaceBounds& bounds, double translate_z,
                                          const tool::TipProfile& tool, double stepover,
                                          const FinishState& finish,
                                          std::optional<double> depth_of_cut) {
    SurfaceFinishParams p;
    p.bounds = bounds;
    p.top_z = bounds.max.z + translate_z;
    p.bottom_z = bounds.min.z + translate_z;
    p.sample_step = finish.sample_step;
    p.flat_radius = tool.tip_radius;
    p.taper_slope = tool.taper_slope;
    p.corner_radius = tool.ball_radius;
    p.tool_radius = std::fmax(tool.tip_radius + tool.ball_radius, kMinToolRadius);
    p.steep_angle_threshold = finish.steep_angle_threshold;
    p.scan_along_x = finish.scan_along_x;
    const double r = p.tool_radius;
    // fmax passes over a NaN sample step.
    p.row_spacing = std::fmax(stepover * 2.0 * r, finish.sample_step);
    p.level_spacing = 1.0;
    p.level_setting = "scallopHeight";
    double cusp_spacing = 0.0;
    if (finish.scallop_height > 0.0) {
        // Two passes of a round cutter w apart leave a cusp of height a.
        const double a = std::min(finish.scallop_height, 0.99 * r);
        cusp_spacing = 2.0 * std::sqrt(2.0 * r * a - a * a);
    }
    if (cusp_spacing > 1e-6) {
        p.level_spacing = cusp_spacing;
        return p;
    }
    if (depth_of_cut && *depth_of_cut > 0.0) {
        p.level_spacing = *depth_of_cut;
        p.level_setting = "depthOfCut";
    }
    // The raster's rows lie at most row_spacing / cos T apart along a slope
    // just gentler than the threshold T; the waterlines, Δz / sin θ apart on
    // a wall of θ ≥ T, are kept no farther apart than that, so that the
    // steep band is left with no more than the scallop the step-over sets.
    const double threshold = finish.steep_angle_threshold / kDegrees;
    const double matched = p.row_spacing * std::tan(threshold);
    if (finish.steep_angle_threshold < 90.0 && matched > 1e-6 && matched < p.level_spacing) {
        p.level_spacing = matched;
        p.level_setting = "stepover";
    }
    return p;
}

namespace {

// The cutter's profile as the mesh drop cutter takes it: the sides leaning
// out as far as `height` above the tip.
lib_mesh::CutterShape cutter_shape(const tool::TipProfile& tool, double height) {
    return {tool.tip_radius, tool.ball_radius, tool.taper_slope, height};
}

}  // namespace

DropCutter::DropCutter(std::shared_ptr<const lib_mesh::Heightfield> surface, double z_offset,
                       const tool::TipProfile& tool, double sample_step, double height)
    : cutter_(std::move(surface), cutter_shape(tool, height)), z_offset_(z_offset) {
    n_ = std::min(static_cast<int64_t>(lib_base::to_u64(std::ceil(cutter_.reach() / sample_step))),
                  kMaxDiscIndex);
}

double DropCutter::offsets_examined() const {
    const double side = 2.0 * static_cast<double>(n_) + 1.0;
    return side * side;
}

double DropCutter::height(double x, double y) const {
    return cutter_.height(x, y) + z_offset_;
}

double DropCutter::height(double x, double y, lib_mesh::MeshDropCutter::Hint& hint) const {
    return cutter_.height(x, y, hint) + z_offset_;
}

double DropCutter::height_above(double x, double y, double z,
                                lib_mesh::MeshDropCutter::Hint& hint) const {
    return cutter_.height_above(x, y, floor_below(z, z_offset_), hint) + z_offset_;
}

lib_mesh::CutterShape finish_cutter_shape(const SurfaceFinishParams& params) {
    return cutter_shape({params.flat_radius, params.taper_slope, params.corner_radius},
                        std::fmin(params.top_z - params.bottom_z, params.flute_length));
}

CamResult<std::vector<CuttingLine>> surface_raster_lines(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params) {
    const SurfaceBounds& b = params.bounds;
    const bool along_x = params.scan_along_x;
    const double scan_min = along_x ? b.min.x : b.min.y;
    const double scan_max = along_x ? b.max.x : b.max.y;
    const double across_min = along_x ? b.min.y : b.min.x;
    const double across_max = along_x ? b.max.y : b.max.x;
    // Negative, zero and NaN quotients give one row (one sample).
    const uint64_t rows =
        lib_base::to_u64(std::floor((across_max - across_min) / params.row_spacing));
    const uint64_t samples =
        lib_base::to_u64(std::floor((scan_max - scan_min) / params.sample_step));
    // The sides reach out as far as the relief stands, but no further than
    // the flutes do: the straight shank above them meets nothing farther out.
    const DropCutter cutter(
        surface, translate_z, {params.flat_radius, params.taper_slope, params.corner_radius},
        params.sample_step, std::fmin(params.top_z - params.bottom_z, params.flute_length));
    const double queries = (static_cast<double>(rows) + 1.0) *
                           (static_cast<double>(samples) + 1.0) * cutter.offsets_examined();
    if (queries > static_cast<double>(kMaxRasterQueries)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "A raster of {} rows of {} samples, each over {} points under the cutter, would need "
            "{} height queries, more than the limit of {}; raise sampleStep",
            lib_base::format_plain(static_cast<double>(rows) + 1.0),
            lib_base::format_plain(static_cast<double>(samples) + 1.0),
            lib_base::format_plain(cutter.offsets_examined()), lib_base::format_plain(queries),
            kMaxRasterQueries)));
    }
    const HeightSampler height = SurfaceHeightSampler(std::move(surface), translate_z);
    // The bounds' far sides get a row and a sample of their own, so that
    // the raster reaches the model's edges.
    const std::vector<double> across_at =
        stepped_to(across_min, across_max, params.row_spacing, rows);
    const std::vector<double> scan_at = stepped_to(scan_min, scan_max, params.sample_step, samples);
    const size_t last = scan_at.size() - 1;
    std::vector<CuttingLine> lines;
    std::vector<Point3D> run;
    // A point under the end depth is cut at it, over the model: the feeds
    // between raised points stay above those between the points themselves.
    const auto end_raster_run = [&]() {
        for (Point3D& p : run) {
            p.z = std::fmax(p.z, params.floor_z);
        }
        return end_run(run, lines);
    };
    // The sample before the run's last one, and whether the feed between
    // them was split.
    bool have_before = false;
    bool split_before = false;
    // Each query asks first what held the cutter up at the one before: a
    // row's samples and its feeds' probes come one beside another.
    lib_mesh::MeshDropCutter::Hint hint;
    double before_z = 0.0;
    for (size_t r = 0; r < across_at.size(); ++r) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        const double across = across_at[r];
        for (size_t s = 0; s <= last; ++s) {
            const double scan = scan_at[r % 2 == 0 ? s : last - s];
            const double x = along_x ? scan : across;
            const double y = along_x ? across : scan;
            // The slope first: it takes four queries where the cutter takes
            // its whole disc, and a steep sample is dropped either way.
            double z = kNan;
            if (is_shallow_at(height, params.sample_step, params.steep_angle_threshold, x, y)) {
                z = cutter.height(x, y, hint);
            }
            if (!std::isnan(z)) {
                const Point3D here{x, y, z};
                bool split = false;
                if (run.empty()) {
                    have_before = false;
                } else {
                    // A gentle stretch that goes on straight from the one
                    // before it (their slopes differ by less than the
                    // tolerance over a step) holds nothing higher between
                    // its samples: the cutter's resting height bends no
                    // sooner than the cutter is wide, and a bend between
                    // them would show in the slopes. Any other is tried at
                    // its middle, and a steep one all along: on a steep
                    // slope the cutter meets a ridge only over a short
                    // stretch of its path, which can lie between two
                    // samples whose heights go on straight.
                    const Point3D from = run.back();
                    const bool steep = std::fabs(z - from.z) > std::hypot(x - from.x, y - from.y);
                    const bool straight =
                        have_before && !split_before && !steep &&
                        std::fabs(before_z - 2.0 * from.z + z) <= 2.0 * kChordTolerance;
                    if (!straight) {
                        const size_t had = run.size();
                        const auto rest = [&](double x, double y) {
                            return cutter.height(x, y, hint);
                        };
                        const auto rest_above = [&](double x, double y, double z) {
                            return cutter.height_above(x, y, z, hint);
                        };
                        const auto probed = [&](const Point3D& a, const Point3D& b,
                                                std::vector<Point3D>& out) {
                            keep_above_probes(a, b, steep_probes(rest, a, b), out);
                        };
                        split_chord(rest_above, probed, from, here, 0, run);
                        split = run.size() > had;
                    }
                    have_before = true;
                    before_z = from.z;
                }
                split_before = split;
                run.push_back(here);
            } else if (auto ended = end_raster_run(); !ended) {
                return std::unexpected(std::move(ended.error()));
            }
        }
        if (auto ended = end_raster_run(); !ended) {
            return std::unexpected(std::move(ended.error()));
        }
    }
    return lines;
}

CamResult<std::vector<CuttingGroup>> surface_waterline_groups(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params) {
    // Down to the end depth where it lies above the model's lowest point,
    // the wall there getting a pass at the end depth itself.
    const bool ended_above = params.floor_z > params.bottom_z + kEndLevelSlack;
    auto levels =
        surface_levels_above(params.top_z, ended_above ? params.floor_z : params.bottom_z,
                             params.level_spacing, "Waterline passes", params.level_setting);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    if (ended_above && params.floor_z < params.top_z - kEndLevelSlack) {
        levels->push_back(params.floor_z);
    }
    const HeightSampler height = SurfaceHeightSampler(surface, translate_z);
    const lib_mesh::MeshDropCutter cutter(surface, finish_cutter_shape(params));
    // Up to twice the sample step across at one query: the vertices' spacing.
    const GrownCutters grown(surface, finish_cutter_shape(params), params.sample_step, translate_z);
    std::vector<CuttingGroup> groups;
    if (levels->empty()) {
        return groups;
    }
    const std::optional<SliceHeights> sampled =
        slice_heights(*surface, translate_z, params.bounds, params.sample_step);
    for (const double z : *levels) {
        // Outlines that reach the bounds do not close inside the sample
        // grid: the model stands there on its whole bounds, and a pass round
        // them would run along the bounds, not round a wall.
        auto region =
            sampled ? grid_level_region(sampled->xs, sampled->ys, sampled->heights, z, nullptr)
                    : surface_slice_region(*surface, translate_z, params.bounds, params.sample_step,
                                           z, SliceEdge::Open);
        if (!region) {
            return std::unexpected(std::move(region.error()));
        }
        for (const lib_polygon::Polygon& polygon : region->polygons()) {
            // Holes are pockets in the model: no waterline inside them.
            if (!(polygon.signed_area() > 0.0)) {
                continue;
            }
            auto path = path::BasePath::from_polygon(polygon, "waterline", nullptr);
            if (!path) {
                return std::unexpected(std::move(path.error()));
            }
            if (!*path || (*path)->segments()->size() < 3) {
                continue;
            }
            std::vector<lib_polygon::Vec2> outline;
            outline.reserve((*path)->segments()->size());
            for (const path::PathSegment& segment : *(*path)->segments()) {
                outline.push_back({segment.start.x, segment.start.y});
            }
            if (auto go_on = check_cancelled(); !go_on) {
                return std::unexpected(std::move(go_on.error()));
            }
            if (auto made =
                    outline_groups(groups, height, cutter, grown, translate_z, params, outline, z);
                !made) {
                return std::unexpected(std::move(made.error()));
            }
        }
    }
    return groups;
}

}  // namespace rid_uri::operation
