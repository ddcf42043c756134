/*
 * Arranges cuts so that the tool travels little between them and avoids crossing tall keep-outs.
 * When three or more cuts are all loops, a nearest-neighbour tour over their centroids is built
 * and then improved by reversing stretches. Otherwise a greedy search takes the cheapest cut from
 * a pool, moves the cursor to where that cut ends and repeats, and an open cut may be split with
 * one piece going back to the pool. Both ways price travel with the same LinkCost.
 */
#include "rid_uri/path/path_orderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/path/cut_geometry.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"

namespace rid_uri::path {
namespace {

using lib_polygon::Vec2;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingPath;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Searches start from this finite value, so a cut whose cost is infinite never wins a comparison
// against it.
constexpr double kMaxCost = std::numeric_limits<double>::max();
// The first point's squared distance is shortened by this before it is
// compared with the closest point's.
constexpr double kStartBias = 1e-6;
// A closest point this near an end of the cut is that end, mm.
constexpr double kAtCutEnd = 1e-9;
// A closest point this near an end of its segment splits there, mm.
constexpr double kAtSegmentEnd = 1e-6;
// A cut no longer than this has no middle to split at, mm.
constexpr double kShortCut = 1e-6;
// A reversal of the tour must gain more than this.
constexpr double kTourGain = 1e-9;

double squared(Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy;
}

double distance(Vec2 a, Vec2 b) {
    return std::sqrt(squared(a, b));
}

// The travel cost between two points: the XY distance plus twice the height
// of every keep-out above the stock top that the straight travel meets. The
// penalty never lowers a cost, so a distance alone that is already too high
// settles a comparison without the keep-out tests.
class LinkCost {
  public:
    // Only pointers are kept, so the obstacles must outlive this object. Those with a top at or
    // below zero add no cost and are dropped here.
    explicit LinkCost(std::span<const KeepOutObstacle> obstacles) {
        for (const KeepOutObstacle& o : obstacles) {
            if (o.z_top > 0.0) {
                tall_.push_back(&o);
            }
        }
    }

    // Each tall keep-out that is met counts once: tops of 5 and 3 on the same link add 2 * 5 + 2 *
    // 3 = 16.
    double penalty(Vec2 u, Vec2 v) const {
        double sum = 0.0;
        for (const KeepOutObstacle* o : tall_) {
            if (toolpath::plan::segment_meets_region(o->region, u, v)) {
                sum += 2.0 * o->z_top;
            }
        }
        return sum;
    }
    double operator()(Vec2 u, Vec2 v) const { return with_distance(distance(u, v), u, v); }
    // For callers that have already worked out the distance for a cheaper test.
    double with_distance(double d, Vec2 u, Vec2 v) const {
        return tall_.empty() ? d : d + penalty(u, v);
    }

  private:
    std::vector<const KeepOutObstacle*> tall_;
};

// The loop's vertex nearest to p (the first on ties); none without segments.
std::optional<Vec2> nearest_vertex(std::span<const CutSegment> segments, Vec2 p) {
    std::optional<Vec2> best;
    double best_d2 = kInf;
    for (const CutSegment& s : segments) {
        const double d2 = squared(p, s.start.xy());
        if (!best || d2 < best_d2) {
            best = s.start.xy();
            best_d2 = d2;
        }
    }
    return best;
}

// The cut is converted to path segments first, so that their length() measures the arcs as well.
double cut_length(std::span<const CutSegment> segments) {
    double length = 0.0;
    for (const PathSegment& s : cut_segments_to_path(segments)) {
        length += s.length();
    }
    return length;
}

[[nodiscard]] CamResult<CutPoint> closest_point(const CuttingPath& cut, Vec2 p) {
    auto found = closest_point_on_cut(cut, p.x, p.y);
    if (!found) {
        return found;
    }
    // Callers use the index to read the segment list directly. This check also turns away a cut
    // without segments, since no index is in range for it.
    if (found->segment_index >= cut.segments().size()) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("segment {} out of range", found->segment_index)));
    }
    return found;
}

