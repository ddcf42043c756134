#pragma once
// Everything that brings the tool from where it is to the depth of a cut at
// its start: the travel at a safe height (or a skim over the material), the
// rapid descent to the clearance over the material, the feed down to it, and
// the entry proper as the group's strategy asks: a plunge, a ramp along the
// cut, a slot forward and back, or a helix beside the cut's start. Every move
// is handed to the planning stock, which loses what the entry removes.

#include <limits>
#include <optional>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/link_floor.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::planner {

using plan::CuttingPath;
using plan::PlanningStock;
using plan::ToolMove;
using plan::ToolShape;

// Helix circles are searched at this many places along a closed cut.
inline constexpr int kHelixCandidates = 64;
// The chords of the 24-gon round a helix circle that must all be clear.
inline constexpr int kHelixChords = 24;
// The slope of a ramp is never flatter than this (tan of the angle).
inline constexpr double kMinRampSlope = 0.001;
// A helix circle may reach this far past its entry region's edge, mm: the
// clearing's own cuts run on that edge.
inline constexpr double kEntryRegionTolerance = 1e-7;

struct EntrySettings {
    // Skim over the material instead of lifting straight up, keeping
    // `skim_clearance` over it.
    bool skim = false;
    double skim_clearance = 0.0;
    property::EntryStrategy strategy;
    double feed_rate = 0.0;
    double plunge_feed_rate = 0.0;
    std::optional<ToolShape> tool_shape;
    // A helix circle must lie inside this region (the group's entry region)
    // within kEntryRegionTolerance; none leaves the choice to the stock.
    const lib_polygon::PolygonSet* entry_region = nullptr;
    // The highest the approach rises to clear the material at an entry point
    // away from the cut's start, or above the travel height.
    double safe_z = std::numeric_limits<double>::infinity();
    // The model's floor the group keeps above (a surface job's): a helix,
    // ramp or slot that would pass under it gives way to a plunge onto the
    // cut's start.
    const plan::LinkFloor* floor = nullptr;
};

// Vertices within this of a loop's lowest Z may start it, mm: the planner
// turns a loop to start there, and the entry goes down to that lowest level.
inline constexpr double kLoopLowestLevel = 0.001;

// Appends the approach and entry of `cut` starting at `start`, the tool at
// `current`; `link_height` is the height the link between two cuts of a group
// chose (none for the segment's first cut). The result is where the entry
// ends, from which the cut is cut. A Ramp or Helix that cannot be made falls
// back (Ramp ↔ Helix, else Plunge), and so does one under the floor;
// path and arc-check errors are returned,
// the moves appended so far staying in the list.
[[nodiscard]] CamResult<Point3D> plan_entry_moves(double travel_height, double clearance,
                                                  std::vector<ToolMove>& moves,
                                                  PlanningStock& stock, const CuttingPath& cut,
                                                  const Point3D& start, const Point3D& current,
                                                  std::optional<double> link_height,
                                                  const EntrySettings& settings);

}  // namespace rid_uri::toolpath::planner
