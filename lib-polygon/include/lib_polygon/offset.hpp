#pragma once
// Growing and shrinking polygon sets by a signed distance with exact arcs, and
// widening open polylines into closed outlines.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

// The shape of a convex corner of an offset.
enum class JoinStyle : uint8_t {
    // An exact arc about the vertex, radius |d|.
    Round = 0,
    // The moved edges extended to their meeting point within the miter
    // limit; beyond it, as Square.
    Miter = 1,
    // The corner cut by a side perpendicular to the bisector at |d|.
    Square = 2,
};

struct OffsetOptions {
    // How the rings are offset over threads; a set of few vertices is
    // offset on the calling thread whatever is asked.
    Execution execution = Execution::serial();
    // The longest allowed miter, as a multiple of |distance|.
    double miter_limit = 2.0;
    // Measure the result against the input and fail on a gouge.
    bool verify = false;
    JoinStyle join = JoinStyle::Round;
};

// What every per-ring offset of one offset call receives.
struct OffsetParams {
    // Positive moves every edge to its right-hand side (outward for a
    // counter-clockwise ring).
    double distance = 0.0;
    // 2 for a miter limit of at most 1, else 2 / limit². A miter is taken
    // while the cosine between the edge normals exceeds miter_factor − 1.
    double miter_factor = 0.5;
    JoinStyle join = JoinStyle::Round;
};

// What the corner joins know about one vertex of the ring being offset.
struct JoinVertex {
    Vec2 m;   // the vertex
    Vec2 vp;  // the previous vertex
    Vec2 f;   // end normal of the previous edge (unit, right-hand, or zero)
    Vec2 g;   // start normal of the next edge
    EdgeArc prev_kind;
    EdgeArc next_kind;
};

// The offset ring under construction: slot k is the edge from point k to
// point k + 1 (the last slot closes the ring).
struct OffsetRing {
    std::vector<Vec2> points;
    std::vector<EdgeArc> slots;
    void push(Vec2 p, EdgeArc slot = EdgeArc::straight()) {
        points.push_back(p);
        slots.push_back(slot);
    }
};

// Where the moved previous and next edges of a vertex meet, when at least one
// of them is an arc; nothing when they do not.
std::optional<Vec2> offset_curves_meet(const JoinVertex& v, double d);
// Appends the corner points of one vertex (one to four).
void offset_join(const JoinVertex& v, const OffsetParams& params, std::optional<Vec2> prev_bridge,
                 std::optional<Vec2> next_bridge, OffsetRing& ring);
// Pushes the ends of the two moved edges.
void bevel_join(const JoinVertex& v, double d, OffsetRing& ring);

// The raw offset of one ring (it may cross itself), or nothing when the ring
// vanishes or degenerates.
std::optional<Polygon> offset_polygon(const OffsetParams& params, const Polygon& ring);

// The set grown (positive) or shrunk (negative) by `distance`; the error is
// InvalidArgument for a vertex, arc centre or distance that is not finite or
// lies beyond 1e150 in magnitude (where the offset's arithmetic overflows),
// OffsetOvershoot when `verify` finds a gouge, or Degenerate when the final
// union could not complete.
[[nodiscard]] std::expected<PolygonSet, PolygonError> polygon_offset(const PolygonSet& set,
                                                                     double distance,
                                                                     const OffsetOptions& options);
// The same without verification and without a failure: when the union of the
// offset rings cannot complete, it returns the rings built so far, which may
// be a smaller region than the offset. Only for callers that can take such a
// region (previews, benchmarks); the sanitizer tree stops on it. Anything
// that machines the region calls polygon_offset.
PolygonSet polygon_offset_unchecked(const PolygonSet& set, double distance,
                                    const OffsetOptions& options);

enum class CapStyle : uint8_t { Round = 0, Square = 1, Butt = 2 };
enum class StrokeJoin : uint8_t { Round = 0, Miter = 1, Bevel = 2 };

struct StrokeOptions {
    // The longest allowed miter, as a multiple of the half-width.
    double miter_limit = 2.0;
    CapStyle cap = CapStyle::Round;
    StrokeJoin join = StrokeJoin::Miter;
};

// The band a circle of radius `half_width` sweeps along the open polyline;
// empty for no points or a half-width of at most 1e-9. Fails with the
// outline's own error when the widened outline is rejected, and with
// Degenerate when the union that cleans it could not complete.
[[nodiscard]] std::expected<PolygonSet, PolygonError> offset_open_polyline_checked(
    std::span<const Vec2> points, double half_width, const StrokeOptions& options);
// The same without a failure: a rejected outline gives an empty set, and an
// incomplete union the rings built so far, which may be less than the band.
// Only for callers that can take that; the sanitizer tree stops on an
// incomplete union. Anything that machines the band calls the checked form.
PolygonSet offset_open_polyline(std::span<const Vec2> points, double half_width,
                                const StrokeOptions& options);

}  // namespace lib_polygon
