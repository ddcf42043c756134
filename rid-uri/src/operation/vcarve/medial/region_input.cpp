/*
 * Builds the medial axis of a region with holes and joins its loose edges into branches that carry
 * a radius at each vertex. The outline goes into the solver input first, then the holes, and the
 * computed edges are chained wherever exactly two edge ends meet. Ends count as meeting when their
 * coordinates round to the same millionth. Separate helpers assign holes to outer rings by winding
 * and area, and turn hole polygons into wall paths.
 */
#include "rid_uri/operation/vcarve/medial/region_input.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "lib_base/saturate.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::operation::vcarve::medial {
namespace {

using lib_medial_axis::MedialEdge;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Carries the library's error over into this module's error type, so callers can pass it on
// directly.
[[nodiscard]] CamResult<void> add_polygon(lib_medial_axis::MedialAxisInput& input,
                                          const Polygon& polygon, bool is_boundary) {
    auto added = lib_medial_axis::medial_axis_builder(input, polygon, is_boundary);
    if (!added) {
        return std::unexpected(CamError::from_medial_axis_error(added.error()));
    }
    return {};
}

// One end of an edge in the node table: edge i's start is entry 2i, its end
// entry 2i + 1.
struct EndEntry {
    NodeKey key;
    uint32_t entry = 0;
};

// The node table: every edge end, grouped by key, each group in the order
// the ends were added.
class NodeTable {
  public:
    explicit NodeTable(std::span<const MedialEdge> edges) : node_of_(2 * edges.size()) {
        std::vector<EndEntry> ends;
        ends.reserve(2 * edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            ends.push_back({NodeKey::of(edges[i].start), static_cast<uint32_t>(2 * i)});
            ends.push_back({NodeKey::of(edges[i].end), static_cast<uint32_t>(2 * i + 1)});
        }
        // Sorting brings equal keys together, and stability keeps ends at one node in the order of
        // their edges, so chaining gives the same result for the same input.
        std::stable_sort(ends.begin(), ends.end(), [](const EndEntry& a, const EndEntry& b) {
            return a.key.x != b.key.x ? a.key.x < b.key.x : a.key.y < b.key.y;
        });
        entries_.reserve(ends.size());
        for (size_t i = 0; i < ends.size(); ++i) {
            if (i == 0 || !(ends[i].key == ends[i - 1].key)) {
                // A new key opens a new node, whose number is its position in first_. Ends with
                // keys A, A, B give first_ = 0, 2 and, after the closing entry, 3.
                first_.push_back(static_cast<uint32_t>(i));
            }
            entries_.push_back(ends[i].entry);
            node_of_[ends[i].entry] = static_cast<uint32_t>(first_.size() - 1);
        }
        // The closing entry lets the last node find its size by the same subtraction as the
        // others.
        first_.push_back(static_cast<uint32_t>(ends.size()));
    }

    // The node of edge end `entry`.
    uint32_t node_of(uint32_t entry) const { return node_of_[entry]; }
    // The edge ends at a node, in the order added.
    std::span<const uint32_t> ends_at(uint32_t node) const {
        return std::span<const uint32_t>(entries_).subspan(first_[node],
                                                           first_[node + 1] - first_[node]);
    }

