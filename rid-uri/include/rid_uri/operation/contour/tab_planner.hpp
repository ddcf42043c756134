#pragma once
// Where holding tabs stand on a path and the cut that climbs over them,
// shared by the milling and the laser contour. Every function here is pure:
// distances are mm along the path from its start (arcs by radius × |sweep|).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

// Rise of a tab ramp per mm along the path: tan 75°.
inline constexpr double kTabRampSlope = 3.7320508075688776;
// A turn between two straight segments sharper than 30° is a corner.
inline constexpr double kCornerTurnLimit = 0.5235987755982988;
// Fraction of a straight segment taken as its direction at a joint.
inline constexpr double kCornerProbe = 0.01;
// Candidates lie within ± this fraction of the spacing around the ideal.
inline constexpr double kTabSearchSpan = 0.4;
// Equal steps across the search span (33 candidates).
inline constexpr int kTabSearchSteps = 32;
// Tolerance of clearances, the arc-span test and breakpoint selection.
inline constexpr double kTabEpsilon = 1e-9;
// An interval starting this close to a path's start starts on it.
inline constexpr double kTabStartSnap = 1e-4;
// One position per tab is held in memory: a count beyond this (a doubled
// AUTO count included) is refused before any list is built.
inline constexpr uint64_t kMaxTabsPerPath = 10000;

// A range of distances along a path that a tab keeps standing.
struct TabInterval {
    double start = 0.0;
    double end = 0.0;

    friend bool operator==(const TabInterval&, const TabInterval&) = default;
};

// Which tabs of a two-sided split a cut keeps: every one, those of even
// index (the face the operation is on) or those of odd index.
enum class TabFace : uint8_t { Whole = 0, Own = 1, Other = 2 };

// What is wrong with the settings, in a fixed order; empty for mode OFF and
// for usable settings. A width or height that is not a finite number fails
// its test (a NaN height would drop every tab and free the parts).
std::vector<std::string> tab_problems(const Tabs& tabs);

// The problem that stops tabs from being cut at all: a width or height that
// is not a finite number, or more tabs per path than the limit; none for
// mode OFF.
std::optional<std::string> tab_generation_problem(const Tabs& tabs);

// The tab positions along the path (length `length`), in tab order, or
// sorted when the tabs are split across faces. AUTO spaces them evenly and
// moves one off a corner or an arc when a candidate nearby clears it by
// half the tab width; MANUAL projects each point onto the path, whose first
// failure is returned. More than kMaxTabsPerPath tabs is InvalidArgument.
[[nodiscard]] CamResult<std::vector<double>> tab_positions(const path::Path& path, const Tabs& tabs,
                                                           double length, bool closed);

// The distances a tool of `tool_width` must leave standing so that each kept
// tab is `width` wide between the cut's edges: sorted, disjoint, split at a
// closed path's start and clipped to an open one.
[[nodiscard]] CamResult<std::vector<TabInterval>> tab_intervals(const path::Path& path,
                                                                const Tabs& tabs, double tool_width,
                                                                TabFace face);

// Sorted by start, overlapping or touching intervals joined.
std::vector<TabInterval> merge_intervals(std::vector<TabInterval> intervals);

// The corners of the tab profile (interval ends, gap middles, each also one
// path length before and after) strictly inside (t0, t1), in value order.
std::vector<double> tab_breakpoints(std::span<const TabInterval> merged, double length, double t0,
                                    double t1);

// The cut round a closed path at `floor_z` that rises to `top_z` over every
// interval on 75° ramps (peaking mid-gap where two tabs are too close for the
// ramps to reach the floor); arcs stay arcs. No intervals give the plain cut
// at the floor. Tabs on an open path are refused: the closing piece of the
// loop would cut straight across the part. With `power_over_tabs` every
// piece of the loop over a tab carries that power (a beam lifted to the
// stock top still burns: the laser turns it off there).
[[nodiscard]] CamResult<toolpath::plan::CuttingPath> tabbed_cut(
    const path::Path& path, double floor_z, double top_z, std::span<const TabInterval> intervals,
    std::optional<uint32_t> power_over_tabs = std::nullopt);

// The loop of a tool whose width changes with height, where the tool
// riding over a tab must run elsewhere than at the floor: along `path` at
// `z` outside the intervals, straight up at each tab's start to the nearest
// point of `top_path` at `top_z`, over the tab through the nearest points of
// the cut's own vertices (an arc whose ends land on one circle round its
// centre follows it), and straight down at its end. An interval starting
// within kTabStartSnap of the start starts the loop on its tab. No
// intervals give the plain loop; errors of the nearest-point services are
// returned.
[[nodiscard]] CamResult<toolpath::plan::CuttingPath> tab_top_loop_cut(
    const path::Path& path, const path::Path& top_path, double z, double top_z,
    std::span<const TabInterval> intervals);

// The helix down a closed path: `turns` times round from its start, Z
// falling linearly with the distance travelled from z_from to exactly z_to
// back at the start; each segment ends in one vertex and arcs stay arcs
// (helical arcs). With `tabs_active` it climbs over the intervals on the
// same 75° profile as tabbed_cut, only where it would cut into a tab.
// "tool path has no segments" (InvalidState) for an empty path;
// InvalidArgument for 0 or more than kMaxDepthLevels turns, heights that
// are not finite or a path without length.
[[nodiscard]] CamResult<toolpath::plan::CuttingLine> helix_cut(
    const path::Path& path, double z_from, double z_to, uint64_t turns, bool tabs_active,
    double top_z, std::span<const TabInterval> intervals);

}  // namespace rid_uri::operation
