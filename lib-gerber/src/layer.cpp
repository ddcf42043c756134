#include "layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib_base/saturate.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_gerber {

using lib_polygon::BooleanOp;
using lib_polygon::BoundingBox;
using lib_polygon::Clipper;
using lib_polygon::FillRule;
using lib_polygon::PathRole;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

namespace {

// Distance below which an outline chain's ends meet.
constexpr double kClosedChainGap = 0.01;
// A list is united as a tree: its polygons ordered in space (each range
// split at its middle along the wider spread of the polygons' centres),
// leaves of at most this many polygons united by one sweep each, and
// sibling unions merged up the tree, each merge sweeping only the islands
// that reach the other side's box. Polygons piled on one another (a block
// stepped and repeated a micrometre apart, pads flashed over each other)
// then cost a sweep per small leaf and per merge of two small unions,
// instead of one sweep whose crossings grow with the square of the pile;
// a sparse board sweeps most islands once. The tree depends only on the
// drawing, never on the thread count, so the result does not either.
constexpr size_t kUnionLeaf = 64;

using Checked = std::expected<PolygonSet, GerberError>;

Checked run_boolean(std::span<const Polygon> subject, std::span<const Polygon> clip, BooleanOp op) {
    Clipper clipper;
    clipper.add_paths(subject, PathRole::Subject);
    if (!clip.empty()) {
        clipper.add_paths(clip, PathRole::Clip);
    }
    auto result = lib_polygon::polygon_boolean_checked(clipper, op, FillRule::NonZero);
    if (!result) {
        return std::unexpected(GerberError::message(result.error().to_string()));
    }
    return std::move(*result);
}

Attributes copper_attributes(const std::string& layer, const std::string& net) {
    Attributes attributes{{"layer", layer}, {"role", "copper"}};
    if (!net.empty()) {
        attributes.emplace("net", net);
    }
    return attributes;
}

// One outer ring of a union with its holes, and the box of the outer ring.
struct Island {
    std::vector<Polygon> rings;
    BoundingBox box;
};
using Islands = std::vector<Island>;
using CheckedIslands = std::expected<Islands, GerberError>;

bool boxes_meet(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

void append_islands(Islands& out, const PolygonSet& area) {
    for (const PolygonSet& island : area.islands()) {
        BoundingBox box = BoundingBox::inverted();
        for (const Polygon& ring : island.polygons()) {
            box.merge(ring.bounds());
        }
        out.push_back({island.polygons(), box});
    }
}

CheckedIslands unite_polygons(std::span<const Polygon> polygons) {
    auto area = run_boolean(polygons, {}, BooleanOp::Union);
    if (!area) {
        return std::unexpected(area.error());
    }
    Islands islands;
    append_islands(islands, *area);
    return islands;
}

// The union of two unions: islands that do not reach the other side's box
// are kept as they are (no point of the other side lies near them), the
// others are swept together.
CheckedIslands merge_unions(Islands a, Islands b) {
    BoundingBox box_a = BoundingBox::inverted();
    BoundingBox box_b = BoundingBox::inverted();
    for (const Island& island : a) {
        box_a.merge(island.box);
    }
    for (const Island& island : b) {
        box_b.merge(island.box);
    }
    Islands merged;
    std::vector<Polygon> swept;
    for (auto [side, other] : {std::pair{&a, &box_b}, std::pair{&b, &box_a}}) {
        for (Island& island : *side) {
            if (boxes_meet(island.box, *other)) {
                std::move(island.rings.begin(), island.rings.end(), std::back_inserter(swept));
            } else {
                merged.push_back(std::move(island));
            }
        }
    }
    if (!swept.empty()) {
        auto area = run_boolean(swept, {}, BooleanOp::Union);
        if (!area) {
            return std::unexpected(area.error());
        }
        append_islands(merged, *area);
    }
    return merged;
}

// A node of a list's union tree: its range of the list's polygons in space
// order, and its two children unless it is a leaf.
struct UnionNode {
    size_t list = 0;
    size_t begin = 0;
    size_t end = 0;
    size_t depth = 0;
    std::optional<std::pair<size_t, size_t>> children;
};

// Orders `order` (indices into `boxes`) so that every range the tree
// splits holds the polygons of one region, and appends the tree's nodes.
size_t build_union_tree(size_t list, std::span<const BoundingBox> boxes, std::vector<size_t>& order,
                        size_t begin, size_t end, size_t depth, std::vector<UnionNode>& nodes) {
    const size_t index = nodes.size();
    nodes.push_back({list, begin, end, depth, std::nullopt});
    if (end - begin <= kUnionLeaf) {
        return index;
    }
    const auto center = [&](size_t i, bool along_x) {
        const BoundingBox& box = boxes[i];
        return along_x ? box.min_x + box.max_x : box.min_y + box.max_y;
    };
    BoundingBox spread = BoundingBox::inverted();
    for (size_t k = begin; k < end; ++k) {
        spread.include(center(order[k], true), center(order[k], false));
    }
    const bool along_x = spread.width() >= spread.height();
    const size_t middle = begin + (end - begin) / 2;
    const auto first = order.begin();
    std::nth_element(first + static_cast<std::ptrdiff_t>(begin),
                     first + static_cast<std::ptrdiff_t>(middle),
                     first + static_cast<std::ptrdiff_t>(end), [&](size_t i, size_t j) {
                         const double ci = center(i, along_x);
                         const double cj = center(j, along_x);
                         return ci < cj || (ci == cj && i < j);
                     });
    const size_t low = build_union_tree(list, boxes, order, begin, middle, depth + 1, nodes);
    const size_t high = build_union_tree(list, boxes, order, middle, end, depth + 1, nodes);
    nodes[index].children = std::pair{low, high};
    return index;
}

// Whether the polygon is a counter-clockwise ring that sees every vertex
// from the mean of its vertices, each edge turning strictly onward about it
// and once round in all: the edges then fill sectors that do not overlap, so
// the ring is simple and the union of it alone is itself. Pads, tracks' ends
// and the united shapes of macro pads are; a polygon that is not is swept.
bool star_shaped_ccw(const Polygon& polygon) {
    const auto& v = polygon.vertices();
    const size_t n = v.size();
    if (n < 3 || !polygon.edge_arcs().empty()) {
        return false;
    }
    lib_polygon::Vec2 c{0.0, 0.0};
    for (const lib_polygon::Vec2 p : v) {
        c = c + p * (1.0 / static_cast<double>(n));
    }
    double turning = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const lib_polygon::Vec2 a = v[i] - c;
        const lib_polygon::Vec2 b = v[(i + 1) % n] - c;
        const double cross = a.x * b.y - a.y * b.x;
        if (!(cross > 0.0)) {
            return false;
        }
        turning += std::atan2(cross, a.x * b.x + a.y * b.y);
    }
    return std::fabs(turning - 2.0 * std::numbers::pi) < 1e-9;
}

// The grid that finds lone polygons: a box over more cells a side, a cell
// with more boxes, or more such large boxes in a list leave the polygons
// concerned (or the whole list) to the sweep, so that the search stays
// linear whatever the drawing.
constexpr double kLoneCellsPerSide = 8.0;
constexpr size_t kLoneBoxesPerCell = 256;
constexpr size_t kLoneLargeBoxes = 64;

// Which polygons of a list can skip the sweep: simple counter-clockwise
// ones (star_shaped_ccw) whose box meets no other polygon's box (a pad no
// track or pad touches).
std::vector<bool> lone_polygons(std::span<const Polygon> polygons,
                                std::span<const BoundingBox> boxes) {
    const size_t n = polygons.size();
    std::vector<bool> lone(n, false);
    if (n < 2) {
        return lone;
    }
    std::vector<double> extents(n);
    for (size_t i = 0; i < n; ++i) {
        extents[i] = std::max(boxes[i].width(), boxes[i].height());
    }
    std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(n / 2),
                     extents.end());
    const double cell = 4.0 * extents[n / 2];
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        return lone;
    }
    using Key = std::pair<int64_t, int64_t>;
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            return std::hash<int64_t>{}(k.first) * 0x9e3779b97f4a7c15ULL ^
                   std::hash<int64_t>{}(k.second);
        }
    };
    const auto index = [&](double v) {
        return lib_base::saturating_cast<int64_t>(std::floor(v / cell));
    };
    std::unordered_map<Key, std::vector<size_t>, KeyHash> grid;
    std::vector<size_t> large;
    for (size_t i = 0; i < n; ++i) {
        const BoundingBox& b = boxes[i];
        const int64_t x0 = index(b.min_x), x1 = index(b.max_x);
        const int64_t y0 = index(b.min_y), y1 = index(b.max_y);
        // Spans in double: saturated indices would overflow a subtraction.
        const double span_x = static_cast<double>(x1) - static_cast<double>(x0);
        const double span_y = static_cast<double>(y1) - static_cast<double>(y0);
        if (span_x >= kLoneCellsPerSide || span_y >= kLoneCellsPerSide) {
            large.push_back(i);
            continue;
        }
        for (int64_t dx = 0; dx <= static_cast<int64_t>(span_x); ++dx) {
            for (int64_t dy = 0; dy <= static_cast<int64_t>(span_y); ++dy) {
                grid[{x0 + dx, y0 + dy}].push_back(i);
            }
        }
    }
    if (large.size() > kLoneLargeBoxes) {
        return lone;
    }
    for (size_t i = 0; i < n; ++i) {
        lone[i] = true;
    }
    for (const size_t i : large) {
        lone[i] = false;
        for (size_t j = 0; j < n; ++j) {
            if (j != i && boxes_meet(boxes[i], boxes[j])) {
                lone[j] = false;
            }
        }
    }
    for (auto& [key, members] : grid) {
        if (members.size() > kLoneBoxesPerCell) {
            for (const size_t i : members) {
                lone[i] = false;
            }
            continue;
        }
        for (size_t a = 0; a < members.size(); ++a) {
            for (size_t b = a + 1; b < members.size(); ++b) {
                if (boxes_meet(boxes[members[a]], boxes[members[b]])) {
                    lone[members[a]] = false;
                    lone[members[b]] = false;
                }
            }
        }
    }
    // Only the polygons no other box meets are checked.
    for (size_t i = 0; i < n; ++i) {
        lone[i] = lone[i] && star_shaped_ccw(polygons[i]);
    }
    return lone;
}

