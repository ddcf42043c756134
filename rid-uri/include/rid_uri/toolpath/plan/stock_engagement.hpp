#pragma once
// How deep a group's cuts would take the cutter into the stock as the moves
// planned so far leave it: what a finishing pass meets where an earlier
// operation could not reach.

#include <optional>

#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace rid_uri::toolpath::plan {

// The deepest engagement found and the tip position where the cutter meets it.
struct StockEngagement {
    double depth = 0.0;  // mm
    double x = 0.0;
    double y = 0.0;
};

// The deepest the stock (its material bit, as `stock` stands now) reaches
// into `tool` along the group's cuts, sampled a voxel apart (0.1 mm at the
// least, and every few columns where the voxels are fine). Into the round
// of the end it is measured along the normal (the radius less the distance
// from the corner's centre to the nearest stock); stock standing above the
// corner's centre counts with its height above it, and under a square end
// the height of the stock above the tip. None when the cuts meet no stock.
std::optional<StockEngagement> deepest_stock_engagement(const PlanningStock& stock,
                                                        const CuttingGroup& group,
                                                        const ToolShape& tool);

}  // namespace rid_uri::toolpath::plan
