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

CamResult<std::vector<CutList>> clear_area_offset(const OffsetClearingStrategy& strategy,
                                                  const lib_polygon::PolygonSet& region,
                                                  double tool_diameter, double stepover) {
    if (region.empty()) {
        return std::vector<CutList>(1);
    }
    const double radius = offset_corner_radius(tool_diameter, stepover);
    auto levels = offset_rings(region, stepover, radius, strategy.execution);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    if (strategy.order != ClearingOrder::InsideOut) {
        auto loops = ring_loops(*levels);
        if (!loops) {
            return std::unexpected(std::move(loops.error()));
        }
        std::vector<CutList> lists;
        lists.push_back(std::move(*loops));
        return lists;
    }
    auto tree = build_stretch_tree(*levels, tool_diameter / 2.0, strategy.execution);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    auto first = ordered_stretch_cuts(*tree, std::nullopt);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    std::vector<CutList> lists;
    if (first->empty()) {
        lists.push_back(std::move(*first));
        return lists;
    }
    const std::optional<Point3D> end = cut_end_point(first->back());
    if (!end) {
        lists.push_back(std::move(*first));
        return lists;
    }
    auto second = ordered_stretch_cuts(*tree, end);
    if (!second) {
        return std::unexpected(std::move(second.error()));
    }
    lists.push_back(std::move(*first));
    lists.push_back(std::move(*second));
    return lists;
}

}  // namespace rid_uri::operation::pocket::clearing
