/*
 * Places holding tabs along a tool path and turns them into cuts that rise over them. Requested
 * tabs become distances along the path, then intervals widened for the tool, which are merged into
 * a sorted, disjoint list. The cut builders split the path at those intervals: two of them raise
 * the cut to a surface that slopes away from each tab, while the third steps straight up onto a
 * separate tab-top path. Tab distances are measured from the path's start and, on a closed path,
 * carry on round the loop, so much of the code compares a position with its copies one length
 * before and after.
 */
#include "rid_uri/operation/contour/tab_planner.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation {
namespace {

using path::PathSegment;
using toolpath::plan::SegmentArc;

// Counts beyond this enter the spacing and the ideal positions as this.
constexpr double kCountCap = 4294967295.0;

// strong_order ranks every double, NaN and signed zeros included, so the sorts and binary searches
// using this keep a valid ordering even on odd input, where a plain < would break on NaN.
bool total_less(double a, double b) {
    return std::strong_order(a, b) < 0;
}

// The negated comparison also catches NaN, for which value > 0.0 is false; infinity passes that
// comparison and needs its own test.
bool not_positive(double value) {
    return !(value > 0.0) || std::isinf(value);
}

// One wording shared by the two checks and by tab_positions, so that the same excess reads the
// same wherever it is found.
std::string too_many_tabs(uint64_t count) {
    return fmt::format(
        "Tabs would need {} tabs on one path, more than the limit of {}; lower the tab count",
        count, kMaxTabsPerPath);
}

// The tabs each path asks for; none when more than the limit (the limit is
// checked before the AUTO count doubles, so the doubling cannot wrap).
std::optional<uint64_t> tabs_per_path(const Tabs& tabs) {
    uint64_t n = 0;
    switch (tabs.mode) {
        case TabMode::Off:
            return 0;
        case TabMode::Manual:
            n = tabs.manual_positions.size();
            break;
        case TabMode::Auto:
            if (tabs.auto_count > kMaxTabsPerPath) {
                return std::nullopt;
            }
            // With split faces each face gets auto_count tabs of its own: a count of 4 gives 8
            // positions, which tab_intervals deals out by even and odd index. Manual positions are
            // not doubled.
            n = tabs.split_faces ? tabs.auto_count << 1 : tabs.auto_count;
            break;
    }
    // Tested again after the switch because a count within the limit can pass it once doubled, and
    // because the manual count has not been tested yet.
    if (n > kMaxTabsPerPath) {
        return std::nullopt;
    }
    return n;
}

// The count before any limit, for the error text alone. Its callers come here after tabs_per_path
// has returned none, which rules out the Off mode.
uint64_t requested_tabs(const Tabs& tabs) {
    if (tabs.mode == TabMode::Manual) {
        return tabs.manual_positions.size();
    }
    // Saturates rather than wrapping, for the message.
    const uint64_t n = tabs.auto_count;
    return tabs.split_faces ? (n > UINT64_MAX / 2 ? UINT64_MAX : n << 1) : n;
}

// Corners (sorted) and arc spans (in path order, unwrapped) of a path.
class CornerMap {
  public:
    // Walks the segments once, with s as the distance to the start of the current one. A closed
    // path has as many joints as segments, since the last meets the first; an open one has one
    // fewer. Positions go through fmod, so a corner at the closing joint is stored as 0 and not as
    // the path's length.
    CornerMap(std::span<const PathSegment> segments, double length, bool closed)
        : length_(length), closed_(closed) {
        const size_t m = segments.size();
        const size_t joints = closed ? m : (m == 0 ? 0 : m - 1);
        double s = 0.0;
        for (size_t i = 0; i < m; ++i) {
            const PathSegment& seg = segments[i];
            const double l = seg.length();
            if (seg.is_arc()) {
                // Added in order of rising start, which the binary search in on_arc relies on.
                // Both ends of an arc count as corners, even where it joins its neighbour
                // smoothly; this also covers every joint between a line and an arc, which the
                // branch below leaves out.
                spans_.push_back({s, s + l});
                corners_.push_back(std::fmod(s, length));
                corners_.push_back(std::fmod(s + l, length));
            } else if (i < joints && !segments[(i + 1) % m].is_arc()) {
                const PathSegment& next = segments[(i + 1) % m];
                const double ax = kCornerProbe * (seg.end.x - seg.start.x);
                const double ay = kCornerProbe * (seg.end.y - seg.start.y);
                const double bx = kCornerProbe * (next.end.x - next.start.x);
                const double by = kCornerProbe * (next.end.y - next.start.y);
                // The unsigned angle between the two directions, from 0 for straight on to pi for
                // a full reversal. Directions (1, 0) and (0, 1) give a cross product of 1 and a
                // dot product of 0, hence a quarter turn. The probe factor scales both arguments
                // alike and so drops out of the angle.
                const double turn = std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by);
                if (turn > kCornerTurnLimit) {
                    corners_.push_back(std::fmod(s + l, length));
                }
            }
            s += l;
        }
        std::ranges::sort(corners_, total_less);
    }