// The cost of reaching a pool entry from the cursor; +infinity for a cut
// without segments. `bound` is the cost to beat: a cut that cannot beat it
// on distance alone answers its distance untested.
[[nodiscard]] CamResult<double> entry_cost(const CuttingPath& cut, Vec2 cursor,
                                           const LinkCost& cost, double bound) {
    const std::span<const CutSegment> segments = cut.segments();
    if (cut.is_loop()) {
        const std::optional<Vec2> v = nearest_vertex(segments, cursor);
        if (!v) {
            return kInf;
        }
        const double d = distance(cursor, *v);
        return d >= bound ? d : cost.with_distance(d, cursor, *v);
    }
    auto near = closest_point(cut, cursor);
    if (!near) {
        return std::unexpected(std::move(near.error()));
    }
    // An open cut can be entered at its nearest point or at its start. Both are priced, because
    // the straight way to the nearer one may cross a keep-out that the other avoids.
    const Vec2 c = near->point.xy();
    const double d_near = distance(cursor, c);
    double cost_start = kInf;
    if (!segments.empty()) {
        const Vec2 s = segments.front().start.xy();
        const double d_start = distance(cursor, s);
        cost_start = d_start >= bound ? d_start : cost.with_distance(d_start, cursor, s);
    }
    const double cost_near = d_near >= bound ? d_near : cost.with_distance(d_near, cursor, c);
    if (std::isnan(cost_near)) {
        return cost_start;
    }
    return std::fmin(cost_start, cost_near);
}

// The cut to make next, together with the place where the tool stands once it is done.
struct Taken {
    CuttingPath cut;
    Vec2 cursor;
    // The piece that goes back to the pool when the cut was split.
    std::optional<CuttingPath> rest;
};

[[nodiscard]] CamResult<CuttingPath> line_of(std::vector<CutSegment> segments) {
    auto line = CuttingLine::create(std::move(segments));
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    return CuttingPath(*line);
}

// An open cut taken from the pool: whole, or split at its closest point to
// the cursor with the nearer piece cut first.
[[nodiscard]] CamResult<Taken> take_open_cut(const CuttingPath& cut, Vec2 cursor,
                                             double snap_radius) {
    const std::span<const CutSegment> segments = cut.segments();
    // The start wins near ties: with the start 3 away, s2 is 8.999999, so a closest point must
    // have a squared distance below that to justify a split.
    const double s2 =
        segments.empty() ? kInf : squared(cursor, segments.front().start.xy()) - kStartBias;
    auto near = closest_point(cut, cursor);
    if (!near) {
        return std::unexpected(std::move(near.error()));
    }
    const std::size_t j = near->segment_index;
    // This read, and those of the first and last segment further down, rely on closest_point
    // having refused an empty cut or a bad index.
    const CutSegment& seg = segments[j];
    Point3D c = near->point;
    const double length = cut_length(segments);
    // The share of the cut's length that lies before the closest point. The test on the length
    // also prevents a division by zero.
    const double f = length <= kShortCut ? 0.0 : distance_along_cut(segments, j, c.x, c.y) / length;
    // An arc is kept whole because the split below builds its two halves as straight lines. The
    // other conditions keep a cut whole when a split would gain nothing in travel or would leave
    // too small a share at one end.
    const bool keep_whole = seg.is_arc() || near->distance_squared >= s2 ||
                            f >= 1.0 - kSplitFraction || f <= kSplitFraction;
    const double to_start = distance(c.xy(), seg.start.xy());
    const double to_end = distance(c.xy(), seg.end.xy());
    // Moving the point to a nearby segment end lets the split fall between two segments instead of
    // leaving a sliver. The nearer end is taken, and the start when both are equally near.
    if (std::fmin(to_start, to_end) < snap_radius) {
        c = to_start <= to_end ? seg.start : seg.end;
    }
    const Vec2 first = segments.front().start.xy();
    const Vec2 last = segments.back().end.xy();
    // Snapping may have moved the point onto an end of the cut, so this is tested after it; a
    // split there would leave one piece without any length.
    if (distance(c.xy(), first) <= kAtCutEnd || distance(c.xy(), last) <= kAtCutEnd || keep_whole) {
        return Taken{cut, last, std::nullopt};
    }

    // The head begins with all segments before j. Where segment j goes depends on the case below.
    std::vector<CutSegment> head(segments.begin(), segments.begin() + static_cast<long>(j));
    std::vector<CutSegment> tail;
    // The point is at the start of segment j, which goes wholly to the tail. For j = 0 the head
    // would be empty, so that case is not taken here.
    if (j > 0 && distance(c.xy(), seg.start.xy()) <= kAtSegmentEnd) {
        tail.assign(segments.begin() + static_cast<long>(j), segments.end());
    } else if (j + 1 < segments.size() && distance(c.xy(), seg.end.xy()) <= kAtSegmentEnd) {
        head.push_back(seg);
        tail.assign(segments.begin() + static_cast<long>(j) + 1, segments.end());
    } else {
        // The point lies inside the segment: one from x = 0 to 10 with the point at 4 becomes 0 to
        // 4 and 4 to 10, both with the same power.
        head.push_back(CutSegment::line(seg.start, c, seg.power));
        tail.push_back(CutSegment::line(c, seg.end, seg.power));
        tail.insert(tail.end(), segments.begin() + static_cast<long>(j) + 1, segments.end());
    }
    auto head_cut = line_of(std::move(head));
    if (!head_cut) {
        return std::unexpected(std::move(head_cut.error()));
    }
    auto tail_cut = line_of(std::move(tail));
    if (!tail_cut) {
        return std::unexpected(std::move(tail_cut.error()));
    }
    // Both pieces keep their direction, so their starts are compared. For a cut from x = 0 to 10
    // split at 4 and a cursor at (4, 1), the squared distances are 17 for the head and 1 for the
    // tail. The tail is cut first, the cursor ends at 10 and the head goes back to the pool.
    const bool head_first = squared(cursor, head_cut->segments().front().start.xy()) <=
                            squared(cursor, tail_cut->segments().front().start.xy());
    CuttingPath& now = head_first ? *head_cut : *tail_cut;
    CuttingPath& later = head_first ? *tail_cut : *head_cut;
    // The end must be read before the piece is moved into the result.
    const Vec2 end = now.segments().back().end.xy();
    return Taken{std::move(now), end, std::move(later)};
}

