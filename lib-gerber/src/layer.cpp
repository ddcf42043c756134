#include "layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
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

// A node of a union tree: its range of the list's polygons in space order,
// its height above the leaves, and its two children unless it is a leaf.
struct UnionNode {
    size_t list = 0;
    size_t begin = 0;
    size_t end = 0;
    size_t height = 0;
    std::optional<std::pair<size_t, size_t>> children;
};

// Orders `order` (indices into `boxes`) so that every range the tree
// splits holds the polygons of one region, and appends the tree's nodes.
size_t build_union_tree(size_t list, std::span<const BoundingBox> boxes, std::vector<size_t>& order,
                        size_t begin, size_t end, std::vector<UnionNode>& nodes) {
    const size_t index = nodes.size();
    nodes.push_back({list, begin, end, 0, std::nullopt});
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
    const size_t low = build_union_tree(list, boxes, order, begin, middle, nodes);
    const size_t high = build_union_tree(list, boxes, order, middle, end, nodes);
    nodes[index].children = std::pair{low, high};
    nodes[index].height = 1 + std::max(nodes[low].height, nodes[high].height);
    return index;
}

// Whether the polygon is a counter-clockwise ring that sees every vertex
// from the mean of its vertices, each edge turning strictly onward about it
// and once round in all (one edge crosses the ray from the mean towards
// +x): the edges then fill sectors that do not overlap, so the ring is
// simple and the union of it alone is itself. Pads, tracks' ends and the
// united shapes of macro pads are; a polygon that is not is swept.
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
    size_t crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const lib_polygon::Vec2 a = v[i] - c;
        const lib_polygon::Vec2 b = v[i + 1 < n ? i + 1 : 0] - c;
        if (!(a.x * b.y - a.y * b.x > 0.0)) {
            return false;
        }
        // Turning onward by less than a half turn from below the axis to on
        // or above it passes the ray at +x, never the one at -x.
        if (a.y < 0.0 && b.y >= 0.0) {
            ++crossings;
        }
    }
    return crossings == 1;
}

// The grid that finds which polygons meet: a box over more cells a side, a
// cell with more boxes, or more such large boxes in a list put the polygons
// concerned (or the whole list) in one group, so that the search stays
// linear whatever the drawing.
constexpr int64_t kGroupCellsPerSide = 8;
constexpr size_t kGroupBoxesPerCell = 256;
constexpr size_t kGroupLargeBoxes = 64;

// Joined sets of indices; each set is named by its least index.
class JoinedSets {
  public:
    explicit JoinedSets(size_t n) : parent_(n) {
        for (size_t i = 0; i < n; ++i) {
            parent_[i] = i;
        }
    }
    size_t find(size_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent_[std::max(a, b)] = std::min(a, b);
        }
    }

  private:
    std::vector<size_t> parent_;
};