    // 0 on an arc (its span widened by the tolerance), else the distance to
    // the nearest corner (round the loop on a closed path), else the largest
    // double.
    double clearance(double p) const {
        if (on_arc(p)) {
            return 0.0;
        }
        if (corners_.empty()) {
            return std::numeric_limits<double>::max();
        }
        // With the corners sorted, the nearest one without wrapping is either the first at or
        // after p or the one just before it.
        const auto at = std::ranges::lower_bound(corners_, p, total_less);
        const size_t i = static_cast<size_t>(at - corners_.begin());
        double best = std::numeric_limits<double>::max();
        const auto consider = [&](size_t k) {
            // On a loop the way round may be shorter. With length 100, p at 98 and corners at 5
            // and 60, the corner at 5 is 93 away directly but 7 away across the start, so the
            // clearance is 7.
            const double d = std::abs(p - corners_[k]);
            best = std::min(best, closed_ ? std::min(d, length_ - d) : d);
        };
        if (i < corners_.size()) {
            consider(i);
        }
        if (i > 0) {
            consider(i - 1);
        }
        if (closed_) {
            // The nearest corner the other way round the loop.
            consider(0);
            consider(corners_.size() - 1);
        }
        return best;
    }

  private:
    bool on_arc(double p) const {
        // Spans follow one another along the path; only the last one starting
        // at or before p and the one before it (sharing its end) can hold p.
        const auto after = std::ranges::upper_bound(
            spans_, p, [](double a, double b) { return a < b; },
            [](const TabInterval& span) { return span.start - kTabEpsilon; });
        const size_t i = static_cast<size_t>(after - spans_.begin());
        // k stays one above the index it reads, so counting down stops at 0 without the unsigned
        // value wrapping. The second condition limits the loop to two spans.
        for (size_t k = i; k > 0 && k + 2 > i; --k) {
            const TabInterval& span = spans_[k - 1];
            if (span.start - kTabEpsilon <= p && p <= span.end + kTabEpsilon) {
                return true;
            }
        }
        return false;
    }

    double length_;
    bool closed_;
    std::vector<double> corners_;
    std::vector<TabInterval> spans_;
};

// Spreads n tabs evenly, then moves each one that sits too near a corner or on an arc to a clearer
// place close by. It yields exactly n positions, since a tab with no good place stays at its ideal
// one. They may come out of order, as a moved tab can cross the start of a loop.
std::vector<double> auto_positions(const path::Path& path, uint64_t n, double width, double length,
                                   bool closed) {
    std::vector<double> out;
    if (n == 0) {
        return out;
    }
    const path::SharedSegments segments = path.segments();
    const CornerMap corners(*segments, length, closed);
    const double spacing = length / std::min(static_cast<double>(n), kCountCap);
    // On a loop the tabs sit half a spacing in, which keeps them off the start: length 100 with 4
    // tabs gives 12.5, 37.5, 62.5 and 87.5. An open path gives 0, 25, 50 and 75.
    const double first = closed ? spacing / 2.0 : 0.0;
    const auto onto_path = [&](double p) {
        if (!closed) {
            return std::max(0.0, std::min(p, length));
        }
        // fmod keeps the sign of p, so a position before the start needs one length added: -5 on a
        // loop of 100 becomes 95.
        const double r = std::fmod(p, length);
        return r < 0.0 ? r + length : r;
    };
    const auto apart = [&](double a, double b) {
        const double d = std::abs(a - b);
        return closed ? std::min(d, length - d) : d;
    };
    out.reserve(n);
    for (uint64_t k = 0; k < n; ++k) {
        const double ideal =
            onto_path(first + std::min(static_cast<double>(k), kCountCap) * spacing);
        double best_clearance = corners.clearance(ideal);
        // Half the tab's width must fit between its middle and the nearest corner; an ideal place
        // with that much room is taken without a search.
        if (best_clearance >= width / 2.0) {
            out.push_back(ideal);
            continue;
        }
        double best = ideal;
        double best_distance = 0.0;
        // Tries evenly spaced places from kTabSearchSpan spacings before the ideal one to as far
        // after it, both ends included. All steps are tried, so the result is the clearest place
        // and not merely the first that is wide enough.
        for (int j = 0; j <= kTabSearchSteps; ++j) {
            const double c = onto_path((ideal - kTabSearchSpan * spacing) +
                                       2.0 * kTabSearchSpan * spacing * static_cast<double>(j) /
                                           static_cast<double>(kTabSearchSteps));
            const double clearance = corners.clearance(c);
            const double distance = apart(c, ideal);
            // More clearance wins; within the tolerance the place nearer the ideal one wins. As
            // best_distance starts at 0, a place merely as clear as the ideal one cannot displace
            // it, so tabs do not drift without gain.
            if (clearance > best_clearance + kTabEpsilon ||
                (std::abs(clearance - best_clearance) <= kTabEpsilon && distance < best_distance)) {
                best = c;
                best_clearance = clearance;
                best_distance = distance;
            }
        }
        // When even the clearest place is too tight, moving the tab would gain too little, so the
        // even spacing is kept.
        out.push_back(best_clearance >= width / 2.0 ? best : ideal);
    }
    return out;
}

