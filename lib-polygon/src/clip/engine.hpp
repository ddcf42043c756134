#pragma once
// The sweep-line boolean engine. Its working records live in growable stores
// addressed by 32-bit indices; kNil marks an absent link. An index beyond a
// store is a broken invariant: the sanitizer trees stop on it, and elsewhere
// the run records it and fails (see Engine::node).
//
// Terms: the sweep runs from the largest y downward. A bound is one side of a
// loaded ring from a local maximum down to a local minimum; while the sweep
// crosses it, it is an active edge. AEL: the active edge list, left to right
// at the current scan line. SEL: the sorted edge list of the crossing search
// (also the queue of horizontal edges between searches). Scan beam: the band
// between two consecutive scan lines. An edge is hot when it adds points to
// an output ring; an edge's upper end is met first, its lower end last. A
// quiet beam: one of straight edges only whose neighbours are sure to stay
// in order in it (see quiet_beam), where the crossing search would find
// nothing and is skipped.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "clip/intersect.hpp"
#include "clip/large_store.hpp"
#include "clip/merge.hpp"
#include "lib_base/check.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "numeric.hpp"

namespace lib_polygon::clip {

inline constexpr uint32_t kNil = std::numeric_limits<uint32_t>::max();
// The coordinate tolerance of every closeness test of the engine.
inline constexpr double kTol = 1e-9;

// Whether two heights lie on one scan line. Every flatness test of the
// engine uses this one rule, so an edge exactly kTol tall is horizontal for
// none of them.
inline bool same_level(double a, double b) {
    return std::fabs(a - b) < kTol;
}

// RingNode flags.
inline constexpr uint8_t kLocalMin = 4;
inline constexpr uint8_t kLocalMax = 8;
inline constexpr uint8_t kArcSplit = 0x10;

// One vertex of a loaded ring. An arc edge cut at its top or bottom keeps
// its loaded next/prev links; the alternate links lead through the inserted
// split vertices.
struct RingNode {
    uint32_t alt_next = kNil;
    uint32_t alt_prev = kNil;
    SegmentArc arc;  // the edge from this vertex to its successor
    double x = 0.0;
    double y = 0.0;
    uint32_t next = kNil;
    uint32_t prev = kNil;
    uint8_t flags = 0;
};

struct LocalMaximum {
    uint32_t node = kNil;
    PathRole role = PathRole::Subject;
};

// What the walks along the AEL read (the links, ends, slope, placed x, the
// ring it adds to, its role and whether it is an arc) fills the record's
// first cache line, and records start on a line: a walk touches one line per
// edge. The links of the crossing search and the winding counts come next,
// the circle last.
struct alignas(64) ActiveEdge {
    uint32_t prev_in_ael = kNil;
    uint32_t next_in_ael = kNil;
    Vec2 upper{};
    Vec2 lower{};
    double current_x = 0.0;
    double dx = 0.0;
    uint32_t output_ring = kNil;
    PathRole role = PathRole::Subject;
    uint8_t curved = 0;  // arc.is_arc(), where the walks read it
    uint8_t left_bound = 0;
    uint8_t join_with = 0;  // 1 joined with prev_in_ael, 2 with next_in_ael

    uint32_t prev_in_sel = kNil;
    uint32_t next_in_sel = kNil;
    uint32_t jump = kNil;
    uint32_t local_max = kNil;
    int32_t wind_dx = 0;
    int32_t wind_count = 0;
    int32_t wind_count2 = 0;
    uint32_t lower_node = kNil;
    uint8_t side = 0;  // 1 on the half of the circle where x = cx + w
    bool has_span = false;
    SegmentArc arc;  // oriented from upper to lower; set through set_arc

    Vec2 center{};
    double radius = 0.0;
    CircularArc span{};  // the circle piece of the current segment, on demand

