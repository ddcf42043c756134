/*
 * Joins a chain of nested rings, ordered from the inside out, into as few separate cuts as it can.
 * Inner rings that the tool clears anyway are dropped first. Then a single continuous line is
 * sought that goes round one ring, crosses to the next and ends with a full round of the
 * outermost, using an S-curve where a straight stretch allows it and a spiral otherwise. Rings
 * inside the start of that line are cut as separate loops before it. Positions on a ring are
 * passed along as distances from its first vertex.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/cancellation.hpp"
#include "rid_uri/operation/pocket/clearing/spiral_crossing.hpp"
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_ramp.hpp"
#include "rid_uri/path/region.hpp"
#include "ring_geometry.hpp"

namespace rid_uri::operation::pocket::clearing {

namespace {

using path::BasePath;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

constexpr double kZeroLength = 1e-9;
// Below this gap the direction across to the next ring is too poorly defined to build a curve on.
constexpr double kMinGap = 0.001;
constexpr double kLandingTolerance = 0.001;
// The window is the stretch of straight segment that an S-curve uses up. With a gap of 2 it needs
// at least 8 of straight and takes at most 20, which keeps the curve shallow without spending a
// long side on it.
constexpr double kMinWindowGaps = 4.0;
constexpr double kMaxWindowGaps = 10.0;

// One straight segment of a ring.
struct StraightRow {
    // Distance along the ring at which the segment begins. The direction in dx and dy has unit
    // length, or is zero for a segment too short to have one.
    double start = 0.0;
    double length = 0.0;
    double dx = 0.0;
    double dy = 0.0;
};

// Arcs have no row, but their length still counts, so row starts remain true distances along the
// ring.
struct RingTable {
    std::vector<StraightRow> rows;
    double length = 0.0;
};

RingTable straight_rows(const BasePath& ring) {
    RingTable table;
    for (const path::PathSegment& segment : ring.segment_span()) {
        const double length = segment.length();
        if (!segment.is_arc()) {
            StraightRow row{table.length, length, 0.0, 0.0};
            if (length >= kZeroLength) {
                row.dx = (segment.end.x - segment.start.x) / length;
                row.dy = (segment.end.y - segment.start.y) / length;
            }
            table.rows.push_back(row);
        }
        table.length += length;
    }
    return table;
}

void append(std::vector<CutSegment>& out, std::vector<CutSegment> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

// The segments hold the round of ring k followed by the curve off it; next_entry is where the
// curve lands, measured along ring k + 1.
struct Crossing {
    std::vector<CutSegment> segments;
    double next_entry = 0.0;
};

// The S-curve crossing from ring k to ring k + 1, or none.
[[nodiscard]] CamResult<std::optional<Crossing>> s_curve_crossing(const BasePath& ring,
                                                                  const BasePath& next, bool first,
                                                                  double entry) {
    const RingTable table = straight_rows(ring);
    const double length = table.length;

    const StraightRow* longest = nullptr;
    for (const StraightRow& row : table.rows) {
        // Among equally long rows the last one wins.
        if (longest == nullptr || row.length >= longest->length) {
            longest = &row;
        }
    }
    double entry_at = entry;
    if (first) {
        if (longest == nullptr) {
            return std::optional<Crossing>{};
        }
        // The first ring has no entry yet, so the gap is measured from the middle of its longest
        // straight. That is also the middle of the window chosen below.
        entry_at = longest->start + longest->length / 2.0;
    }
    auto p = ring_point_at(ring, entry_at);
    if (!p) {
        return std::unexpected(std::move(p.error()));
    }
    auto q = ring_closest_point(next, *p);
    if (!q) {
        return std::unexpected(std::move(q.error()));
    }
    const double gap = distance_3d(*p, q->point);
    // Written as a negation so that a NaN gap also ends in no crossing.
    if (!(gap > kMinGap)) {
        return std::optional<Crossing>{};
    }

    const StraightRow* chosen = nullptr;
    double window = 0.0;
    double window_start = 0.0;
    double span_from = 0.0;
    double span_length = 0.0;
    if (first) {
        chosen = longest;
        window = std::min(chosen->length, kMaxWindowGaps * gap);
        if (window < kMinWindowGaps * gap) {
            return std::optional<Crossing>{};
        }
        window_start = chosen->start + (chosen->length - window) / 2.0;
        span_from = window_start;
        // One full round that starts and ends at the window's start, where the curve then takes
        // over.
        span_length = length;
    } else {
        double best_ahead = 0.0;
        double best_start = 0.0;
        double best_room = 0.0;
        for (const StraightRow& row : table.rows) {
            double ahead = 0.0;
            double s0 = row.start;
            // When the entry lies inside a row, only the part still ahead of it can hold the
            // window.
            if (row.start <= entry && entry <= row.start + row.length) {
                s0 = entry;
            } else {
                // Distance to travel forward from the entry to the row, wrapping past the ring's
                // end. On a ring of length 100 with entry 90, a row starting at 10 gives -80, then
                // 20 after the correction.
                ahead = std::fmod(row.start - entry, length);
                if (ahead < 0.0) {
                    ahead += std::fabs(length);
                }
            }
            const double room = row.start + row.length - s0;
            if (!(room >= kMinWindowGaps * gap)) {
                continue;
            }
            // Takes the nearest usable row ahead, since everything beyond the full round is cut
            // twice.
            if (chosen == nullptr || ahead < best_ahead) {
                chosen = &row;
                best_ahead = ahead;
                best_start = s0;
                best_room = room;
            }
        }
        if (chosen == nullptr) {
            return std::optional<Crossing>{};
        }
        window = std::min(best_room, kMaxWindowGaps * gap);
        window_start = best_start;
        span_from = entry;
        // A full round from the entry plus the way on to the window. In the example of length 100,
        // the span is 120 and ends at 210, which wraps to 10, the row's start.
        span_length = length + best_ahead;
    }

    auto a = ring_point_at(ring, window_start + window / 2.0);
    if (!a) {
        return std::unexpected(std::move(a.error()));
    }
    auto b = ring_closest_point(next, *a);
    if (!b) {
        return std::unexpected(std::move(b.error()));
    }
    const double nx = (b->point.x - a->x) / gap;
    const double ny = (b->point.y - a->y) / gap;
    const double c = distance_3d(*a, b->point);
    const SCurve curve = s_curve_geometry(*a, window, c, chosen->dx, chosen->dy, nx, ny);

    auto landing = ring_closest_point(next, curve.p1);
    if (!landing) {
        return std::unexpected(std::move(landing.error()));
    }
    // The curve's end is computed from the gap and direction alone, while the next ring may bend
    // away within the window. An end that misses that ring would leave a jump in the cut, so the
    // crossing is refused.
    if (distance_3d(landing->point, curve.p1) > kLandingTolerance) {
        return std::optional<Crossing>{};
    }
    auto span = ring_span_segments(ring, span_from, span_length);
    if (!span) {
        return std::unexpected(std::move(span.error()));
    }
    Crossing crossing{std::move(*span), landing->distance};
    append(crossing.segments, s_curve_segments(curve));
    return std::optional<Crossing>{std::move(crossing)};
}

// One continuous cut from kept ring `h` outwards, or none when a crossing
// fails.
[[nodiscard]] CamResult<std::optional<std::vector<CutSegment>>> try_run(
    const std::vector<BasePath>& kept, std::size_t h) {
    std::vector<CutSegment> run;
    double entry = 0.0;
    std::size_t k = h;
    while (k + 1 < kept.size()) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        const bool first = k == h;
        // An S-curve is preferred. Its segments already include the round of ring k, so nothing
        // else is added for that ring.
        auto s_curve = s_curve_crossing(kept[k], kept[k + 1], first, entry);
        if (!s_curve) {
            return std::unexpected(std::move(s_curve.error()));
        }
        if (*s_curve) {
            append(run, std::move((*s_curve)->segments));
            entry = (*s_curve)->next_entry;
            ++k;
            continue;
        }
        auto spiral = ring_spiral_crossing(kept[k], kept[k + 1], first ? 0.0 : entry);
        if (!spiral) {
            return std::unexpected(std::move(spiral.error()));
        }
        // Neither crossing fits. The run is abandoned as a whole and the caller tries again from a
        // ring further out.
        if (!*spiral) {
            return std::optional<std::vector<CutSegment>>{};
        }
        // The run's first ring gets a full round of its own before the spiral leaves it. Later
        // rings go into the spiral directly from their entry.
        if (first) {
            auto round = ring_span_segments(kept[k], 0.0, kept[k].length());
            if (!round) {
                return std::unexpected(std::move(round.error()));
            }
            append(run, std::move(*round));
        }
        append(run, std::move((*spiral)->segments));
        entry = (*spiral)->entry_distance;
        ++k;
    }
    // The outermost ring has no crossing to include its round, so it is added here, starting where
    // the last crossing landed.
    auto last = ring_span_segments(kept[k], k == h ? 0.0 : entry, kept[k].length());
    if (!last) {
        return std::unexpected(std::move(last.error()));
    }
    append(run, std::move(*last));
    return std::optional<std::vector<CutSegment>>{std::move(run)};
}

// Cuts the first count rings as separate closed loops at depth 0: the rings inside a run, or all
// of them when no run exists.
[[nodiscard]] CamResult<std::vector<CuttingPath>> loops_of(const std::vector<BasePath>& kept,
                                                           std::size_t count) {
    std::vector<CuttingPath> cuts;
    for (std::size_t i = 0; i < count; ++i) {
        auto loop = path::cut_from_path_at_depth(kept[i], 0.0);
        if (!loop) {
            return std::unexpected(std::move(loop.error()));
        }
        cuts.push_back(std::move(*loop));
    }
    return cuts;
}

}  // namespace

// Builds two mirrored arcs that leave p0 along t, meet at m and arrive at p1 along t again, having
// moved w forwards and c sideways. It relies on t and n being perpendicular unit vectors and on c
// being above zero.
SCurve s_curve_geometry(const Point3D& a, double w, double c, double tx, double ty, double nx,
                        double ny) {
    const double half = w / 2.0;
    SCurve curve;
    curve.p0 = {a.x - half * tx, a.y - half * ty, 0.0};
    curve.m = {a.x + (c / 2.0) * nx, a.y + (c / 2.0) * ny, 0.0};
    curve.p1 = {a.x + half * tx + c * nx, a.y + half * ty + c * ny, 0.0};
    // Radius of a circle that touches the ring at p0 and passes through m. For w = 20 and c = 2 it
    // is (100 + 1) / 2 = 50.5.
    const double rho = (half * half + (c / 2.0) * (c / 2.0)) / c;
    curve.c1 = {curve.p0.x + rho * nx, curve.p0.y + rho * ny, 0.0};
    curve.c2 = {curve.p1.x - rho * nx, curve.p1.y - rho * ny, 0.0};
    // True when n points to the right of the travel direction, since the first arc's centre lies
    // on that side.
    curve.first_clockwise = ty * nx > ny * tx;
    return curve;
}

std::vector<CutSegment> s_curve_segments(const SCurve& curve) {
    return {CutSegment::arc(curve.p0, curve.m, curve.c1, curve.first_clockwise),
            CutSegment::arc(curve.m, curve.p1, curve.c2, !curve.first_clockwise)};
}

CamResult<std::vector<CutSegment>> ring_span_segments(const BasePath& ring, double from,
                                                      double length) {
    const double ring_length = ring.length();
    // Pieces span at most a quarter of the ring, because a full round in one piece would wrap to
    // equal start and end distances. A span of 120 on a ring of 100 gives 4.8, so 5 pieces of 24.
    // A zero or non-finite count falls back to one piece.
    const double wanted = std::ceil(length / (ring_length / 4.0));
    const std::size_t pieces = (wanted > 0.0 && std::isfinite(wanted))
                                   ? static_cast<std::size_t>(std::min(wanted, 1e6))
                                   : 1;
    std::vector<CutSegment> out;
    for (std::size_t i = 0; i < pieces; ++i) {
        const double n = static_cast<double>(pieces);
        const double a = wrap_distance(from + length * static_cast<double>(i) / n, ring_length);
        // The same expression gives the next piece's start, so neighbouring pieces meet at exactly
        // the same distance.
        const double b = wrap_distance(from + length * static_cast<double>(i + 1) / n, ring_length);
        auto piece = path::ramp_along_path(ring, a, b, 0.0, 0.0);
        if (!piece) {
            return std::unexpected(std::move(piece.error()));
        }
        for (const path::PathSegment& segment : *piece) {
            out.push_back(plan_segment_of(segment));
        }
    }
    return out;
}

CamResult<std::vector<CuttingPath>> link_ring_chain(std::span<const RingEntry> entries,
                                                    std::span<const std::size_t> chain,
                                                    double tool_radius,
                                                    const lib_polygon::OffsetOptions& options) {
    std::vector<const RingEntry*> rings;
    for (const std::size_t index : chain) {
        // Indices outside the entries are skipped, not reported.
        if (index < entries.size()) {
            rings.push_back(&entries[index]);
        }
    }
    if (rings.empty()) {
        return std::vector<CuttingPath>{};
    }

    // Inner rings whose whole area the tool sweeps while following a ring
    // further out are dropped.
    bool outer_clockwise = false;
    for (const RingEntry& entry : entries) {
        if (entry.level == 0) {
            outer_clockwise = entry.clockwise;
            break;
        }
    }
    std::size_t keep_from = 0;
    // Dropping applies only if the innermost ring has no children and turns the same way as the
    // outer boundary.
    if (rings.front()->child_count == 0 && rings.front()->clockwise == outer_clockwise) {
        std::optional<std::size_t> passing;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            const lib_polygon::PolygonSet enclosed(path::path_to_oriented_polygons(rings[i]->path));
            // An inset by the tool radius that leaves nothing means the tool, following this ring,
            // reaches everything inside it.
            auto shrunk = lib_polygon::polygon_offset(enclosed, -tool_radius, options);
            if (!shrunk) {
                return std::unexpected(CamError::from_polygon_error(shrunk.error()));
            }
            if (!shrunk->empty()) {
                passing = i;
                break;
            }
        }
        // Keeps the last ring whose inside is fully swept and all rings beyond it. For half-widths
        // 1, 2.5, 4 and 5.5 with tool radius 3, the first to survive the inset is index 2, so
        // index 1 is kept and index 0 dropped. If none survives, the outermost ring alone is
        // enough.
        keep_from = passing ? (*passing == 0 ? 0 : *passing - 1) : rings.size() - 1;
    }
    std::vector<BasePath> kept;
    for (std::size_t i = keep_from; i < rings.size(); ++i) {
        const BasePath& ring = rings[i]->path;
        kept.push_back(ring.with_segments(
            path::SegmentList(ring.segment_span().begin(), ring.segment_span().end())));
    }

    // Finds the innermost ring from which all later crossings succeed. With five rings and no
    // crossing from 1 to 2, starts 0 and 1 fail and start 2 works: rings 0 and 1 become loops, and
    // 2 to 4 one line.
    for (std::size_t h = 0; h + 1 < kept.size(); ++h) {
        auto run = try_run(kept, h);
        if (!run) {
            return std::unexpected(std::move(run.error()));
        }
        if (!*run) {
            continue;
        }
        auto cuts = loops_of(kept, h);
        if (!cuts) {
            return std::unexpected(std::move(cuts.error()));
        }
        auto line = CuttingLine::create(std::move(**run));
        if (!line) {
            return std::unexpected(std::move(line.error()));
        }
        // The line goes after the loops so that cutting still proceeds from the inside out.
        cuts->push_back(CuttingPath(*line));
        return std::move(*cuts);
    }
    // Reached when a single ring is kept or no pair at the outer end can be joined.
    return loops_of(kept, kept.size());
}

}  // namespace rid_uri::operation::pocket::clearing