// The distance from s to the nearest merged interval, the loop's neighbours
// one length before and after counted too; 0 on a tab.
class TabDistance {
  public:
    // Keeps a view of the intervals, not a copy: the caller's list must outlive this object and
    // must be sorted and disjoint, as merge_intervals returns it.
    TabDistance(std::span<const TabInterval> merged, double length)
        : merged_(merged), length_(length) {}

    double operator()(double s) const {
        double best = std::numeric_limits<double>::infinity();
        // Shifting s by one length finds tabs across the start. With length 100 and a tab from 2
        // to 6, s = 95 is 89 from the tab directly, but shifted to -5 it is 7 away.
        for (const double shift : {-length_, 0.0, length_}) {
            best = std::min(best, to_intervals(s - shift));
        }
        return best;
    }

  private:
    // Over sorted, disjoint intervals only the last one starting at or
    // before x and the first one after it can be nearest.
    double to_intervals(double x) const {
        const auto after = std::ranges::upper_bound(merged_, x, std::less<>{}, &TabInterval::start);
        const size_t i = static_cast<size_t>(after - merged_.begin());
        double best = std::numeric_limits<double>::infinity();
        // When i is 0, i - 1 wraps to the largest size_t, and the bound check below drops it. With
        // no intervals both are dropped and the distance stays infinite.
        for (size_t k : {i, i - 1}) {
            if (k < merged_.size()) {
                const TabInterval& t = merged_[k];
                // Inside the interval both differences are zero or less, so the result is exactly
                // 0.0; tabbed_cut compares against that value.
                best = std::min(best, std::max({0.0, t.start - x, x - t.end}));
            }
        }
        return best;
    }

    std::span<const TabInterval> merged_;
    double length_;
};

// The point at path distance s on a segment that starts at t0. At or beyond an end it returns the
// segment's own end point, so neighbouring segments share the exact same joint. The z is not
// dependable, being the segment's own at the ends and 0 in between; callers overwrite or ignore
// it.
Point3D point_along(const PathSegment& seg, double t0, double length, double s) {
    const double f = (s - t0) / length;
    // A segment of no length makes f NaN or infinite; the first test catches this before f is
    // used.
    if (!(length > 0.0) || f <= 0.0) {
        return seg.start;
    }
    if (f >= 1.0) {
        return seg.end;
    }
    if (!seg.is_arc()) {
        return {seg.start.x + f * (seg.end.x - seg.start.x),
                seg.start.y + f * (seg.end.y - seg.start.y), 0.0};
    }
    const double theta = seg.start_angle + f * seg.sweep;
    return {seg.center.x + seg.radius * std::cos(theta),
            seg.center.y + seg.radius * std::sin(theta), 0.0};
}

// The vertices of a cut along a closed path, `turns` times round from its
// start, whose own height at distance u from the very start is own(u),
// raised to the tab surface: each segment cut at the profile's corners and
// where its own height crosses the surface. Each vertex carries the arc (or
// straight edge) that leaves it and its distance within its turn; the end
// of the last turn is left to the caller.
struct ProfileRun {
    // The three lists grow together, one entry per vertex; helix_cut later adds a closing vertex
    // to this one alone.
    std::vector<Point3D> vertices;
    std::vector<std::optional<SegmentArc>> arcs;
    std::vector<double> along;
    bool any_arc = false;
};

