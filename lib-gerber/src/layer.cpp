#include "layer.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_gerber {

using lib_polygon::BooleanOp;
using lib_polygon::Clipper;
using lib_polygon::FillRule;
using lib_polygon::PathRole;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

namespace {

// Distance below which an outline chain's ends meet.
constexpr double kClosedChainGap = 0.01;
// Large groups are united in chunks of this many polygons, on several
// threads, and the chunks' unions then united once more: the same region in
// far less time than one sweep over everything. The chunks depend only on
// the drawing, never on the thread count, so the result does not either.
constexpr size_t kUnionChunk = 16384;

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

// One chunk of one list of polygons (a net group's, or the clear ones).
struct Chunk {
    size_t list = 0;
    std::span<const Polygon> polygons;
};

// The non-zero union of every list, each list's chunks united in parallel.
std::vector<Checked> unite_lists(const std::vector<std::span<const Polygon>>& lists) {
    const lib_polygon::Execution execution = lib_polygon::Execution::available();
    std::vector<Chunk> chunks;
    std::vector<size_t> chunk_counts(lists.size(), 0);
    for (size_t k = 0; k < lists.size(); ++k) {
        const std::span<const Polygon> list = lists[k];
        const size_t count = std::max<size_t>(1, (list.size() + kUnionChunk - 1) / kUnionChunk);
        for (size_t c = 0; c < count; ++c) {
            const size_t start = c * kUnionChunk;
            chunks.push_back({k, list.subspan(start, std::min(kUnionChunk, list.size() - start))});
        }
        chunk_counts[k] = count;
    }
    std::vector<Checked> parts = execution.map(chunks, [](const Chunk& chunk) {
        return run_boolean(chunk.polygons, {}, BooleanOp::Union);
    });

    // Lists of one chunk are done; the others unite their chunks' unions.
    std::vector<std::vector<Polygon>> merged(lists.size());
    std::vector<std::optional<GerberError>> failures(lists.size());
    std::vector<Checked> results;
    results.resize(lists.size());
    for (size_t c = 0; c < chunks.size(); ++c) {
        const size_t k = chunks[c].list;
        if (!parts[c]) {
            if (!failures[k]) {
                failures[k] = parts[c].error();
            }
            continue;
        }
        if (chunk_counts[k] == 1) {
            results[k] = std::move(parts[c]);
            continue;
        }
        const auto& rings = parts[c]->polygons();
        merged[k].insert(merged[k].end(), rings.begin(), rings.end());
    }
    std::vector<size_t> pending;
    for (size_t k = 0; k < lists.size(); ++k) {
        if (failures[k]) {
            results[k] = std::unexpected(*failures[k]);
        } else if (chunk_counts[k] > 1) {
            pending.push_back(k);
        }
    }
    std::vector<Checked> finals = execution.map(
        pending, [&](size_t k) { return run_boolean(merged[k], {}, BooleanOp::Union); });
    for (size_t p = 0; p < pending.size(); ++p) {
        results[pending[p]] = std::move(finals[p]);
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