  private:
    std::vector<uint32_t> entries_;
    std::vector<uint32_t> first_;
    std::vector<uint32_t> node_of_;
};

// An edge's place in a chain; reversed means the chain runs through it from its end to its start.
struct OrientedEdge {
    uint32_t edge = 0;
    bool reversed = false;
};

// Follows degree-2 nodes from `node`, adding each edge met to the chain
// (appended going forward, prepended going backward), oriented to continue it.
void extend_chain(const NodeTable& table, uint32_t node, bool forward, std::vector<bool>& visited,
                  std::deque<OrientedEdge>& chain) {
    for (;;) {
        const std::span<const uint32_t> ends = table.ends_at(node);
        // One end is a tip and three or more are a junction; a branch stops at both.
        if (ends.size() != 2) {
            return;
        }
        uint32_t entry = ends[0];
        if (visited[entry / 2]) {
            entry = ends[1];
            // Both edges are already used when a closed ring has come back round to its start, or
            // when both ends belong to the same edge. Stopping here keeps the walk finite.
            if (visited[entry / 2]) {
                return;
            }
        }
        const uint32_t edge = entry / 2;
        const bool end_at_node = (entry % 2) == 1;
        visited[edge] = true;
        // Going forward the chain leaves through this node, so an edge whose end lies here is
        // reversed. Going backward the chain arrives at this node, so the same edge keeps its
        // direction.
        if (forward) {
            chain.push_back({edge, end_at_node});
        } else {
            chain.push_front({edge, !end_at_node});
        }
        // Continue at the edge's other end.
        node = table.node_of(end_at_node ? 2 * edge : 2 * edge + 1);
    }
}

MedialPath branch_of(std::span<const MedialEdge> edges, const std::deque<OrientedEdge>& chain,
                     size_t index) {
    auto start_of = [&](const OrientedEdge& o) {
        const MedialEdge& e = edges[o.edge];
        return o.reversed ? std::pair(e.end, e.end_radius) : std::pair(e.start, e.start_radius);
    };
    auto end_of = [&](const OrientedEdge& o) {
        const MedialEdge& e = edges[o.edge];
        return o.reversed ? std::pair(e.start, e.start_radius) : std::pair(e.end, e.end_radius);
    };
    auto non_negative = [](double r) { return r < 0.0 ? 0.0 : r; };

    path::SegmentList segments;
    segments.reserve(chain.size());
    MedialPath branch;
    branch.radii.reserve(chain.size() + 1);
    // The chain must hold at least one edge. Radii number one more than segments: the start of the
    // first edge, then the far end of each.
    auto [first, first_radius] = start_of(chain.front());
    branch.radii.push_back(non_negative(first_radius));
    Point3D previous{first.x, first.y, 0.0};
    for (const OrientedEdge& o : chain) {
        auto [point, radius] = end_of(o);
        const Point3D next{point.x, point.y, 0.0};
        segments.push_back(path::PathSegment::line(previous, next));
        branch.radii.push_back(non_negative(radius));
        // Each segment starts at the previous segment's end rather than at its own edge's start,
        // so ends that agree only after rounding still join without a gap.
        previous = next;
    }
    branch.path = std::make_shared<path::BasePath>(
        path::BasePath::create("medial_" + std::to_string(index), std::move(segments), false));
    return branch;
}

}  // namespace

// Positive area marks an outer ring and negative area a hole; a ring of zero area is neither. The
// groups point into the given polygons, which must outlive them.
std::vector<PolygonGroup> group_outers_with_holes(std::span<const Polygon> polygons) {
    std::vector<PolygonGroup> groups;
    std::vector<double> outer_areas;
    for (const Polygon& p : polygons) {
        const double area = p.signed_area();
        if (area > 0.0) {
            groups.push_back({&p, {}});
            outer_areas.push_back(area);
        }
    }
    for (const Polygon& hole : polygons) {
        const double area = hole.signed_area();
        if (!(area < 0.0)) {
            continue;
        }
        const auto centroid = polygon_centroid(hole);
        if (!centroid) {
            continue;
        }
        const double hole_area = std::abs(area);
        std::optional<size_t> owner;
        for (size_t i = 0; i < groups.size(); ++i) {
            // Of the larger outers whose bounding box holds the hole's centroid, the smallest
            // wins. A hole of area 4 inside nested outers of 100 and 25 goes to the one of 25;
            // with no match it is left out.
            if (outer_areas[i] > hole_area &&
                groups[i].outer->bounds().contains(centroid->x, centroid->y) &&
                (!owner || outer_areas[i] < outer_areas[*owner])) {
                owner = i;
            }
        }
        if (owner) {
            groups[*owner].holes.push_back(&hole);
        }
    }
    return groups;
}

std::expected<Vec2, std::string> polygon_centroid(const Polygon& polygon) {
    if (!(std::abs(polygon.signed_area()) >= 1e-9)) {
        return std::unexpected("centroid is undefined for a degenerate polygon with zero area");
    }
    const std::vector<Vec2>& v = polygon.vertices();
    double sum = 0.0;
    double sum_x = 0.0;
    double sum_y = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        // Each term is twice the signed area of the triangle formed with the origin. The unit
        // square gives sum = 2 and sum_x = 3, and the denominator of 6 puts x at 0.5. For
        // clockwise rings the signs cancel, so they work too.
        const double c = a.x * b.y - b.x * a.y;
        sum += c;
        sum_x += (a.x + b.x) * c;
        sum_y += (a.y + b.y) * c;
    }
    const double denominator = 6.0 * sum / 2.0;
    const Vec2 centroid{sum_x / denominator, sum_y / denominator};
    if (std::abs(sum) / 2.0 < 1e-9 || !std::isfinite(centroid.x) || !std::isfinite(centroid.y)) {
        // The chords enclose nothing though the arcs do (a circle of two half
        // arcs): the middle of the bounds stands in, inside the ring's box.
        const lib_polygon::BoundingBox& box = polygon.bounds();
        // Halving before adding keeps very large coordinates from overflowing.
        return Vec2{box.min_x / 2.0 + box.max_x / 2.0, box.min_y / 2.0 + box.max_y / 2.0};
    }
    return centroid;
}