// The given own height must be linear in distance along a segment, because crossings with the
// surface are found by linear interpolation. A constant floor and a helix both are. It takes the
// distance from the very start, whereas the surface takes the distance within one turn, as tabs
// stand in the same place on each turn.
template <typename OwnZ>
void walk_tab_profile(std::span<const PathSegment> segments, double length,
                      std::span<const TabInterval> merged, double top_z, uint64_t turns,
                      const OwnZ& own, ProfileRun& run) {
    const TabDistance distance(merged, length);
    // With no tab the surface lies below every height.
    const auto surface = [&](double s) {
        // Answering here also keeps top_z out of the arithmetic when there is no tab; helix_cut
        // lets it be non-finite in that case, which could yield NaN.
        return merged.empty() ? -std::numeric_limits<double>::infinity()
                              : top_z - kTabRampSlope * distance(s);
    };
    std::vector<double> stops;
    std::vector<double> walked;
    for (uint64_t turn = 0; turn < turns; ++turn) {
        const double base = static_cast<double>(turn) * length;
        double t0 = 0.0;
        for (const PathSegment& seg : segments) {
            const double l = seg.length();
            const double t1 = t0 + l;
            // The breakpoints lie strictly inside the segment, so after sorting t0 and t1 can go
            // on either end without upsetting the order.
            stops = tab_breakpoints(merged, length, t0, t1);
            std::ranges::sort(stops, total_less);
            stops.insert(stops.begin(), t0);
            stops.push_back(t1);
            walked.assign(1, t0);
            for (size_t i = 0; i + 1 < stops.size(); ++i) {
                const double p = stops[i];
                const double q = stops[i + 1];
                // Positive where the cut runs above the surface by itself, negative where it must
                // be raised. Between neighbouring stops the surface has no bend, so this
                // difference is linear and changes sign at most once.
                const double dp = own(base + p) - surface(p);
                const double dq = own(base + q) - surface(q);
                // With dp = -1 at 10 and dq = 3 at 14, the crossing is 10 + (-1 * 4) / (-4) = 11.
                // A difference of exactly 0 needs no extra vertex, as the stop itself is the
                // crossing.
                if (dp * dq < 0.0) {
                    // The own height meets the surface between the two stops.
                    walked.push_back(p + dp * (q - p) / (dp - dq));
                }
                walked.push_back(q);
            }
            // The last stop is the next segment's first.
            for (size_t i = 0; i + 1 < walked.size(); ++i) {
                const double s = walked[i];
                Point3D at = point_along(seg, t0, l, s);
                at.z = std::max(own(base + s), surface(s));
                run.vertices.push_back(at);
                run.along.push_back(s);
                if (seg.is_arc()) {
                    run.arcs.push_back(
                        SegmentArc{{seg.center.x, seg.center.y, own(base + s)}, seg.sweep < 0.0});
                    run.any_arc = true;
                } else {
                    run.arcs.emplace_back();
                }
            }
            t0 = t1;
        }
    }
}

}  // namespace

// Collects every problem, so that all can be shown at once; an empty list means none was found.
std::vector<std::string> tab_problems(const Tabs& tabs) {
    std::vector<std::string> out;
    if (tabs.mode == TabMode::Off) {
        return out;
    }
    if (not_positive(tabs.width)) {
        out.emplace_back("Tab width must be positive");
    }
    if (not_positive(tabs.height)) {
        out.emplace_back("Tab height must be positive");
    }
    if (tabs.mode == TabMode::Auto && tabs.auto_count == 0) {
        out.emplace_back("Auto tabs must have at least 1 tab");
    } else if (tabs.mode == TabMode::Manual && tabs.manual_positions.empty()) {
        out.emplace_back("Manual tabs must have at least one position");
    }
    // This tests whether a count is present, not whether it is zero: a count of 0 was dealt with
    // above and does not count as too many.
    if (!tabs_per_path(tabs)) {
        out.push_back(too_many_tabs(requested_tabs(tabs)));
    }
    return out;
}

// A narrower check than tab_problems: it stops at the first problem and rejects sizes that are not
// finite, while zero or negative sizes and a count of zero pass.
std::optional<std::string> tab_generation_problem(const Tabs& tabs) {
    if (tabs.mode == TabMode::Off) {
        return std::nullopt;
    }
    if (!std::isfinite(tabs.width)) {
        return "Tab width must be positive";
    }
    if (!std::isfinite(tabs.height)) {
        return "Tab height must be positive";
    }
    if (!tabs_per_path(tabs)) {
        return too_many_tabs(requested_tabs(tabs));
    }
    return std::nullopt;
}