    void set_arc(const SegmentArc& a) {
        arc = a;
        curved = a.is_arc() ? 1 : 0;
    }
    bool is_arc() const { return curved != 0; }
    bool is_horizontal() const { return std::isinf(dx); }
    bool is_hot() const { return output_ring != kNil; }
};
static_assert(sizeof(ActiveEdge) == 192, "three cache lines per active edge");

struct OutputRing {
    uint32_t owner = kNil;
    uint32_t front_edge = kNil;
    uint32_t back_edge = kNil;
    uint32_t points = kNil;  // the front point; its next is the back point
    uint64_t index = 0;
};

struct OutputPoint {
    double x = 0.0;
    double y = 0.0;
    SegmentArc arc;  // the segment to next
    uint32_t next = kNil;
    uint32_t prev = kNil;
    uint32_t output_ring = kNil;
    uint8_t horizontal_mark = 0;
    uint8_t split_mark = 0;
};

// The points of a ring that a cleaning walk gathers: the first `count` of
// `room`, which is only ever grown (its size is room to write, whatever an
// earlier ring left there), and whether the ring stands as gathered.
struct GatheredRing {
    std::vector<Vec2> room;
    size_t count = 0;
    bool settled = false;

    std::span<const Vec2> points() const { return {room.data(), count}; }
};

// The rings of the sweep that build_result cleans at a time (small enough
// that their points are still in the cache for the passes after).
inline constexpr size_t kCleanBatch = 16;

// What an engine's stores may hold, in bytes, for it to be kept for the
// next run on its thread (Engine::recycle): the room of a run of some
// thousand vertices. A larger run's stores go back as they are, their
// large blocks to the pool of large_store.hpp.
inline constexpr size_t kRecycledEngineBytes = size_t{4} << 20;

// Where the walk of clean_ring along one ring stands.
struct CleanWalk {
    uint32_t r = kNil;
    uint32_t op = kNil;     // the point to test next
    uint32_t start = kNil;  // the walk ends on coming back here
    size_t walked = 0;      // steps since the last removal
    size_t removals = 0;
    // While the ring may stand as it is after split_self_intersections as
    // well (no point taken out so far, every segment straight and without a
    // split mark, no pair of segments that would split it): its points so
    // far from the start, in order; null once it cannot.
    GatheredRing* settled = nullptr;
    bool crossing = false;  // a pair of segments that would split it was met
    Vec2 before{};          // the point before the last one tested
};

struct IntersectNode {
    double x = 0.0;
    double y = 0.0;
    uint32_t first = kNil;  // left of second at the beam's upper end
    uint32_t second = kNil;
};

// A scan-line height (total-order key) and the first of the edges whose lower
// ends lie there (the others follow through Engine::next_end_), kNil for
// none.
struct ScanlineEntry {
    int64_t key = 0;
    uint32_t edge = kNil;
};

struct HorizontalSegment {
    uint32_t right_point = kNil;  // kNil marks an invalid segment
    uint32_t left_point = kNil;
    bool left_to_right = false;
};

struct HorizontalJoin {
    uint32_t first = kNil;
    uint32_t second = kNil;
};

// Maps nearly equal y values onto the first one recorded.
class SnapTable {
  public:
    double snap(double y);
    // Snaps each of `ys` in place, as snap of one after the other would. It
    // sorts the values recorded so far with them: for a list at least about
    // as long.
    void snap_all(std::span<double> ys);
    // Room for `values` more heights (the cells for half of them, made when
    // snap first needs them).
    void reserve(size_t values);
    size_t slot_count() const { return keys_.size(); }
    size_t recorded() const { return values_.size(); }
    // Empties the table as if new, keeping the room of its lists.
    void clear();
    // The bytes that room takes.
    size_t kept_bytes() const;

  private:
    size_t probe(int64_t key) const;
    void grow();
    void rehash(size_t count);
    // Puts the values that snap_all recorded into the cells (and makes the
    // cells that reserve asked for).
    void index_recorded();
    // Puts recorded value i into its cell.
    void insert(size_t i);
    // snap, the cells holding every value recorded so far.
    double snap_indexed(double y);

