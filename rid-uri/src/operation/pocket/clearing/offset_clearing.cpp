/*
 * Clears a region with rings offset inwards by the stepover. For the inside-out order the ring
 * levels become a stretch tree, which is turned into cuts once or twice; for any other order each
 * ring becomes one closed loop in level order. Both ways use the same ring levels and return a
 * vector of cut lists, and an error from any stage is passed on unchanged.
 */
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"

#include <utility>

#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/operation/pocket/clearing/stretches.hpp"
#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation::pocket::clearing {

CamResult<CutList> ring_loops(std::span<const RingLevel> levels) {
    CutList cuts;
    for (const RingLevel& level : levels) {
        for (const path::BasePath& ring : level) {
            // A ring without segments has nothing to cut and is left out instead of being
            // converted.
            if (ring.segment_span().empty()) {
                continue;
            }
            auto loop = path::cut_from_path_at_depth(ring, 0.0);
            if (!loop) {
                return std::unexpected(std::move(loop.error()));
            }
            cuts.push_back(std::move(*loop));
        }
    }
    return cuts;
}

CamResult<std::vector<RingLevel>> clearing_ring_levels(const lib_polygon::PolygonSet& region,
                                                       double tool_diameter, double stepover,
                                                       const lib_polygon::Execution& execution) {
    return offset_rings(region, stepover, offset_corner_radius(tool_diameter, stepover), execution);
}

// The tree builder receives the tool radius, while the ring levels are computed from the diameter.
CamResult<StretchTree> inside_out_tree(const lib_polygon::PolygonSet& region, double tool_diameter,
                                       double stepover, const lib_polygon::Execution& execution) {
    auto levels = clearing_ring_levels(region, tool_diameter, stepover, execution);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    return build_stretch_tree(*levels, tool_diameter / 2.0, execution);
}

// Orders the same tree twice: first without a given start, then from the point where the first
// list ends, so that the second can follow on from it.
CamResult<std::vector<CutList>> inside_out_lists(const StretchTree& tree) {
    auto first = ordered_stretch_cuts(tree, std::nullopt);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    std::vector<CutList> lists;
    // Without cuts or a known end point there is nothing to start a second ordering from, and the
    // single list is returned. The end is read before the first list is moved away.
    const std::optional<Point3D> end = first->empty() ? std::nullopt : cut_end_point(first->back());
    if (!end) {
        lists.push_back(std::move(*first));
        return lists;
    }
    auto second = ordered_stretch_cuts(tree, end);
    if (!second) {
        return std::unexpected(std::move(second.error()));
    }
    lists.push_back(std::move(*first));
    lists.push_back(std::move(*second));
    return lists;
}

CamResult<std::vector<CutList>> clear_area_offset(const OffsetClearingStrategy& strategy,
                                                  const lib_polygon::PolygonSet& region,
                                                  double tool_diameter, double stepover) {
    if (region.empty()) {
        // An empty region yields one empty list, not an empty vector, so a successful result holds
        // at least one list on every route.
        return std::vector<CutList>(1);
    }
    if (strategy.order == ClearingOrder::InsideOut) {
        auto tree = inside_out_tree(region, tool_diameter, stepover, strategy.execution);
        if (!tree) {
            return std::unexpected(std::move(tree.error()));
        }
        return inside_out_lists(*tree);
    }
    auto levels = clearing_ring_levels(region, tool_diameter, stepover, strategy.execution);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    auto loops = ring_loops(*levels);
    if (!loops) {
        return std::unexpected(std::move(loops.error()));
    }
    std::vector<CutList> lists;
    lists.push_back(std::move(*loops));
    return lists;
}

}  // namespace rid_uri::operation::pocket::clearing
