#include "layer.hpp"

#include <utility>

#include "lib_polygon/boolean.hpp"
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

std::expected<PolygonSet, GerberError> run_boolean(std::span<const Polygon> subject,
                                                   std::span<const Polygon> clip, BooleanOp op) {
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

}  // namespace

std::expected<std::vector<CopperShape>, GerberError> assemble_copper(const DrawingState& state) {
    std::optional<PolygonSet> clear;
    if (!state.clear_polygons.empty()) {
        auto united = run_boolean(state.clear_polygons, {}, BooleanOp::Union);
        if (!united) {
            return std::unexpected(united.error());
        }
        clear = std::move(*united);
    }
    const std::string layer = state.file_function.value_or("copper");

    std::vector<CopperShape> shapes;
    for (const NetGroup& group : state.net_groups) {
        auto area = run_boolean(group.polygons, {}, BooleanOp::Union);
        if (!area) {
            return std::unexpected(area.error());
        }
        if (clear && !area->empty()) {
            area = run_boolean(area->polygons(), clear->polygons(), BooleanOp::Difference);
            if (!area) {
                return std::unexpected(area.error());
            }
        }
        const std::string group_name = group.net.empty() ? layer : layer + "-" + group.net;
        size_t index = 0;
        // One island per outer ring, in the order the boolean returned the
        // outer rings, with the holes that lie inside it.
        for (const PolygonSet& island : area->islands()) {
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
                              copper_attributes(layer, group.net)});
        }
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
    auto shapes = assemble_copper(state);
    if (!shapes) {
        return std::unexpected(shapes.error());
    }
    layer.items.items = GerberItems::Copper{std::move(*shapes)};
    return layer;
}

}  // namespace lib_gerber