    std::vector<int64_t> keys_;
    std::vector<int32_t> heads_;
    std::vector<uint8_t> used_;
    // Every recorded value; the first indexed_ are in the cells (chain_
    // links those).
    std::vector<double> values_;
    std::vector<int32_t> chain_;
    size_t indexed_ = 0;
    size_t reserved_ = 0;  // asked for by reserve, not yet made
    double last_ = std::numeric_limits<double>::quiet_NaN();
    uint64_t used_count_ = 0;
    // Working room of snap_all.
    struct Entry {
        double y = 0.0;
        uint32_t at = 0;  // the place in the list, or kRecorded
    };
    std::vector<Entry> entries_;
    std::vector<Entry> entry_scratch_;
    std::vector<uint32_t> bucket_counts_;
    // Working room of rehash: the cells before it.
    std::vector<int64_t> spare_keys_;
    std::vector<int32_t> spare_heads_;
    std::vector<uint8_t> spare_used_;
};

struct TotalOrderLess {
    bool operator()(double a, double b) const { return detail::total_less(a, b); }
};

// Whether the two edges' direction keys below a common point at height y
// put a to the right (+1) or left (−1) of b, or cannot tell (0).
class Engine;
int compare_edge_directions(const ActiveEdge& a, const ActiveEdge& b, double y, double t);
SegmentArc check_segment_arc(const SegmentArc& arc, Vec2 start, Vec2 end);
bool edges_coincide_at(double t, const ActiveEdge& e, const ActiveEdge& o, double x, double y);

class Engine {
  public:
    // Loading.
    void add_paths(std::span<const Polygon> polygons, PathRole role);
    // `heights`, where given, are the vertices' heights already snapped
    // (the ring has no arcs).
    void add_polygon(const Polygon& polygon, PathRole role, const double* heights = nullptr);
    Vec2 snap_y(double x, double y) { return {x, snap_.snap(y)}; }

    PolygonSet run(BooleanOp op, FillRule rule);
    // Empties the engine as if new, keeping the room of its stores for the
    // next run, and answers true; answers false, the engine as it was, when
    // that room is more than kRecycledEngineBytes. A run of a few hundred
    // vertices spends a good part of its time in allocating its stores and
    // growing them, and a caller runs many of them one after another.
    bool recycle();
    bool succeeded() const {
        return succeeded_ && !crossings_dropped_ && !error_ && broken_store_ == nullptr;
    }
    // Why the run failed: refused input, a non-finite result, an index
    // beyond a store or an incomplete sweep; nothing after a successful run.
    std::optional<PolygonError> failure() const;
    bool sweep_succeeded() const { return succeeded_; }
    bool crossings_dropped() const { return crossings_dropped_; }

    // Store access. An index beyond a store is a broken invariant: the
    // sanitizer trees stop on it. Elsewhere the first such index is recorded,
    // the sweep stops at its next scan line and the run fails, whatever it
    // built; the access itself reaches a zeroed scratch record, so that the
    // steps up to that scan line read and write memory of their own.
    RingNode& node(uint32_t i) { return at(nodes_, i, dummy_node_, "ring node"); }
    ActiveEdge& edge(uint32_t i) { return at(edges_, i, dummy_edge_, "active edge"); }
    OutputPoint& point(uint32_t i) { return at(points_, i, dummy_point_, "output point"); }
    OutputRing& ring(uint32_t i) { return at(rings_, i, dummy_ring_, "output ring"); }

    uint32_t successor(uint32_t n);
    uint32_t predecessor(uint32_t n);

    // Exposed for tests of the working records.
    std::vector<RingNode>& nodes() { return nodes_; }
    std::vector<LocalMaximum>& local_maxima() { return local_maxima_; }
    LargeStore<OutputPoint>& points() { return points_; }
    LargeStore<OutputRing>& rings() { return rings_; }
    std::vector<ActiveEdge>& edges() { return edges_; }
    std::vector<IntersectNode>& intersections() { return intersections_; }
    const SnapTable& snap_table() const { return snap_; }