// The non-zero union of every list, the nodes of one depth of every list's
// tree united in parallel, deepest first. Lone convex polygons are islands
// of the union as they stand and join the result unswept.
std::vector<Checked> unite_lists(const std::vector<std::span<const Polygon>>& lists) {
    const lib_polygon::Execution execution = lib_polygon::Execution::available();
    std::vector<UnionNode> nodes;
    std::vector<std::vector<size_t>> orders(lists.size());
    std::vector<std::vector<size_t>> lones(lists.size());
    std::vector<size_t> roots(lists.size());
    size_t deepest = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
        std::vector<BoundingBox> boxes;
        boxes.reserve(lists[k].size());
        for (const Polygon& polygon : lists[k]) {
            boxes.push_back(polygon.bounds());
        }
        const std::vector<bool> lone = lone_polygons(lists[k], boxes);
        orders[k].reserve(lists[k].size());
        for (size_t i = 0; i < lists[k].size(); ++i) {
            (lone[i] ? lones[k] : orders[k]).push_back(i);
        }
        roots[k] = build_union_tree(k, boxes, orders[k], 0, orders[k].size(), 0, nodes);
    }
    for (const UnionNode& node : nodes) {
        deepest = std::max(deepest, node.depth);
    }
    std::vector<CheckedIslands> unions(nodes.size());
    for (size_t depth = deepest + 1; depth-- > 0;) {
        std::vector<size_t> level;
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].depth == depth) {
                level.push_back(n);
            }
        }
        std::vector<CheckedIslands> done = execution.map(level, [&](size_t n) -> CheckedIslands {
            const UnionNode& node = nodes[n];
            if (node.children) {
                CheckedIslands& low = unions[node.children->first];
                CheckedIslands& high = unions[node.children->second];
                if (!low) {
                    return std::unexpected(low.error());
                }
                if (!high) {
                    return std::unexpected(high.error());
                }
                return merge_unions(std::move(*low), std::move(*high));
            }
            std::vector<Polygon> leaf;
            leaf.reserve(node.end - node.begin);
            for (size_t k = node.begin; k < node.end; ++k) {
                leaf.push_back(lists[node.list][orders[node.list][k]]);
            }
            return unite_polygons(leaf);
        });
        for (size_t i = 0; i < level.size(); ++i) {
            unions[level[i]] = std::move(done[i]);
        }
    }
    std::vector<Checked> results;
    results.reserve(lists.size());
    for (size_t k = 0; k < lists.size(); ++k) {
        CheckedIslands& root = unions[roots[k]];
        if (!root) {
            results.push_back(std::unexpected(root.error()));
            continue;
        }
        std::vector<Polygon> rings;
        for (Island& island : *root) {
            std::move(island.rings.begin(), island.rings.end(), std::back_inserter(rings));
        }
        for (const size_t i : lones[k]) {
            rings.push_back(lists[k][i]);
        }
        results.push_back(PolygonSet(std::move(rings)));
    }
    return results;
}

