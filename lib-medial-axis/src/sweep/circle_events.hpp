#pragma once
// Circle events: whether three neighbouring sites of the beach line close a
// bisector, where, and when the sweep reaches it.

#include <cstdint>
#include <expected>
#include <vector>

#include "beach_line.hpp"
#include "circle_event.hpp"
#include "circle_fast.hpp"
#include "lib_medial_axis/input.hpp"
#include "medial_axis_error.hpp"
#include "site.hpp"
#include "wide_float.hpp"

namespace lib_medial_axis {

enum class CircleKind : uint8_t {
    PPP = 0,
    SPP = 1,
    PSP = 2,
    PPS = 3,
    PSS = 4,
    SPS = 5,
    SSP = 6,
    SSS = 7
};

CircleKind circle_kind(const Site& s1, const Site& s2, const Site& s3);

struct CircleQueueEntry {
    double x = 0.0;
    double y = 0.0;
    double lower_x = 0.0;
    uint64_t id = 0;
    uint64_t node = 0;
};

// A min-heap under the tolerant order: lower_x first, then y, values within
// max(1e-30, 1e-12 max(|a|, |b|)) of each other counting as equal.
class CircleQueue {
  public:
    bool empty() const noexcept { return heap_.empty(); }
    size_t size() const noexcept { return heap_.size(); }
    const CircleQueueEntry& top() const { return heap_.front(); }
    void push(const CircleQueueEntry& entry);
    CircleQueueEntry pop();

    static bool before(const CircleQueueEntry& a, const CircleQueueEntry& b);

  private:
    std::vector<CircleQueueEntry> heap_;
};

// The wide terms of a segment site's line: its direction (a, b) = end -
// start, c = x0 y1 - y0 x1 and its length.
struct WideLine {
    Wide a;
    Wide b;
    Wide c;
    Wide length;
};

// The wide line of each segment site, which the sweep needs for many
// triples of the same segment: kept by sorted index with the ends it was
// taken for. An inverted site's terms are the negated ones and its length
// the same, to the bit (a difference and a product of doubles round alike
// with their signs changed).
class WideLines {
  public:
    WideLine line(const Site& s);

  private:
    struct Entry {
        double x0 = 0.0;
        double y0 = 0.0;
        double x1 = 0.0;
        double y1 = 0.0;
        bool known = false;
        WideLine line;
    };
    std::vector<Entry> entries_;
};

struct EndPoint {
    double x = 0.0;
    double y = 0.0;
    uint32_t node = kNone;
};

// The state the sweep and its circle events share.
struct SweepState {
    BeachLine beach;
    std::vector<Site> sites;
    size_t next_site = 0;
    CircleQueue circles;
    // One flag per event ever pushed; the index is the event id.
    std::vector<uint8_t> active;
    // Min-heap of the end points of segment sites, x then y.
    std::vector<EndPoint> end_points;
    CircleMode mode = CircleMode::Hybrid;
    uint64_t exact_fallbacks = 0;
    WideLines wide_lines;
};

// The circle of a triple in doubles (or in wide binary arithmetic, rounded
// to doubles, taking the segments' lines from `lines` when given);
// CircleEvent::none() when degenerate.
CircleEvent fast_circle(CircleKind kind, const Site& s1, const Site& s2, const Site& s3,
                        Precision precision = Precision::Double, WideLines* lines = nullptr);
// The circle of a triple in fifty-digit decimals.
[[nodiscard]] std::expected<CircleEvent, decimal::DecimalError> exact_circle(CircleKind kind,
                                                                             const Site& s1,
                                                                             const Site& s2,
                                                                             const Site& s3);
// Whether the circle's centre lies within the y range of every vertical
// segment of the triple (beyond it by 1e-10 of the largest of |y|, the
// segment's |y| and the radius still counts).
bool circle_within_vertical_segments(const CircleEvent& c, const Site& s1, const Site& s2,
                                     const Site& s3);
// Whether the circle touches each of the three sites (a point, or a
// segment's line) within k of the size of the triple (the circle's radius or
// the span of the sites, the larger) plus the rounding of coordinates of
// their magnitude. The test of a double circle before it is used.
bool circle_touches_sites(const CircleEvent& c, const Site& s1, const Site& s2, const Site& s3,
                          double k);

// Relative tangency tolerances: Hybrid and Fast take a double circle that
// touches within 1e-13 of its size; the others are computed in wide binary
// or in decimals (Fast keeps its own constant so that it can be loosened on
// its own). The sweep orders an event against a site at its x within 1e-12
// of their magnitude, so an event must be placed well within that: a
// circle tangent to a vertical hole edge, taken from doubles 7e-11 right
// of that edge's x, came after the edge's site instead of before it (its
// exact place) and the axis beside the hole was wrong.
inline constexpr double kHybridTangency = 1e-13;
inline constexpr double kFastTangency = 1e-13;

// Forms and queues the event of (s1, s2, s3) that will close `node`, when
// the triple has one.
[[nodiscard]] std::expected<void, MedialAxisError> activate_circle_event(
    SweepState& state, const Site& s1, const Site& s2, const Site& s3, uint64_t node);

}  // namespace lib_medial_axis