    // Sweep (run loop, insertion, winding, crossings of two edges).
    void insert_local_maxima(double y);
    void set_winding_counts(uint32_t e);
    bool is_contributing(uint32_t e);
    uint32_t start_output_ring(uint32_t e1, uint32_t e2, Vec2 pt, bool new_ring);
    void join_touching_edges(uint32_t a, uint32_t b, Vec2 u);
    void intersect_edges(uint32_t e1, uint32_t e2, Vec2 u);
    // Whether newcomer belongs after resident in the AEL: by their placed x
    // where they lie apart (here, so that the insertion walks inline it),
    // else by ael_order_at_tie.
    bool is_valid_ael_order(uint32_t resident, uint32_t newcomer) {
        const double d = placed_x(newcomer) - placed_x(resident);
        if (d > kTol) {
            return true;
        }
        if (d < -kTol) {
            return false;
        }
        return ael_order_at_tie(resident, newcomer);
    }
    bool ael_order_at_tie(uint32_t resident, uint32_t newcomer);
    void do_top_of_scanbeam(double y);
    // Ends the edge at its lower end at the top of the beam (a maximum with
    // its pair, or on to its next segment); the edge a walk along the AEL
    // goes on from.
    uint32_t end_at_top(uint32_t e);
    uint32_t do_maxima(uint32_t e);
    // Starts the ring that e's pending join with a neighbour stood for; most
    // edges have none, which is told here without a call.
    void split_pending_join(uint32_t e, Vec2 u) {
        if (edge(e).join_with != 0) [[unlikely]] {
            start_pending_join(e, u);
        }
    }
    void start_pending_join(uint32_t e, Vec2 u);
    void left_join_check(uint32_t e, Vec2 u, bool coincide_test);
    void right_join_check(uint32_t e, Vec2 u, bool coincide_test);
    bool touching_at(uint32_t e, uint32_t other, Vec2 u, bool coincide_test);
    void swap_positions_in_ael(uint32_t e1, uint32_t e2);
    void delete_from_ael(uint32_t e);
    // Lists a scan line at y, the lower end of `edge` (kNil for none).
    void insert_scanline(double y, uint32_t edge = kNil);
    bool pop_scanline(double& y);
    void push_horizontal(uint32_t e);
    bool pop_horizontal(uint32_t& e);
    // Processes the queued horizontals of the current scan line.
    void process_horizontals();
    Vec2 next_vertex(const ActiveEdge& e);
    Vec2 second_prev_vertex(const ActiveEdge& e);
    double set_dx(ActiveEdge& e);

    // Edge and ring operations.
    uint32_t add_output_point(uint32_t e, double x, double y);
    void set_partner_segment_arc(bool first_is_front, uint32_t e2, uint32_t p);
    void join_output_rings(uint32_t e1, uint32_t e2);
    uint32_t end_output_ring(uint32_t e1, uint32_t e2, double x, double y);
    void swap_output_rings(uint32_t e1, uint32_t e2);
    void update_edge_arc(uint32_t e);
    void update_edge_arc(ActiveEdge& e);
    void advance_edge(uint32_t e);