// Distances along the path of the tab middles. length and closed must be those of this same path;
// they are passed in because the caller has them at hand. Manual points are moved to the nearest
// place on the path by x and y, and one failed lookup fails the whole call.
CamResult<std::vector<double>> tab_positions(const path::Path& path, const Tabs& tabs,
                                             double length, bool closed) {
    if (tabs.mode == TabMode::Off) {
        return std::vector<double>{};
    }
    const auto count = tabs_per_path(tabs);
    if (!count) {
        return std::unexpected(CamError::invalid_argument(too_many_tabs(requested_tabs(tabs))));
    }
    std::vector<double> positions;
    if (tabs.mode == TabMode::Auto) {
        positions = auto_positions(path, *count, tabs.width, length, closed);
    } else {
        positions.reserve(tabs.manual_positions.size());
        for (const Point3D& point : tabs.manual_positions) {
            auto at = path.closest_position(point.x, point.y);
            if (!at) {
                return std::unexpected(std::move(at.error()));
            }
            positions.push_back(at->distance);
        }
    }
    // Without split faces the order does not matter, since merge_intervals sorts the intervals
    // made from these.
    if (tabs.split_faces && positions.size() >= 2) {
        // Even and odd indices then alternate along the path.
        std::ranges::stable_sort(positions, total_less);
    }
    return positions;
}

CamResult<std::vector<TabInterval>> tab_intervals(const path::Path& path, const Tabs& tabs,
                                                  double tool_width, TabFace face) {
    if (tabs.mode == TabMode::Off) {
        return std::vector<TabInterval>{};
    }
    const double length = path.length();
    const bool closed = path.closed();
    auto positions = tab_positions(path, tabs, length, closed);
    if (!positions) {
        return std::unexpected(std::move(positions.error()));
    }
    // The path is the line of the tool's centre, and the tool reaches half its width past it at
    // each end of the tab. A tab of width 6 and a tool of width 4 give h = 5: the raised stretch
    // is 10 long and leaves 6 standing.
    const double h = 0.5 * tabs.width + 0.5 * tool_width;
    std::vector<TabInterval> out;
    out.reserve(positions->size() + 1);
    for (size_t i = 0; i < positions->size(); ++i) {
        const bool even = i % 2 == 0;
        // Own takes positions 0, 2, 4 and Other takes 1, 3, 5, so the two faces share no tab. The
        // index counts positions before any is skipped.
        if ((face == TabFace::Own && !even) || (face == TabFace::Other && even)) {
            continue;
        }
        const double p = (*positions)[i];
        const double lo = p - h;
        const double hi = p + h;
        if (!closed) {
            out.push_back({std::max(lo, 0.0), std::min(hi, length)});
        } else if (lo < 0.0 && hi <= length) {
            // A tab over the start is stored as two intervals within the path. With length 100, p
            // = 2 and h = 5 the range -3 to 7 becomes 0 to 7 and 97 to 100. The next branch does
            // the same for a tab running past the end.
            out.push_back({0.0, hi});
            out.push_back({lo + length, length});
        } else if (lo >= 0.0 && hi > length) {
            out.push_back({0.0, hi - length});
            out.push_back({lo, length});
        } else {
            // Also reached by a tab that overruns both ends; it covers the whole loop and is left
            // as it is.
            out.push_back({lo, hi});
        }
    }
    return merge_intervals(std::move(out));
}

// Returns intervals sorted by start with a true gap between neighbours; TabDistance,
// tab_breakpoints and the on_tab test all count on this. It does not join across the path's start,
// so 0 to 7 and 97 to 100 remain two.
std::vector<TabInterval> merge_intervals(std::vector<TabInterval> intervals) {
    if (intervals.size() <= 1) {
        return intervals;
    }
    std::ranges::stable_sort(intervals, total_less, &TabInterval::start);
    std::vector<TabInterval> out;
    TabInterval current = intervals.front();
    for (size_t i = 1; i < intervals.size(); ++i) {
        const TabInterval& next = intervals[i];
        // Touching intervals are joined too. The larger end is kept because the next interval may
        // lie wholly inside the current one: 0 to 9 and 2 to 5 give 0 to 9.
        if (next.start <= current.end) {
            current.end = std::max(current.end, next.end);
        } else {
            out.push_back(current);
            current = next;
        }
    }
    out.push_back(current);
    return out;
}