// The mean of the segment starts, not the centre of the enclosed area. Without segments the
// division is 0 / 0, and the NaN check turns that into no centroid.
std::optional<Vec2> centroid(std::span<const CutSegment> segments) {
    double sx = 0.0;
    double sy = 0.0;
    for (const CutSegment& s : segments) {
        sx += s.start.x;
        sy += s.start.y;
    }
    const auto n = static_cast<double>(segments.size());
    const Vec2 c{sx / n, sy / n};
    if (std::isnan(c.x) || std::isnan(c.y)) {
        return std::nullopt;
    }
    return c;
}

}  // namespace

// The answer is a squared distance: from (0, 0) to a start at (3, 4) it is 25. A cut without
// segments gives infinity, so it ranks last.
double distance_to_start(const CuttingPath& path, double x, double y) {
    const std::span<const CutSegment> segments = path.segments();
    if (segments.empty()) {
        return kInf;
    }
    return squared({x, y}, segments.front().start.xy());
}

// Each cut is represented by its centroid alone, and the cuts themselves are neither split nor
// reversed. One without a centroid gets no place in the tour or in the result.
std::vector<CuttingPath> optimize_path_order(std::span<const CuttingPath> paths, Vec2 from,
                                             std::span<const KeepOutObstacle> obstacles) {
    const LinkCost cost(obstacles);
    const std::size_t n = paths.size();
    std::vector<Vec2> centres(n);
    std::vector<bool> reachable(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (const std::optional<Vec2> c = centroid(paths[i].segments())) {
            centres[i] = *c;
            reachable[i] = true;
        }
    }

    // Nearest-neighbour tour from `from`.
    std::vector<std::size_t> tour;
    tour.reserve(n);
    std::vector<bool> visited(n, false);
    Vec2 at = from;
    while (tour.size() < n) {
        double best = kMaxCost;
        std::size_t pick = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (visited[i] || !reachable[i]) {
                continue;
            }
            const double d = distance(at, centres[i]);
            // The plain distance is a lower bound on the cost, so this spares the keep-out tests
            // for hopeless candidates. Written as a negation, it skips a NaN distance too.
            if (!(d < best)) {
                continue;
            }
            const double c = cost.with_distance(d, at, centres[i]);
            if (c < best) {
                best = c;
                pick = i;
            }
        }
        // Nothing left can be picked. Without this exit the loop would run forever, since the tour
        // can no longer reach n entries.
        if (pick == n) {
            break;
        }
        visited[pick] = true;
        tour.push_back(pick);
        at = centres[pick];
    }

    // Reversals of stretches of the open tour. edge[k] is the cost of the
    // tour's k-th link: from `from` to the first centre, then between
    // consecutive centres (the cost is the same both ways).
    const std::size_t m = tour.size();
    const auto point = [&](std::size_t position) { return centres[tour[position]]; };
    std::vector<double> edge(m);
    for (std::size_t k = 0; k < m; ++k) {
        edge[k] = cost(k == 0 ? from : point(k - 1), point(k));
    }
    bool improved = true;
    // Passes repeat because one reversal can open the way for another. They end after a pass
    // without a gain or at the pass limit.
    for (int pass = 0; improved && pass < kMaxTourPasses; ++pass) {
        improved = false;
        for (std::size_t i = 0; i + 1 < m; ++i) {
            for (std::size_t j = i + 1; j < m; ++j) {
                const Vec2 prev = i == 0 ? from : point(i - 1);
                const Vec2 a = point(i);
                const Vec2 b = point(j);
                const bool inner = j + 1 < m;
                // Reversing positions i to j changes only the link into i and the link out of j;
                // if j is last, there is no link out. From 0 with centres at 3 and then 1, the old
                // first link costs 3 and the new one 1, so the order becomes 1, 3 and the total
                // falls from 5 to 3.
                const double before = inner ? edge[i] + edge[j + 1] : edge[i];
                const double limit = before - kTourGain;
                const double d_prev_b = distance(prev, b);
                const double d_a_n = inner ? distance(a, point(j + 1)) : 0.0;
                // Distances alone are tried first, since penalties can only raise the new cost.
                if (!((inner ? d_prev_b + d_a_n : d_prev_b) < limit)) {
                    continue;
                }
                const double c_prev_b = cost.with_distance(d_prev_b, prev, b);
                const double c_a_n = inner ? cost.with_distance(d_a_n, a, point(j + 1)) : 0.0;
                if (!((inner ? c_prev_b + c_a_n : c_prev_b) < limit)) {
                    continue;
                }
                std::reverse(tour.begin() + static_cast<long>(i),
                             tour.begin() + static_cast<long>(j) + 1);
                // Link k joins positions k - 1 and k, so the inner links start one place later
                // than the centres. For i = 1 and j = 3, positions 1 to 3 are reversed but only
                // links 2 and 3 swap, while links 1 and 4 get new costs. Leaving this out would
                // make later comparisons use stale values.
                std::reverse(edge.begin() + static_cast<long>(i) + 1,
                             edge.begin() + static_cast<long>(j) + 1);
                edge[i] = c_prev_b;
                if (inner) {
                    edge[j + 1] = c_a_n;
                }
                improved = true;
            }
        }
    }

    std::vector<CuttingPath> out;
    out.reserve(m);
    for (const std::size_t index : tour) {
        out.push_back(paths[index]);
    }
    return out;
}