// Where a drawn polygon's vertex cycle is read from: its least vertex (by x,
// then y), so that the same polygon drawn from another vertex compares equal.
size_t cycle_start(const std::vector<lib_polygon::Vec2>& v) {
    size_t start = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i].x < v[start].x || (v[i].x == v[start].x && v[i].y < v[start].y)) {
            start = i;
        }
    }
    return start;
}

struct CycleKey {
    const Polygon* polygon = nullptr;
    size_t start = 0;
};

struct CycleHash {
    size_t operator()(const CycleKey& key) const {
        const auto& v = key.polygon->vertices();
        size_t hash = v.size();
        for (size_t i = 0; i < v.size(); ++i) {
            const lib_polygon::Vec2 p = v[(key.start + i) % v.size()];
            // + 0.0 makes -0.0 hash as 0.0, which it equals.
            for (const double c : {p.x + 0.0, p.y + 0.0}) {
                hash ^= std::hash<double>{}(c) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
            }
        }
        return hash;
    }
};

struct CycleEqual {
    bool operator()(const CycleKey& a, const CycleKey& b) const {
        const auto& va = a.polygon->vertices();
        const auto& vb = b.polygon->vertices();
        if (va.size() != vb.size()) {
            return false;
        }
        for (size_t i = 0; i < va.size(); ++i) {
            if (!(va[(a.start + i) % va.size()] == vb[(b.start + i) % vb.size()])) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

void drop_repeated_polygons(std::vector<Polygon>& polygons) {
    std::unordered_set<CycleKey, CycleHash, CycleEqual> seen;
    seen.reserve(polygons.size());
    std::vector<bool> repeated(polygons.size(), false);
    bool any = false;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& polygon = polygons[i];
        if (!seen.insert({&polygon, cycle_start(polygon.vertices())}).second) {
            repeated[i] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    seen.clear();
    size_t kept = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        if (!repeated[i]) {
            if (kept != i) {
                polygons[kept] = std::move(polygons[i]);
            }
            ++kept;
        }
    }
    polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(kept), polygons.end());
}

namespace {

// One shape per outer ring of the area, in the order the boolean returned
// the outer rings, with the holes that lie inside it.
void append_shapes(std::vector<CopperShape>& shapes, const PolygonSet& area,
                   const std::string& layer, const std::string& net) {
    const std::string group_name = net.empty() ? layer : layer + "-" + net;
    size_t index = 0;
    for (const PolygonSet& island : area.islands()) {
        std::optional<Polygon> outer;
        std::vector<Polygon> holes;
        for (const Polygon& ring : island.polygons()) {
            if (ring.signed_area() > 0.0 && !outer) {
                outer = ring;
            } else if (ring.signed_area() < 0.0 && ring.vertices().size() >= 2) {
                holes.push_back(ring);
            }
        }
        if (!outer) {
            continue;
        }
        const size_t shape_index = index++;
        if (outer->vertices().size() < 2) {
            continue;
        }
        shapes.push_back({"copper-" + group_name + "-" + std::to_string(shape_index),
                          std::move(*outer).into_ccw(), std::move(holes),
                          copper_attributes(layer, net)});
    }
}

// A negative image: the extent of everything drawn, less the copper the
// drawing would give as a positive image.
Checked negative_area(const DrawingState& state, const std::vector<Checked>& positive) {
    lib_polygon::BoundingBox box = lib_polygon::BoundingBox::inverted();
    for (const NetGroup& group : state.net_groups) {
        for (const Polygon& polygon : group.polygons) {
            box.merge(polygon.bounds());
        }
    }
    for (const Polygon& polygon : state.clear_polygons) {
        box.merge(polygon.bounds());
    }
    if (!(box.min_x <= box.max_x && box.min_y <= box.max_y)) {
        return PolygonSet{};
    }
    const Polygon extent = Polygon::from_parts_unchecked({{box.min_x, box.min_y},
                                                          {box.max_x, box.min_y},
                                                          {box.max_x, box.max_y},
                                                          {box.min_x, box.max_y}},
                                                         {});
    std::vector<Polygon> drawn;
    for (const Checked& area : positive) {
        const auto& rings = area->polygons();
        drawn.insert(drawn.end(), rings.begin(), rings.end());
    }
    return run_boolean(std::span<const Polygon>(&extent, 1), drawn, BooleanOp::Difference);
}

}  // namespace

std::expected<std::vector<CopperShape>, GerberError> assemble_copper(const DrawingState& state) {
    // The clear area is the last list.
    std::vector<std::span<const Polygon>> lists;
    for (const NetGroup& group : state.net_groups) {
        lists.emplace_back(group.polygons);
    }
    const bool has_clear = !state.clear_polygons.empty();
    if (has_clear) {
        lists.emplace_back(state.clear_polygons);
    }
    std::vector<Checked> areas = unite_lists(lists);
    std::optional<PolygonSet> clear;
    if (has_clear) {
        if (!areas.back()) {
            return std::unexpected(areas.back().error());
        }
        clear = std::move(*areas.back());
    }
    for (size_t k = 0; k < state.net_groups.size(); ++k) {
        if (!areas[k]) {
            return std::unexpected(areas[k].error());
        }
    }
    if (clear) {
        std::vector<size_t> indices(state.net_groups.size());
        for (size_t k = 0; k < indices.size(); ++k) {
            indices[k] = k;
        }
        std::vector<Checked> cut =
            lib_polygon::Execution::available().map(indices, [&](size_t k) -> Checked {
                if (areas[k]->empty()) {
                    return std::move(*areas[k]);
                }
                return run_boolean(areas[k]->polygons(), clear->polygons(), BooleanOp::Difference);
            });
        for (size_t k = 0; k < cut.size(); ++k) {
            if (!cut[k]) {
                return std::unexpected(cut[k].error());
            }
            areas[k] = std::move(cut[k]);
        }
    }
    const std::string layer = state.file_function.value_or("copper");

    std::vector<CopperShape> shapes;
    if (state.negative_image) {
        auto negative = negative_area(state, areas);
        if (!negative) {
            return std::unexpected(negative.error());
        }
        append_shapes(shapes, *negative, layer, "");
        return shapes;
    }
    for (size_t k = 0; k < state.net_groups.size(); ++k) {
        append_shapes(shapes, *areas[k], layer, state.net_groups[k].net);
    }
    return shapes;
}

std::vector<OutlinePath> assemble_outline(DrawingState& state) {
    if (!state.current_chain.empty()) {
        state.outline_chains.push_back(std::move(state.current_chain));
        state.current_chain.clear();
    }
    std::vector<OutlinePath> paths;
    paths.reserve(state.outline_chains.size());
    for (size_t k = 0; k < state.outline_chains.size(); ++k) {
        const std::vector<OutlineSegment>& chain = state.outline_chains[k];
        OutlinePath path;
        path.name = "outline-" + std::to_string(k);
        path.vertices.reserve(chain.size() + 1);
        path.edge_arcs.reserve(chain.size() + 1);
        path.vertices.push_back(chain.front().start);
        for (const OutlineSegment& segment : chain) {
            path.vertices.push_back(segment.end);
            path.edge_arcs.push_back(
                segment.is_arc ? lib_polygon::EdgeArc::active(segment.center, segment.clockwise)
                               : lib_polygon::EdgeArc::straight());
        }
        path.edge_arcs.push_back(lib_polygon::EdgeArc::straight());
        path.closed = lib_polygon::length(chain.back().end - chain.front().start) < kClosedChainGap;
        path.attributes = {{"layer", "outline"}, {"role", "outline"}};
        paths.push_back(std::move(path));
    }
    return paths;
}

std::expected<GerberLayer, GerberError> assemble_layer(DrawingState state) {
    GerberLayer layer;
    layer.flashes_without_aperture = state.flashes_without_aperture;
    if (state.is_outline()) {
        layer.items.items = GerberItems::Outline{assemble_outline(state)};
        return layer;
    }
    for (NetGroup& group : state.net_groups) {
        drop_repeated_polygons(group.polygons);
    }
    drop_repeated_polygons(state.clear_polygons);
    auto shapes = assemble_copper(state);
    if (!shapes) {
        return std::unexpected(shapes.error());
    }
    layer.items.items = GerberItems::Copper{std::move(*shapes)};
    return layer;
}

}  // namespace lib_gerber