// Distances between t0 and t1 where the tab surface bends: at each tab's start and end, and midway
// between two tabs, where the nearest tab changes. The result is not sorted and leaves out points
// within the tolerance of t0 or t1, which would make pieces of almost no length.
std::vector<double> tab_breakpoints(std::span<const TabInterval> merged, double length, double t0,
                                    double t1) {
    std::vector<double> out;
    const auto keep = [&](double v) {
        for (const double c : {v - length, v, v + length}) {
            if (t0 + kTabEpsilon < c && c < t1 - kTabEpsilon) {
                out.push_back(c);
            }
        }
    };
    for (size_t i = 0; i < merged.size(); ++i) {
        // The gap after the last tab runs over the start to the first one. With length 100 and a
        // single tab from 70 to 80 the middle is (80 + 170) / 2 = 125, which keep brings back to
        // 25.
        const double next_start =
            i + 1 < merged.size() ? merged[i + 1].start : merged.front().start + length;
        keep(merged[i].start);
        keep(merged[i].end);
        keep((merged[i].end + next_start) / 2.0);
    }
    return out;
}

// One closed pass at floor_z that ramps up to top_z over the tabs. The surface can raise the cut
// but not lower it, so a top_z below the floor leaves the cut flat. power_over_tabs, when given,
// is set on the pieces that lie on a tab and not on the ramps.
CamResult<toolpath::plan::CuttingPath> tabbed_cut(const path::Path& path, double floor_z,
                                                  double top_z,
                                                  std::span<const TabInterval> intervals,
                                                  std::optional<uint32_t> power_over_tabs) {
    if (intervals.empty()) {
        return path::cut_from_path_at_depth(path, floor_z);
    }
    if (!path.closed()) {
        return std::unexpected(CamError::invalid_argument(
            "Tabs need a closed path: the cut would close across the part"));
    }
    if (!std::isfinite(floor_z) || !std::isfinite(top_z)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Tabbed cut needs finite heights, got floor {} and tab top {}", floor_z, top_z)));
    }
    const double length = path.length();
    const std::vector<TabInterval> merged =
        merge_intervals(std::vector<TabInterval>(intervals.begin(), intervals.end()));
    const path::SharedSegments segments = path.segments();
    ProfileRun run;
    // One turn at a constant height. No closing vertex is added, since a loop returns to its first
    // vertex by itself.
    walk_tab_profile(
        *segments, length, merged, top_z, 1, [floor_z](double) { return floor_z; }, run);
    using Arcs = std::span<const std::optional<SegmentArc>>;
    auto loop = toolpath::plan::CuttingLoop::from_vertices(
        run.vertices, run.any_arc ? std::optional<Arcs>(run.arcs) : std::nullopt);
    if (!loop) {
        return std::unexpected(std::move(loop.error()));
    }
    if (!power_over_tabs) {
        return toolpath::plan::CuttingPath(*loop);
    }
    // Piece k runs from vertex k to vertex k + 1, the last one back to the
    // start at the path's length.
    const TabDistance distance(merged, length);
    const std::vector<double>& along = run.along;
    std::vector<toolpath::plan::CutSegment> pieces(loop->segments().begin(),
                                                   loop->segments().end());
    for (size_t k = 0; k < pieces.size() && k < along.size(); ++k) {
        const double to = k + 1 < along.size() ? along[k + 1] : length;
        // The walk cut the path at each tab's start and end, so a piece's middle tells whether the
        // whole piece is on a tab. The exact comparison holds because TabDistance gives exactly
        // 0.0 there.
        if (distance((along[k] + to) / 2.0) == 0.0) {
            pieces[k].power = power_over_tabs;
        }
    }
    auto marked = toolpath::plan::CuttingLoop::create(std::move(pieces));
    if (!marked) {
        return std::unexpected(std::move(marked.error()));
    }
    return toolpath::plan::CuttingPath(*marked);
}