CamResult<std::vector<path::PathPtr>> wall_paths_of_holes(std::span<const Polygon* const> holes) {
    std::vector<path::PathPtr> paths;
    for (size_t i = 0; i < holes.size(); ++i) {
        // The number in the name is the hole's position in the input, so a hole that yields no
        // path leaves a gap in the numbering.
        auto made = path::BasePath::from_polygon(*holes[i], "vcarve-wall-hole-" + std::to_string(i),
                                                 nullptr);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        if (*made) {
            paths.push_back(std::make_shared<path::BasePath>(std::move(**made)));
        }
    }
    return paths;
}

CamResult<void> add_holes_to_input(lib_medial_axis::MedialAxisInput& input,
                                   std::span<const path::PathPtr> holes) {
    for (const path::PathPtr& hole : holes) {
        const std::optional<Polygon> polygon = path::path_polygon(*hole);
        if (!polygon) {
            continue;
        }
        // A ring of two vertices is a hole only when its edges are arcs (a
        // circle of two halves); one that encloses nothing removes nothing.
        if ((!polygon->has_active_arcs() && polygon->vertices().size() < 3) ||
            !(std::abs(polygon->signed_area()) >= 1e-9)) {
            continue;
        }
        auto added = add_polygon(input, *polygon, false);
        if (!added) {
            return added;
        }
    }
    return {};
}

CamResult<std::vector<MedialPath>> medial_axis_of_region(bool parallel, const path::Path& boundary,
                                                         std::span<const path::PathPtr> holes) {
    lib_medial_axis::MedialAxisInput input;
    input.parallel = parallel;
    const std::optional<Polygon> outline = path::path_polygon(boundary);
    if (!outline) {
        // A boundary without a polygon gives no branches and is not treated as an error.
        return std::vector<MedialPath>{};
    }
    // The builder flattens arc edges into chords of at most 0.1 mm and adds
    // straight rings as they are, refusing fewer than three points.
    auto added = add_polygon(input, *outline, true);
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    // The holes have to be in the input before the axis is computed, or the branches would run
    // across them.
    added = add_holes_to_input(input, holes);
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    auto edges = lib_medial_axis::medial_axis_compute(input);
    if (!edges) {
        return std::unexpected(CamError::from_medial_axis_error(edges.error()));
    }
    return chain_medial_edges(*edges);
}

NodeKey NodeKey::of(Vec2 point) {
    // Rounding to a grid lets ends that differ by tiny amounts share a node: 1.0000004 becomes
    // 1000000, the same as 1.0. The cast saturates, so huge coordinates stay within the integer
    // range.
    return {lib_base::saturating_cast<int64_t>(std::round(point.x * 1'000'000.0)),
            lib_base::saturating_cast<int64_t>(std::round(point.y * 1'000'000.0))};
}

std::vector<MedialPath> chain_medial_edges(std::span<const MedialEdge> edges) {
    std::vector<MedialPath> branches;
    if (edges.empty()) {
        return branches;
    }
    const NodeTable table(edges);
    std::vector<bool> visited(edges.size(), false);
    // Each edge ends up in exactly one branch, and branches follow the order of their first
    // unvisited edge. For A-B-C-D starting at edge B-C, the forward walk appends C-D and the
    // backward walk prepends A-B, giving one branch with four radii.
    for (uint32_t e = 0; e < edges.size(); ++e) {
        if (visited[e]) {
            continue;
        }
        // The starting edge must be marked before the walks, which use the mark to tell the edge
        // they came from from the one to follow.
        visited[e] = true;
        std::deque<OrientedEdge> chain{{e, false}};
        extend_chain(table, table.node_of(2 * e + 1), true, visited, chain);
        // On a closed ring the forward walk has already taken every edge, so this one returns at
        // once.
        extend_chain(table, table.node_of(2 * e), false, visited, chain);
        branches.push_back(branch_of(edges, chain, branches.size()));
    }
    return branches;
}

}  // namespace rid_uri::operation::vcarve::medial