    // The edge's x at the current scan line (its current_x). In a quiet
    // beam the edges are not placed: each edge's x there is found when it
    // is first asked for, the x the crossing search would have placed.
    // Every write of an edge's x goes through set_x, so that it is kept.
    double placed_x(uint32_t ei) {
        ActiveEdge& e = edge(ei);
        if (lazy_ && ei < x_stamp_.size() && x_stamp_[ei] != stamp_) {
            e.current_x = straight_x_at(e, lazy_y_);
            x_stamp_[ei] = stamp_;
        }
        return e.current_x;
    }
    void set_x(uint32_t ei, double x) {
        edge(ei).current_x = x;
        if (lazy_ && ei < x_stamp_.size()) {
            x_stamp_[ei] = stamp_;
        }
    }
    // Whether the beam down to y is quiet; if so, lists the edges ending
    // at y as fill_sel would and leaves their x to placed_x.
    bool quiet_beam(double y);
    // Narrows the band of heights where the beams are quiet by a pair of
    // neighbours placed at height y0: the left one at xa with slope dxa, the
    // right one at xb with slope dxb; leaves it as it is when `skip`.
    void fold_pair(double dxa, double xa, double dxb, double xb, double y0, bool skip = false) {
        // straight_x_at places an edge within a few rounding errors of its line
        // at every height of its segment, far less than fold_error_. While
        // the two lines lie further apart than that, the placed x cannot
        // come out of order; their distance less that allowance (the slack)
        // is linear in the height and shrinks by r per unit swept down, so
        // the order is sure while the distance swept, y0 − y, stays below
        // slack / r where they close (r > 0: the band's low end), and above
        // it where they open (r < 0: its high end, above y0 if they are apart
        // already). The quotient is cut short by a thousandth (or lengthened
        // by as much) against the rounding of this reckoning itself.
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const double slack = (xb - xa) * (1 - 1e-12) - fold_error_;
        const double r = dxb - dxa;
        const bool plain = (static_cast<int>(std::fabs(slack) < kInf) &
                            static_cast<int>(std::fabs(r) < kInf) & static_cast<int>(r != 0)) != 0;
        if (plain || skip) [[likely]] {
            // Whether a pair closes or opens varies from pair to pair: the
            // ends are chosen without a branch.
            const double margin = 1e-15 * std::fabs(y0) + 1e-300;
            const double q = slack / r;
            const bool closing = !skip && r > 0;
            const bool opening = !skip && r < 0;
            const double low = choose(closing, y0 - 0.999 * q + margin, -kInf);
            const double high = choose(opening, y0 - 1.001 * q - margin, kInf);
            quiet_low_ = low > quiet_low_ ? low : quiet_low_;
            quiet_high_ = high < quiet_high_ ? high : quiet_high_;
            return;
        }
        // Parallel and apart: sure everywhere. Otherwise (parallel lines
        // within the allowance, or anything not finite, a horizontal's
        // slope or NaN) sure nowhere.
        if (!(r == 0 && slack > 0 && slack < kInf)) {
            quiet_low_ = kInf;
        }
    }
    // a if c, else b, without a branch.
    static double choose(bool c, double a, double b) {
        const uint64_t mask = -static_cast<uint64_t>(c);
        return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) |
                                     (std::bit_cast<uint64_t>(b) & ~mask));
    }
    // fold_pair of two neighbours as placed at height y0.
    void fold_adjacent(uint32_t left, uint32_t right, double y0);
    // While the band holds (certified_), after e moved on to a new segment
    // or came into the AEL at height y0: its pairs with its neighbours.
    void fold_neighbours(uint32_t e, double y0);

    // Scan-beam crossings.
    // The edge's x at height h: straight edges here, so that the walks along
    // the AEL inline them; arcs out of line.
    double x_at(const ActiveEdge& e, double h) const {
        return e.is_arc() ? arc_x_at(e, h) : straight_x_at(e, h);
    }
    static double straight_x_at(const ActiveEdge& e, double h) {
        if (h == e.lower.y || e.lower.x == e.upper.x) {
            return e.lower.x;
        }
        if (h == e.upper.y) {
            return e.upper.x;
        }
        return e.upper.x + e.dx * (h - e.upper.y);
    }
    double arc_x_at(const ActiveEdge& e, double h) const;
    double do_crossings(double y);
    bool insertion_crossings(double y);
    void merge_crossings(double y);
    void sort_intersections();
    // Sorts the intersection list by height alone when its heights lie at
    // least the tolerance apart, where the list's comparison orders them
    // so and every sort agrees; false (the list as it was) otherwise.
    bool sort_intersections_by_height();
    bool fill_sel(double y, bool& any_arc);
    bool shorten_beam(double& y);
    void add_crossing(uint32_t a, uint32_t b, double y);
    int edge_pair_crossings(uint32_t a, uint32_t b, Vec2 out[2]);
    void process_intersect_list();

    // Horizontal edges.
    void process_horizontal(uint32_t h);
    void convert_horizontal_segments();
    void apply_horizontal_joins();
    uint32_t real_ring(uint32_t point);
    void push_trial_segment(uint32_t point);
    uint32_t insert_point_after(uint32_t q);
    uint32_t insert_point_before(uint32_t q);

    // Result building.
    PolygonSet build_result();
    void clean_ring(uint32_t r);
    // clean_ring of rings first…last−1, several walked side by side. Where
    // `gathered` is given, ring first + k that neither clean_ring nor
    // split_self_intersections changes gets its points, as build_result
    // gathers them, in gathered[k], and gathered[k].settled says so.
    void clean_rings(size_t first, size_t last, GatheredRing* gathered = nullptr);
    CleanWalk start_clean(uint32_t r);
    // One step of the walk; true once the ring is done. (Inlined in the
    // loops of result.cpp, which take a step per point.)
    [[gnu::always_inline]] inline bool clean_step(CleanWalk& w, size_t limit);
    void split_self_intersections(uint32_t r);
    void split_ring_at(uint32_t r, uint32_t op);
    uint32_t new_point(double x, double y, uint32_t ring);

  private:
    template <class T, class A>
    T& at(std::vector<T, A>& store, uint32_t i, T& scratch, const char* what) {
        // i < store.size() in bytes: the compiler drops the division of the
        // store's byte length by the record size that size() implies.
        const bool inside = size_t{i} * sizeof(T) < store.size() * sizeof(T);
        VELLORAN_SANITIZER_CHECK(inside, what);
        if (inside) [[likely]] {
            return store[i];
        }
        return beyond_store(scratch, what);
    }
    template <class T>
    [[gnu::noinline, gnu::cold]] T& beyond_store(T& scratch, const char* what) {
        if (broken_store_ == nullptr) {
            broken_store_ = what;
        }
        succeeded_ = false;
        return scratch = {};
    }

    std::vector<RingNode> nodes_;
    std::vector<LocalMaximum> local_maxima_;
    std::vector<ActiveEdge> edges_;
    std::vector<IntersectNode> intersections_;
    std::vector<IntersectNode> sort_scratch_;  // working room of their sort
    // Working room of the sort by height alone.
    std::vector<IntersectNode> by_height_;
    std::vector<uint32_t> bucket_counts_;
    std::vector<std::pair<int64_t, uint32_t>> height_order_;
    // The x and edges of the AEL as fill_sel placed them (the first
    // placed_count_), sorted in place by the crossing search's insertion
    // sort.
    std::vector<std::pair<double, uint32_t>> crossing_order_;
    size_t placed_count_ = 0;
    bool placed_nan_ = false;    // whether one of them is NaN
    size_t first_disorder_ = 0;  // the first placed below the one before
    // The edges that fill_sel found ending at its height, in AEL order, and
    // whether the AEL is still as it found it (a straight beam without
    // crossings).
    std::vector<uint32_t> ending_;
    bool ending_listed_ = false;
    LargeStore<OutputPoint> points_;
    LargeStore<OutputRing> rings_;
    std::vector<HorizontalSegment> horizontal_segments_;
    std::vector<HorizontalJoin> horizontal_joins_;
    SnapTable snap_;
    // Working room of add_paths: the heights of its rings, snapped at once,
    // and where each ring's start among them (kNil for a ring refused).
    std::vector<double> load_heights_;
    std::vector<uint32_t> load_starts_;
    // The scan-line set: the heights of the local maxima from
    // next_scanline_max_ on (sorted), and the others' total-order keys
    // sorted upward (the next scan line last), each with the edges whose
    // lower ends lie there; a height given twice is taken once.
    std::vector<ScanlineEntry> scanlines_;
    // The edge after each in the list of the edges ending at its height.
    std::vector<uint32_t> next_end_;
    size_t next_scanline_max_ = 0;
    // The edges named by the entries that the last pop_scanline took.
    std::vector<uint32_t> popped_ends_;
    // Working room of run's sort of the local maxima.
    std::vector<std::pair<int64_t, uint32_t>> maxima_keys_;
    std::vector<LocalMaximum> maxima_sorted_;
    // Working room of build_result: the rings cleaned at a time, the
    // straight rings for the merge, and a ring gathered point by point.
    GatheredRing clean_batch_[kCleanBatch];
    LargeStore<Vec2> straight_points_;
    LargeStore<uint32_t> straight_starts_;
    std::vector<Vec2> ring_vertices_;
    std::vector<EdgeArc> ring_slots_;
    MergeRoom merge_room_;
    // The quiet band: after a crossing search that found its straight
    // edges in order, while the AEL changed only in ways whose new pairs of
    // neighbours were folded in (edges moving on, bounds coming in at a
    // maximum, pairs leaving at a minimum with no edge between them;
    // anything else clears certified_), every pair of neighbours is sure to
    // stay in order in a beam down to a height strictly between quiet_low_
    // and quiet_high_.
    bool certified_ = false;
    double quiet_low_ = 0.0;
    double quiet_high_ = 0.0;
    // What fold_pair allows for the rounding of a placed x: far above it
    // for every x of the loaded rings, whose largest magnitude x_extent_ is
    // (kept as their nodes are added).
    double fold_error_ = 0.0;
    double x_extent_ = 0.0;
    // Whether the x of the edges are found on demand at lazy_y_ (a quiet
    // beam): an edge's current_x holds it once x_stamp_ names stamp_.
    bool lazy_ = false;
    double lazy_y_ = 0.0;
    uint32_t stamp_ = 0;
    std::vector<uint32_t> x_stamp_;
    std::vector<std::pair<double, uint32_t>> quiet_ends_;  // working room of quiet_beam
    // Whether build_result found every vertex of its rings finite, all of
    // them straight.
    bool result_finite_ = false;
    // Whether the last crossing search placed every edge of the AEL, all
    // straight, at placed_y_ (their current_x is their x there).
    bool placed_straight_ = false;
    // Whether a loaded ring has an arc (else every edge is straight).
    bool arcs_loaded_ = false;
    double placed_y_ = 0.0;
    size_t next_local_max_ = 0;
    double beam_bottom_ = std::numeric_limits<double>::infinity();
    bool succeeded_ = true;
    bool crossings_dropped_ = false;
    // The first refused input ring or the non-finite result.
    std::optional<PolygonError> error_;
    size_t rings_loaded_ = 0;
    BooleanOp op_ = BooleanOp::Union;
    FillRule fill_ = FillRule::NonZero;
    uint32_t ael_head_ = kNil;
    uint32_t sel_head_ = kNil;

    // The store of the first index beyond its store ("ring node", …), none
    // while every index has held.
    const char* broken_store_ = nullptr;
    RingNode dummy_node_;
    ActiveEdge dummy_edge_;
    OutputPoint dummy_point_;
    OutputRing dummy_ring_;
};