// A cut that sinks evenly from z_from to z_to over the given number of turns, lifted over tabs
// where they are active. The result is an open line, as it ends at another height than it starts.
CamResult<toolpath::plan::CuttingLine> helix_cut(const path::Path& path, double z_from, double z_to,
                                                 uint64_t turns, bool tabs_active, double top_z,
                                                 std::span<const TabInterval> intervals) {
    const path::SharedSegments segments = path.segments();
    if (segments->empty()) {
        return std::unexpected(CamError::invalid_state("tool path has no segments"));
    }
    if (turns == 0 || turns > kMaxDepthLevels) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A helix needs between 1 and {} turns, got {}", kMaxDepthLevels, turns)));
    }
    const bool tabbed = tabs_active && !intervals.empty();
    if (!std::isfinite(z_from) || !std::isfinite(z_to) || (tabbed && !std::isfinite(top_z))) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "A helix needs finite heights, got {} to {} and tab top {}", z_from, z_to, top_z)));
    }
    const double length = path.length();
    const double total = static_cast<double>(turns) * length;
    // Written as a negated comparison so that NaN is refused as well; total is the divisor in own
    // below.
    if (!(total > 0.0) || !std::isfinite(total)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A helix needs a path of positive length, got {} mm", length)));
    }
    const std::vector<TabInterval> merged =
        tabbed ? merge_intervals(std::vector<TabInterval>(intervals.begin(), intervals.end()))
               : std::vector<TabInterval>{};
    // Going from 0 to -6 in 3 turns of length 100, the height at u = 150 is 0 - 6 * 150 / 300 =
    // -3, halfway down.
    const auto own = [&](double u) { return z_from - (z_from - z_to) * u / total; };
    ProfileRun run;
    walk_tab_profile(*segments, length, merged, top_z, turns, own, run);
    // The last point: back at the path's start, exactly at z_to (raised over
    // a tab standing there).
    Point3D last = segments->front().start;
    last.z = z_to;
    if (!merged.empty()) {
        // Distance 0 and the path's full length are the same place on a loop, so the surface is
        // read at 0.
        last.z = std::max(z_to, top_z - kTabRampSlope * TabDistance(merged, length)(0.0));
    }
    // An open line needs one more vertex than it has pieces, so arcs gets no entry for this one.
    run.vertices.push_back(last);
    using Arcs = std::span<const std::optional<SegmentArc>>;
    auto pieces = toolpath::plan::CuttingLine::from_vertices(
        run.vertices, run.any_arc ? std::optional<Arcs>(run.arcs) : std::nullopt, std::nullopt);
    if (!pieces) {
        return std::unexpected(std::move(pieces.error()));
    }
    return toolpath::plan::CuttingLine::create(std::move(*pieces));
}

