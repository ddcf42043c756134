/*
 * Chooses the clearing routine that fits the strategy held in a variant and brings the differing
 * results to common shapes. clear_area returns one list of cuts, clear_area_lists returns several,
 * and clear_area_stretches handles inside-out offset clearing through a tree of stretches. The
 * first two call into each other's cases, so a new strategy has to be considered in both.
 */
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"

#include <utility>

#include "rid_uri/operation/pocket/clearing/hsm/hsm_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/operation/pocket/clearing/stretches.hpp"

namespace rid_uri::operation::pocket::clearing {

// Only the offset strategy uses tool_diameter; the others work from the stepover alone.
CamResult<CutList> clear_area(const ClearingStrategy& strategy,
                              const lib_polygon::PolygonSet& region, double tool_diameter,
                              double stepover) {
    if (const auto* line = std::get_if<LineClearingStrategy>(&strategy)) {
        if (region.empty()) {
            return CutList{};
        }
        return line_clearing(region, stepover, line->angle, line->cut_direction, line->execution);
    }
    if (const auto* zigzag = std::get_if<ZigZagClearingStrategy>(&strategy)) {
        if (region.empty()) {
            return CutList{};
        }
        return zigzag_clearing(region, stepover, zigzag->angle, zigzag->execution);
    }
    if (const auto* offset = std::get_if<OffsetClearingStrategy>(&strategy)) {
        auto lists = clear_area_offset(*offset, region, tool_diameter, stepover);
        if (!lists) {
            return std::unexpected(std::move(lists.error()));
        }
        // Just the first list is handed on, or an empty one if there is none. Callers that need
        // all the lists of an offset clearing use clear_area_lists.
        return lists->empty() ? CutList{} : std::move(lists->front());
    }
    // std::get throws when the variant holds another type, so any new strategy needs its branch
    // above. An empty region needs no test here, since hsm_clearing returns no cuts for it.
    return hsm::hsm_clearing(std::get<SpiralClearingStrategy>(strategy).execution, region,
                             stepover);
}

CamResult<std::vector<CutList>> clear_area_lists(const ClearingStrategy& strategy,
                                                 const lib_polygon::PolygonSet& region,
                                                 double tool_diameter, double stepover) {
    if (const auto* offset = std::get_if<OffsetClearingStrategy>(&strategy)) {
        return clear_area_offset(*offset, region, tool_diameter, stepover);
    }
    auto cuts = clear_area(strategy, region, tool_diameter, stepover);
    if (!cuts) {
        return std::unexpected(std::move(cuts.error()));
    }
    // The result always has exactly one list here, even when that list is empty, so an empty
    // vector is not the sign for "nothing to cut" with these strategies.
    std::vector<CutList> lists;
    lists.push_back(std::move(*cuts));
    return lists;
}

// Three outcomes must be kept apart: an error, an empty optional when the order is not inside-out
// and this method does not apply, and a vector of lists, which is itself empty for an empty
// region.
CamResult<std::optional<std::vector<CutList>>> clear_area_stretches(
    const OffsetClearingStrategy& strategy, const lib_polygon::PolygonSet& region,
    double tool_diameter, double stepover) {
    if (strategy.order != ClearingOrder::InsideOut) {
        return std::optional<std::vector<CutList>>();
    }
    if (region.empty()) {
        return std::optional<std::vector<CutList>>(std::vector<CutList>{});
    }
    auto tree = inside_out_tree(region, tool_diameter, stepover, strategy.execution);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    auto stretches = order_stretches(*tree, std::nullopt);
    if (!stretches) {
        return std::unexpected(std::move(stretches.error()));
    }
    return std::optional<std::vector<CutList>>(std::move(*stretches));
}

}  // namespace rid_uri::operation::pocket::clearing