// The index a store would give its next record, saturated so that a full
// store's lies beyond it: an access through it fails the run.
template <class T, class A>
uint32_t next_index(const std::vector<T, A>& store) {
    return store.size() >= kNil ? kNil : static_cast<uint32_t>(store.size());
}

// The steps the sweep takes at every crossing and output point, defined
// here so that each unit of the engine that takes them inlines them (a
// call each cost more than most of them do).
// Whether hot edge `ei` and its hot neighbour `oi` touch at `u` along a
// stretch both cover, so that their outputs join there.
inline bool Engine::touching_at(uint32_t ei, uint32_t oi, Vec2 u, bool coincide_test) {
    const ActiveEdge& e = edge(ei);
    const ActiveEdge& o = edge(oi);
    // (The four comparisons combined first: which hold varies.)
    if (((u.y < e.lower.y + kTol) | (u.y < o.lower.y + kTol)) &
        ((e.upper.y > u.y + kTol) | (o.upper.y > u.y + kTol))) {
        return false;
    }
    if (coincide_test) {
        return edges_coincide_at(kTol, e, o, u.x, u.y);
    }
    if (e.is_arc() && o.is_arc()) {
        return e.side == o.side && std::fabs(e.center.x - o.center.x) <= kTol &&
               std::fabs(e.center.y - o.center.y) <= kTol &&
               std::fabs(e.radius - o.radius) <= kTol &&
               std::fabs(placed_x(ei) - placed_x(oi)) <= kTol;
    }
    if (!e.is_arc() && !o.is_arc()) {
        return std::fabs(placed_x(ei) - placed_x(oi)) <= kTol &&
               std::fabs((u.x - e.lower.x) * (o.lower.y - u.y) -
                         (u.y - e.lower.y) * (o.lower.x - u.x)) <= kTol;
    }
    return false;
}