// The list's polygons in groups whose boxes meet one another, chained: no
// polygon meets one of another group, so each group's union is found alone
// and the list's union is all of them side by side. A group may also hold
// polygons that do not meet (those the grid gives up on), never fewer.
// Groups are in the order of their first polygon, each in list order.
std::vector<std::vector<size_t>> touching_groups(std::span<const BoundingBox> boxes) {
    const size_t n = boxes.size();
    std::vector<std::vector<size_t>> groups;
    const auto one_group = [&] {
        groups.assign(1, {});
        for (size_t i = 0; i < n; ++i) {
            groups.front().push_back(i);
        }
        return groups;
    };
    if (n < 2) {
        return one_group();
    }
    std::vector<double> extents(n);
    for (size_t i = 0; i < n; ++i) {
        extents[i] = std::max(boxes[i].width(), boxes[i].height());
    }
    std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(n / 2),
                     extents.end());
    const double cell = 4.0 * extents[n / 2];
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        return one_group();
    }
    const auto index = [&](double v) {
        return lib_base::saturating_cast<int64_t>(std::floor(v / cell));
    };
    // (cell column, cell row, polygon) for every cell a box covers.
    struct Entry {
        int64_t x = 0;
        int64_t y = 0;
        size_t polygon = 0;
    };
    std::vector<Entry> entries;
    entries.reserve(2 * n);
    std::vector<size_t> large;
    for (size_t i = 0; i < n; ++i) {
        const BoundingBox& b = boxes[i];
        const int64_t x0 = index(b.min_x), x1 = index(b.max_x);
        const int64_t y0 = index(b.min_y), y1 = index(b.max_y);
        // Spans in double: saturated indices would overflow a subtraction.
        const double span_x = static_cast<double>(x1) - static_cast<double>(x0);
        const double span_y = static_cast<double>(y1) - static_cast<double>(y0);
        if (span_x >= static_cast<double>(kGroupCellsPerSide) ||
            span_y >= static_cast<double>(kGroupCellsPerSide)) {
            large.push_back(i);
            continue;
        }
        for (int64_t dx = 0; dx <= static_cast<int64_t>(span_x); ++dx) {
            for (int64_t dy = 0; dy <= static_cast<int64_t>(span_y); ++dy) {
                entries.push_back({x0 + dx, y0 + dy, i});
            }
        }
    }
    if (large.size() > kGroupLargeBoxes) {
        return one_group();
    }
    JoinedSets sets(n);
    for (const size_t i : large) {
        for (size_t j = 0; j < n; ++j) {
            if (j != i && boxes_meet(boxes[i], boxes[j])) {
                sets.join(i, j);
            }
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.polygon < b.polygon;
    });
    for (size_t first = 0; first < entries.size();) {
        size_t last = first + 1;
        while (last < entries.size() && entries[last].x == entries[first].x &&
               entries[last].y == entries[first].y) {
            ++last;
        }
        if (last - first > kGroupBoxesPerCell) {
            for (size_t a = first + 1; a < last; ++a) {
                sets.join(entries[first].polygon, entries[a].polygon);
            }
        } else {
            for (size_t a = first; a < last; ++a) {
                for (size_t b = a + 1; b < last; ++b) {
                    if (boxes_meet(boxes[entries[a].polygon], boxes[entries[b].polygon])) {
                        sets.join(entries[a].polygon, entries[b].polygon);
                    }
                }
            }
        }
        first = last;
    }
    constexpr size_t kNoGroup = std::numeric_limits<size_t>::max();
    std::vector<size_t> group_of(n, kNoGroup);
    for (size_t i = 0; i < n; ++i) {
        // A set's least index comes first and names it.
        const size_t root = sets.find(i);
        if (group_of[root] == kNoGroup) {
            group_of[root] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[root]].push_back(i);
    }
    return groups;
}

// The non-zero union of every list as islands. Each list falls into groups
// of polygons that meet (touching_groups); a group of one simple
// counter-clockwise polygon is an island as it stands, any other is united
// as a tree. The nodes of all the trees are united in parallel, leaves
// first, then every node whose children are done. The islands come in the
// order of the groups' first polygons.
std::vector<CheckedIslands> unite_lists(const std::vector<std::span<const Polygon>>& lists) {
    const lib_polygon::Execution execution = lib_polygon::Execution::available();
    std::vector<UnionNode> nodes;
    std::vector<std::vector<size_t>> orders(lists.size());
    // Per list and group in order: the root of its tree, or the polygon
    // that stands alone.
    struct Part {
        bool alone = false;
        size_t index = 0;
    };
    std::vector<std::vector<Part>> parts(lists.size());
    for (size_t k = 0; k < lists.size(); ++k) {
        std::vector<BoundingBox> boxes;
        boxes.reserve(lists[k].size());
        for (const Polygon& polygon : lists[k]) {
            boxes.push_back(polygon.bounds());
        }
        if (boxes.empty()) {
            continue;
        }
        orders[k].reserve(lists[k].size());
        for (const std::vector<size_t>& group : touching_groups(boxes)) {
            if (group.size() == 1 && star_shaped_ccw(lists[k][group.front()])) {
                parts[k].push_back({true, group.front()});
                continue;
            }
            const size_t begin = orders[k].size();
            orders[k].insert(orders[k].end(), group.begin(), group.end());
            parts[k].push_back(
                {false, build_union_tree(k, boxes, orders[k], begin, orders[k].size(), nodes)});
        }
    }
    size_t highest = 0;
    for (const UnionNode& node : nodes) {
        highest = std::max(highest, node.height);
    }
    std::vector<CheckedIslands> unions(nodes.size());
    for (size_t height = 0; height <= highest && !nodes.empty(); ++height) {
        std::vector<size_t> level;
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].height == height) {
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
    std::vector<CheckedIslands> results;
    results.reserve(lists.size());
    for (size_t k = 0; k < lists.size(); ++k) {
        Islands islands;
        std::optional<GerberError> failure;
        for (const Part& part : parts[k]) {
            if (part.alone) {
                const Polygon& polygon = lists[k][part.index];
                islands.push_back({{polygon}, polygon.bounds()});
                continue;
            }
            CheckedIslands& united = unions[part.index];
            if (!united) {
                failure = united.error();
                break;
            }
            std::move(united->begin(), united->end(), std::back_inserter(islands));
        }
        if (failure) {
            results.push_back(std::unexpected(std::move(*failure)));
        } else {
            results.push_back(std::move(islands));
        }
    }
    return results;
}