// Cuts at height z off the tabs and along top_path at height top_z over them, with upright moves
// between the two in place of ramps. The tab intervals are measured along path, not along
// top_path; points are carried over by nearest position.
CamResult<toolpath::plan::CuttingPath> tab_top_loop_cut(const path::Path& path,
                                                        const path::Path& top_path, double z,
                                                        double top_z,
                                                        std::span<const TabInterval> intervals) {
    std::vector<TabInterval> merged =
        merge_intervals(std::vector<TabInterval>(intervals.begin(), intervals.end()));
    if (merged.empty()) {
        return path::cut_from_path_at_depth(path, z);
    }
    if (!path.closed()) {
        return std::unexpected(CamError::invalid_argument(
            "Tabs need a closed path: the cut would close across the part"));
    }
    if (!std::isfinite(z) || !std::isfinite(top_z)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Tabbed cut needs finite heights, got floor {} and tab top {}", z, top_z)));
    }
    // Without this, a tab starting a hair after the path's start would leave a sliver of cut at z
    // in front of it, with a needless move up.
    if (merged.front().start < kTabStartSnap) {
        // The cut starts on that tab.
        merged.front().start = 0.0;
    }
    const auto on_tab = [&](double s) {
        const auto after = std::ranges::upper_bound(merged, s, std::less<>{}, &TabInterval::start);
        // The first test guards the second: when no tab starts at or before s there is no previous
        // element to step back to.
        return after != merged.begin() && s <= std::prev(after)->end;
    };
    const path::SharedSegments top_segments = top_path.segments();
    // The nearest point of the tab-top path, at the tab top.
    const auto lifted = [&](const Point3D& p) -> CamResult<Point3D> {
        auto at = top_path.closest_position(p.x, p.y);
        if (!at) {
            return std::unexpected(std::move(at.error()));
        }
        auto q = path::point_on_path(*at, *top_segments);
        if (!q) {
            return std::unexpected(std::move(q.error()));
        }
        return Point3D{q->x, q->y, top_z};
    };

    struct Piece {
        // The distances below are measured along the whole path, not within this segment;
        // point_along takes t0 to convert them.
        size_t segment = 0;
        double t0 = 0.0;  // where the segment starts along the path
        double from = 0.0;
        double to = 0.0;
        bool tab = false;
    };
    const path::SharedSegments segments = path.segments();
    std::vector<Piece> pieces;
    std::vector<double> stops;
    double t0 = 0.0;
    for (size_t i = 0; i < segments->size(); ++i) {
        const double t1 = t0 + (*segments)[i].length();
        stops.assign(1, t0);
        // The intervals are sorted and disjoint, so the stops come out in rising order and need no
        // sort.
        for (const TabInterval& t : merged) {
            for (const double v : {t.start, t.end}) {
                if (t0 + kTabEpsilon < v && v < t1 - kTabEpsilon) {
                    stops.push_back(v);
                }
            }
        }
        stops.push_back(t1);
        for (size_t k = 0; k + 1 < stops.size(); ++k) {
            pieces.push_back(
                {i, t0, stops[k], stops[k + 1], on_tab((stops[k] + stops[k + 1]) / 2.0)});
        }
        t0 = t1;
    }
    if (pieces.empty()) {
        return path::cut_from_path_at_depth(path, z);
    }

    std::vector<Point3D> vertices;
    std::vector<std::optional<SegmentArc>> arcs;
    bool any_arc = false;
    // The arc belongs to the edge leaving this vertex; upright moves pass none. Both lists must
    // grow together, as they are paired by index.
    const auto emit = [&](const Point3D& p, std::optional<SegmentArc> arc) {
        any_arc = any_arc || arc.has_value();
        vertices.push_back(p);
        arcs.push_back(arc);
    };
    // The loop closes, so the piece before the first is the last. If the path ends on a tab and
    // starts off one, the first piece must begin with the move down.
    bool previous_tab = pieces.back().tab;
    for (const Piece& piece : pieces) {
        const PathSegment& seg = (*segments)[piece.segment];
        const double l = seg.length();
        Point3D at = point_along(seg, piece.t0, l, piece.from);
        at.z = z;
        const std::optional<SegmentArc> own_arc =
            seg.is_arc() ? std::optional<SegmentArc>(
                               SegmentArc{{seg.center.x, seg.center.y, z}, seg.sweep < 0.0})
                         : std::nullopt;
        if (!piece.tab) {
            if (previous_tab) {
                // Straight back down from the tab top.
                auto top = lifted(at);
                if (!top) {
                    return std::unexpected(std::move(top.error()));
                }
                // Two vertices at one place along the path make the step: this one on the tab-top
                // path, then the one at height z below. The edge between them is the move down.
                emit(*top, std::nullopt);
            }
            emit(at, own_arc);
            previous_tab = false;
            continue;
        }
        if (!previous_tab) {
            // Straight up onto the tab-top path.
            emit(at, std::nullopt);
        }
        auto top = lifted(at);
        if (!top) {
            return std::unexpected(std::move(top.error()));
        }
        std::optional<SegmentArc> over;
        if (seg.is_arc()) {
            // An arc of the cut whose ends land on one circle round its
            // centre follows that circle: a chord would cut into the wall.
            auto top_end = lifted(point_along(seg, piece.t0, l, piece.to));
            if (!top_end) {
                return std::unexpected(std::move(top_end.error()));
            }
            const double ra = std::hypot(top->x - seg.center.x, top->y - seg.center.y);
            const double rb = std::hypot(top_end->x - seg.center.x, top_end->y - seg.center.y);
            // Compared relative to the radius, but with no less than kTabStartSnap itself for
            // radii below 1. If an arc of radius 10 has both ends land 12 from its centre, the
            // raised piece is an arc of radius 12. If the two distances differ, a straight edge is
            // used, as no circle round that centre passes through both ends.
            if (ra > kTabEpsilon && std::abs(ra - rb) <= kTabStartSnap * std::max(1.0, ra)) {
                over = SegmentArc{{seg.center.x, seg.center.y, top_z}, seg.sweep < 0.0};
            }
        }
        emit(*top, over);
        // A following tab piece, as where a tab spans a segment joint, then goes on at the top
        // without coming down first.
        previous_tab = true;
    }
    using Arcs = std::span<const std::optional<SegmentArc>>;
    auto loop = toolpath::plan::CuttingLoop::from_vertices(
        vertices, any_arc ? std::optional<Arcs>(arcs) : std::nullopt);
    if (!loop) {
        return std::unexpected(std::move(loop.error()));
    }
    return toolpath::plan::CuttingPath(*loop);
}

}  // namespace rid_uri::operation