inline void Engine::left_join_check(uint32_t ei, Vec2 u, bool coincide_test) {
    const ActiveEdge& e = edge(ei);
    const uint32_t pi = e.prev_in_ael;
    if (pi == kNil || !e.is_hot() || !edge(pi).is_hot()) {
        return;
    }
    if (touching_at(ei, pi, u, coincide_test)) {
        join_touching_edges(pi, ei, u);
    }
}

inline void Engine::right_join_check(uint32_t ei, Vec2 u, bool coincide_test) {
    const ActiveEdge& e = edge(ei);
    const uint32_t ni = e.next_in_ael;
    if (ni == kNil || !e.is_hot() || e.join_with != 0 || !edge(ni).is_hot()) {
        return;
    }
    if (touching_at(ei, ni, u, coincide_test)) {
        join_touching_edges(ei, ni, u);
    }
}

inline void Engine::swap_positions_in_ael(uint32_t i1, uint32_t i2) {
    certified_ = false;
    if (edge(i2).next_in_ael == i1) {
        std::swap(i1, i2);
    }
    // i1 is immediately left of i2.
    ActiveEdge& e1 = edge(i1);
    ActiveEdge& e2 = edge(i2);
    const uint32_t next = e2.next_in_ael;
    if (next != kNil) {
        edge(next).prev_in_ael = i1;
    }
    const uint32_t prev = e1.prev_in_ael;
    if (prev != kNil) {
        edge(prev).next_in_ael = i2;
    }
    e2.prev_in_ael = prev;
    e2.next_in_ael = i1;
    e1.prev_in_ael = i2;
    e1.next_in_ael = next;
    if (e2.prev_in_ael == kNil) {
        ael_head_ = i2;
    }
}

inline uint32_t Engine::new_point(double x, double y, uint32_t ring_index) {
    const uint32_t p = next_index(points_);
    OutputPoint op;
    op.x = x;
    op.y = y;
    op.next = p;
    op.prev = p;
    op.output_ring = ring_index;
    points_.push_back(op);
    return p;
}

}  // namespace lib_polygon::clip