// Every ring of the islands, in order.
std::vector<Polygon> island_rings(const Islands& islands) {
    std::vector<Polygon> rings;
    for (const Island& island : islands) {
        rings.insert(rings.end(), island.rings.begin(), island.rings.end());
    }
    return rings;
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

// Vertices of a cycle that its hash reads from its start: enough to tell
// apart shapes of one size placed in different places; the equality reads
// them all.
constexpr size_t kHashedVertices = 8;

struct CycleHash {
    size_t operator()(const CycleKey& key) const {
        const auto& v = key.polygon->vertices();
        size_t hash = v.size();
        for (size_t i = 0; i < std::min(v.size(), kHashedVertices); ++i) {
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

// The island's outer ring (the first of positive area) and its holes.
struct IslandRings {
    const Polygon* outer = nullptr;
    std::vector<const Polygon*> holes;
};

IslandRings rings_of(const Island& island) {
    IslandRings out;
    for (const Polygon& ring : island.rings) {
        if (ring.signed_area() > 0.0 && out.outer == nullptr) {
            out.outer = &ring;
        } else if (ring.signed_area() < 0.0) {
            out.holes.push_back(&ring);
        }
    }
    return out;
}

// The area less the islands of `clear` that reach its box.
CheckedIslands subtract(Islands area, const Islands& clear) {
    BoundingBox box = BoundingBox::inverted();
    for (const Island& island : area) {
        box.merge(island.box);
    }
    std::vector<Polygon> cutting;
    for (const Island& island : clear) {
        if (boxes_meet(island.box, box)) {
            cutting.insert(cutting.end(), island.rings.begin(), island.rings.end());
        }
    }
    if (cutting.empty()) {
        return area;
    }
    auto cut = run_boolean(island_rings(area), cutting, BooleanOp::Difference);
    if (!cut) {
        return std::unexpected(cut.error());
    }
    Islands islands;
    append_islands(islands, *cut);
    return islands;
}

// Cuts the area of every dark group by the clear runs drawn after it, in
// place: the runs taken from the last back, each run's dark groups cut by
// the union of the clear runs that follow it, which then takes in the
// run's own clear groups. A clear object thus removes what was drawn
// before it and nothing drawn after it.
std::expected<void, GerberError> cut_by_later_clear(const std::vector<DrawnGroup>& groups,
                                                    std::vector<Islands>& areas) {
    std::vector<size_t> order(groups.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return groups[a].run > groups[b].run; });
    Islands later;
    for (size_t first = 0; first < order.size();) {
        size_t last = first;
        while (last < order.size() && groups[order[last]].run == groups[order[first]].run) {
            ++last;
        }
        std::vector<size_t> dark;
        for (size_t k = first; k < last; ++k) {
            if (groups[order[k]].dark && !areas[order[k]].empty()) {
                dark.push_back(order[k]);
            }
        }
        if (!later.empty() && !dark.empty()) {
            std::vector<CheckedIslands> cut = lib_polygon::Execution::available().map(
                dark, [&](size_t g) { return subtract(std::move(areas[g]), later); });
            for (size_t k = 0; k < dark.size(); ++k) {
                if (!cut[k]) {
                    return std::unexpected(cut[k].error());
                }
                areas[dark[k]] = std::move(*cut[k]);
            }
        }
        for (size_t k = first; k < last; ++k) {
            if (!groups[order[k]].dark && !areas[order[k]].empty()) {
                auto merged = merge_unions(std::move(later), std::move(areas[order[k]]));
                if (!merged) {
                    return std::unexpected(merged.error());
                }
                later = std::move(*merged);
            }
        }
        first = last;
    }
    return {};
}

// One island of the layer's copper and the nets whose copper it holds.
struct NetIsland {
    Island island;
    // Indices into the layer's list of nets, ascending.
    std::vector<size_t> nets;
    // Its place among the layer's shapes: the least place of the nets'
    // islands it holds (by net, then by island).
    size_t rank = 0;
};

// Which island holds each point (inside or on its outer ring, not inside a
// hole); none for a point that no island holds.
std::vector<std::optional<size_t>> island_owners(const Islands& islands,
                                                 std::span<const lib_polygon::Vec2> points) {
    std::vector<std::optional<size_t>> owner(points.size());
    std::vector<size_t> by_x(points.size());
    for (size_t k = 0; k < by_x.size(); ++k) {
        by_x[k] = k;
    }
    std::sort(by_x.begin(), by_x.end(),
              [&](size_t a, size_t b) { return points[a].x < points[b].x; });
    for (size_t o = 0; o < islands.size(); ++o) {
        const IslandRings rings = rings_of(islands[o]);
        if (rings.outer == nullptr) {
            continue;
        }
        const BoundingBox& box = rings.outer->bounds();
        const auto from = std::lower_bound(by_x.begin(), by_x.end(), box.min_x,
                                           [&](size_t k, double x) { return points[k].x < x; });
        std::vector<size_t> candidates;
        std::vector<lib_polygon::Vec2> at;
        for (auto it = from; it != by_x.end() && points[*it].x <= box.max_x; ++it) {
            const lib_polygon::Vec2 p = points[*it];
            if (!owner[*it] && p.y >= box.min_y && p.y <= box.max_y) {
                candidates.push_back(*it);
                at.push_back(p);
            }
        }
        if (candidates.empty()) {
            continue;
        }
        const std::vector<lib_polygon::PointLocation> in_outer =
            rings.outer->locate_points(at, false);
        std::vector<bool> held(candidates.size());
        for (size_t k = 0; k < candidates.size(); ++k) {
            held[k] = in_outer[k] != lib_polygon::PointLocation::Outside;
        }
        for (const Polygon* hole : rings.holes) {
            std::vector<size_t> within;
            std::vector<lib_polygon::Vec2> hole_at;
            for (size_t k = 0; k < candidates.size(); ++k) {
                if (held[k] && hole->bounds().contains(at[k].x, at[k].y)) {
                    within.push_back(k);
                    hole_at.push_back(at[k]);
                }
            }
            if (within.empty()) {
                continue;
            }
            const std::vector<lib_polygon::PointLocation> in_hole =
                hole->locate_points(hole_at, false);
            for (size_t k = 0; k < within.size(); ++k) {
                if (in_hole[k] == lib_polygon::PointLocation::Inside) {
                    held[within[k]] = false;
                }
            }
        }
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (held[k]) {
                owner[candidates[k]] = o;
            }
        }
    }
    return owner;
}

// A group of islands of several nets whose boxes meet, united, each island
// of the union taking the nets of the islands it holds. `entries` are the
// (net, island) pairs of the group with their places.
struct NetEntry {
    size_t net = 0;
    const Island* island = nullptr;
    size_t place = 0;
};

std::expected<std::vector<NetIsland>, GerberError> unite_group(std::span<const NetEntry> entries) {
    std::vector<Polygon> rings;
    std::vector<lib_polygon::Vec2> probes;
    std::vector<size_t> probing;
    for (size_t k = 0; k < entries.size(); ++k) {
        const Island& island = *entries[k].island;
        rings.insert(rings.end(), island.rings.begin(), island.rings.end());
        if (const Polygon* outer = rings_of(island).outer; outer != nullptr) {
            probes.push_back(outer->vertices().front());
            probing.push_back(k);
        }
    }
    auto area = run_boolean(rings, {}, BooleanOp::Union);
    if (!area) {
        return std::unexpected(area.error());
    }
    Islands united;
    append_islands(united, *area);
    std::vector<NetIsland> out(united.size());
    constexpr size_t kNoPlace = std::numeric_limits<size_t>::max();
    for (NetIsland& island : out) {
        island.rank = kNoPlace;
    }
    const std::vector<std::optional<size_t>> owner = island_owners(united, probes);
    for (size_t p = 0; p < probing.size(); ++p) {
        if (!owner[p]) {
            continue;
        }
        const NetEntry& entry = entries[probing[p]];
        NetIsland& island = out[*owner[p]];
        island.nets.push_back(entry.net);
        island.rank = std::min(island.rank, entry.place);
    }
    for (size_t o = 0; o < out.size(); ++o) {
        out[o].island = std::move(united[o]);
        std::sort(out[o].nets.begin(), out[o].nets.end());
        out[o].nets.erase(std::unique(out[o].nets.begin(), out[o].nets.end()), out[o].nets.end());
        if (out[o].rank == kNoPlace) {
            // Rounding left the union's island without a probe: placed
            // after the group's first island, with no net.
            out[o].rank = entries.front().place;
        }
    }
    return out;
}

// The layer's copper: the islands of every net united, in the order of
// the nets and of each net's islands. Islands of several nets whose boxes
// meet are united, so that a pad inside a pour of no net, or of its own
// net drawn apart, is one area with it; islands that meet nothing of
// another net stand as they are.
std::expected<std::vector<NetIsland>, GerberError> unite_nets(std::vector<Islands> per_net) {
    std::vector<NetEntry> entries;
    std::vector<BoundingBox> boxes;
    for (size_t net = 0; net < per_net.size(); ++net) {
        for (const Island& island : per_net[net]) {
            entries.push_back({net, &island, entries.size()});
            boxes.push_back(island.box);
        }
    }
    std::vector<NetIsland> out;
    if (entries.empty()) {
        return out;
    }
    std::vector<std::vector<NetEntry>> mixed;
    for (const std::vector<size_t>& group : touching_groups(boxes)) {
        bool one_net = true;
        for (const size_t k : group) {
            one_net = one_net && entries[k].net == entries[group.front()].net;
        }
        if (one_net) {
            // One net's islands are one union's: they do not overlap.
            for (const size_t k : group) {
                out.push_back({*entries[k].island, {entries[k].net}, entries[k].place});
            }
            continue;
        }
        std::vector<NetEntry>& joined = mixed.emplace_back();
        for (const size_t k : group) {
            joined.push_back(entries[k]);
        }
    }
    std::vector<std::expected<std::vector<NetIsland>, GerberError>> united =
        lib_polygon::Execution::available().map(
            mixed, [](const std::vector<NetEntry>& group) { return unite_group(group); });
    for (auto& islands : united) {
        if (!islands) {
            return std::unexpected(islands.error());
        }
        std::move(islands->begin(), islands->end(), std::back_inserter(out));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NetIsland& a, const NetIsland& b) { return a.rank < b.rank; });
    return out;
}

// Names the island's shape after its group (the layer, or the layer and
// the net), each group counting its islands with an outer ring from 0, and
// appends it with its holes; an outer ring of fewer than two vertices
// takes its number but makes no shape.
void append_shape(std::vector<CopperShape>& shapes, Island island, const std::string& layer,
                  const std::string& net, std::map<std::string, size_t>& numbers) {
    std::optional<Polygon> outer;
    std::vector<Polygon> holes;
    for (Polygon& ring : island.rings) {
        if (ring.signed_area() > 0.0 && !outer) {
            outer = std::move(ring);
        } else if (ring.signed_area() < 0.0 && ring.vertices().size() >= 2) {
            holes.push_back(std::move(ring));
        }
    }
    if (!outer) {
        return;
    }
    const std::string group_name = net.empty() ? layer : layer + "-" + net;
    const size_t shape_index = numbers[group_name]++;
    if (outer->vertices().size() < 2) {
        return;
    }
    shapes.push_back({"copper-" + group_name + "-" + std::to_string(shape_index),
                      std::move(*outer).into_ccw(), std::move(holes),
                      copper_attributes(layer, net)});
}

// A negative image: the extent of everything drawn, less the copper the
// drawing would give as a positive image.
Checked negative_area(const DrawingState& state, const std::vector<NetIsland>& positive) {
    lib_polygon::BoundingBox box = lib_polygon::BoundingBox::inverted();
    for (const DrawnGroup& group : state.groups) {
        for (const Polygon& polygon : group.polygons) {
            box.merge(polygon.bounds());
        }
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
    for (const NetIsland& island : positive) {
        drawn.insert(drawn.end(), island.island.rings.begin(), island.island.rings.end());
    }
    return run_boolean(std::span<const Polygon>(&extent, 1), drawn, BooleanOp::Difference);
}

// Copper shapes that hold copper of more than one net named in the file,
// for the warning: how many, and the nets of the first.
struct MixedNets {
    size_t shapes = 0;
    std::vector<std::string> first;
};

}  // namespace

std::expected<std::vector<CopperShape>, GerberError> assemble_copper(
    const DrawingState& state, std::vector<std::string>& warnings) {
    std::vector<std::span<const Polygon>> lists;
    lists.reserve(state.groups.size());
    for (const DrawnGroup& group : state.groups) {
        lists.emplace_back(group.polygons);
    }
    std::vector<CheckedIslands> united = unite_lists(lists);
    std::vector<Islands> areas;
    areas.reserve(united.size());
    for (CheckedIslands& area : united) {
        if (!area) {
            return std::unexpected(area.error());
        }
        areas.push_back(std::move(*area));
    }
    if (auto cut = cut_by_later_clear(state.groups, areas); !cut) {
        return std::unexpected(cut.error());
    }
    // The nets in order of first use, each with its dark groups' areas.
    std::vector<std::string> nets;
    std::vector<std::vector<size_t>> net_groups;
    for (size_t g = 0; g < state.groups.size(); ++g) {
        if (!state.groups[g].dark) {
            continue;
        }
        const auto known = std::find(nets.begin(), nets.end(), state.groups[g].net);
        if (known == nets.end()) {
            nets.push_back(state.groups[g].net);
            net_groups.push_back({g});
        } else {
            net_groups[static_cast<size_t>(known - nets.begin())].push_back(g);
        }
    }
    std::vector<CheckedIslands> per_net =
        lib_polygon::Execution::available().map(net_groups, [&](const std::vector<size_t>& list) {
            CheckedIslands net = std::move(areas[list.front()]);
            for (size_t k = 1; k < list.size() && net; ++k) {
                net = merge_unions(std::move(*net), std::move(areas[list[k]]));
            }
            return net;
        });
    std::vector<Islands> net_islands;
    net_islands.reserve(per_net.size());
    for (CheckedIslands& net : per_net) {
        if (!net) {
            return std::unexpected(net.error());
        }
        net_islands.push_back(std::move(*net));
    }
    auto copper = unite_nets(std::move(net_islands));
    if (!copper) {
        return std::unexpected(copper.error());
    }
    const std::string layer = state.file_function.value_or("copper");

    std::vector<CopperShape> shapes;
    std::map<std::string, size_t> numbers;
    if (state.negative_image) {
        auto negative = negative_area(state, *copper);
        if (!negative) {
            return std::unexpected(negative.error());
        }
        Islands islands;
        append_islands(islands, *negative);
        for (Island& island : islands) {
            append_shape(shapes, std::move(island), layer, "", numbers);
        }
        return shapes;
    }
    MixedNets mixed;
    for (NetIsland& island : *copper) {
        std::vector<std::string> named;
        for (const size_t net : island.nets) {
            if (!nets[net].empty()) {
                named.push_back(nets[net]);
            }
        }
        if (named.size() > 1 && mixed.shapes++ == 0) {
            mixed.first = named;
        }
        append_shape(shapes, std::move(island.island), layer, named.size() == 1 ? named[0] : "",
                     numbers);
    }
    if (mixed.shapes > 0) {
        std::string first;
        for (size_t k = 0; k < mixed.first.size(); ++k) {
            first += (k == 0 ? "" : k + 1 == mixed.first.size() ? " and " : ", ") + mixed.first[k];
        }
        warnings.push_back(std::to_string(mixed.shapes) +
                           (mixed.shapes == 1 ? " copper shape joins" : " copper shapes join") +
                           " the copper of several nets (" + first +
                           (mixed.shapes == 1 ? "" : ", and others") + "): named without a net");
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
            // A full turn (an arc back to its start) is two half turns: an
            // edge from a vertex to itself has no length.
            if (segment.is_arc && segment.end == segment.start && segment.center != segment.start) {
                path.vertices.push_back(segment.center * 2.0 - segment.start);
                path.edge_arcs.push_back(
                    lib_polygon::EdgeArc::active(segment.center, segment.clockwise));
            }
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

namespace {

// Drawn polygons per piece of work when their areas are found.
constexpr size_t kOrientChunk = 1024;

// Finds every drawn polygon's area and box on several threads, and turns
// counter-clockwise a flash's shape that its move left clockwise.
void orient_polygons(DrawingState& state) {
    std::vector<std::span<Polygon>> chunks;
    const auto add = [&](std::vector<Polygon>& polygons) {
        for (size_t begin = 0; begin < polygons.size(); begin += kOrientChunk) {
            chunks.emplace_back(polygons.data() + begin,
                                std::min(kOrientChunk, polygons.size() - begin));
        }
    };
    for (DrawnGroup& group : state.groups) {
        add(group.polygons);
    }
    lib_polygon::Execution::available().map(chunks, [](std::span<Polygon> chunk) {
        for (Polygon& polygon : chunk) {
            if (polygon.signed_area() < 0.0) {
                polygon = polygon.reversed();
            }
        }
        return chunk.size();
    });
}

// Places the copies of every repeated block: the block's polygons of a list
// united once, and that union moved to each copy's offset, so that the
// copies cost what the block's outline holds rather than all it drew.
std::expected<void, GerberError> place_repeats(DrawingState& state) {
    for (const RepeatedPolygons& repeat : state.repeats) {
        std::vector<Polygon>& list = state.groups[repeat.group].polygons;
        auto block = run_boolean(
            std::span<const Polygon>(list).subspan(repeat.begin, repeat.end - repeat.begin), {},
            BooleanOp::Union);
        if (!block) {
            return std::unexpected(block.error());
        }
        const std::vector<Polygon>& rings = block->polygons();
        list.reserve(list.size() + rings.size() * repeat.offsets.size());
        for (const lib_polygon::Vec2 offset : repeat.offsets) {
            for (const Polygon& ring : rings) {
                std::vector<lib_polygon::Vec2> vertices = ring.vertices();
                for (lib_polygon::Vec2& v : vertices) {
                    v = v + offset;
                }
                list.push_back(Polygon::from_parts_unchecked(std::move(vertices), {}));
            }
        }
    }
    state.repeats.clear();
    return {};
}

}  // namespace

std::expected<GerberLayer, GerberError> assemble_layer(DrawingState state) {
    GerberLayer layer;
    layer.flashes_without_aperture = state.flashes_without_aperture;
    if (state.is_outline()) {
        layer.items.items = GerberItems::Outline{assemble_outline(state)};
        return layer;
    }
    orient_polygons(state);
    if (auto placed = place_repeats(state); !placed) {
        return std::unexpected(placed.error());
    }
    for (DrawnGroup& group : state.groups) {
        drop_repeated_polygons(group.polygons);
    }
    auto shapes = assemble_copper(state, layer.warnings);
    if (!shapes) {
        return std::unexpected(shapes.error());
    }
    layer.items.items = GerberItems::Copper{std::move(*shapes)};
    return layer;
}

}  // namespace lib_gerber