// Fewer than two cuts come back untouched, so a lone open cut is not split.
CamResult<std::vector<CuttingPath>> order_paths(std::span<const CuttingPath> paths, Vec2 from,
                                                std::span<const KeepOutObstacle> obstacles,
                                                double snap_radius) {
    if (paths.size() < 2) {
        return std::vector<CuttingPath>(paths.begin(), paths.end());
    }
    // Loops are not split, so their whole order can be planned at once. Two loops, or any mix with
    // open cuts, take the greedy way below.
    if (paths.size() >= 3 &&
        std::all_of(paths.begin(), paths.end(), [](const CuttingPath& p) { return p.is_loop(); })) {
        return optimize_path_order(paths, from, obstacles);
    }

    const LinkCost cost(obstacles);
    std::vector<CuttingPath> pool(paths.begin(), paths.end());
    std::vector<CuttingPath> out;
    out.reserve(paths.size());
    Vec2 cursor = from;
    while (!pool.empty()) {
        double best = kMaxCost;
        std::size_t pick = 0;
        bool found = false;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            // The best cost so far serves as the bound, so later entries can be rejected on
            // distance alone.
            auto c = entry_cost(pool[i], cursor, cost, best);
            if (!c) {
                return std::unexpected(std::move(c.error()));
            }
            if (*c < best) {
                best = *c;
                pick = i;
                found = true;
            }
        }
        // No entry had a finite cost below the starting value. Taking the first one still shrinks
        // the pool, so the loop comes to an end.
        if (!found) {
            pick = 0;
        }
        // The cut is moved out before the erase, which shifts the later entries down and would
        // overwrite it.
        CuttingPath cut = std::move(pool[pick]);
        pool.erase(pool.begin() + static_cast<long>(pick));
        if (cut.is_loop()) {
            const std::optional<Vec2> v = nearest_vertex(cut.segments(), cursor);
            if (v) {
                // A closed cut ends where it begins, so the next search starts from the vertex at
                // which it is entered.
                cursor = *v;
            }
            out.push_back(std::move(cut));
            continue;
        }
        auto taken = take_open_cut(cut, cursor, snap_radius);
        if (!taken) {
            return std::unexpected(std::move(taken.error()));
        }
        out.push_back(std::move(taken->cut));
        cursor = taken->cursor;
        if (taken->rest) {
            // The rest competes again as a cut of its own and may be split once more, so the
            // result can hold more cuts than were passed in.
            pool.push_back(std::move(*taken->rest));
        }
    }
    return out;
}

}  // namespace rid_uri::path
