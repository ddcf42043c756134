/*
 * Turns a contour operation into cutting groups and works out the region its tool sweeps.
 * contour_pass_params gathers and checks the settings once; the edge is then offset to the path of
 * the tool centre, and orient_loop gives each loop its direction and start. From there
 * generate_contour takes one of three routes: helices, stepped levels on one offset for straight
 * cutters, or stepped levels with an offset of their own for tools whose width changes with depth.
 * Depths are negative below the surface, while tool widths are asked for by positive depth, hence
 * the sign changes. The region functions work on polygons and share the side and centre distance
 * rules with the passes.
 */
#include "rid_uri/operation/contour/contour_generation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "operation/contour/contour_edge.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/contour/simple_ring.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/path/copper_roles.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_edits.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::PolygonSet;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// Two tool-centre distances closer than this need no second offset.
constexpr double kSameOffset = 0.001;
// Shoulder passes are laid only between levels whose offsets differ by more.
constexpr double kShoulderGap = 1e-9;
// Counts of helix turns and shoulder passes saturate here before they are
// checked against kMaxDepthLevels.
constexpr double kCountCap = 4294967295.0;

// ceil(value) as a count: saturating at kCountCap, 0 for a value that is
// not a number.
uint64_t saturating_count(double value) {
    // For example 2.1 gives 3, a negative value gives 0 and infinity gives the cap. Limiting the
    // value before the cast matters, because converting a double beyond the integer's range is
    // undefined.
    const double n = std::ceil(value);
    if (!(n > 0.0)) {
        return 0;
    }
    return static_cast<uint64_t>(std::min(n, kCountCap));
}

// The band and swept-region offsets all take their options from here, so the rings that are later
// subtracted and united were made by the same rules.
lib_polygon::OffsetOptions region_options(lib_polygon::Execution execution) {
    lib_polygon::OffsetOptions options;
    options.execution = execution;
    options.miter_limit = 2.0;
    options.verify = false;
    return options;
}

// Single place for the join style, so the passes, the test for a vanishing offset and the region
// of an open edge work on the same curves.
CamResult<std::vector<path::BasePath>> edge_offsets(const path::Path& edge, double distance) {
    return edge.offset_paths(distance, path::OffsetJoin::Round);
}

CamResult<CuttingPath> plain_loop(const path::Path& p, double z) {
    return path::cut_from_path_at_depth(p, z);
}

// The levels of the stepped orders; the end depth once more for the spring
// pass.
CamResult<std::vector<double>> stepped_levels(const ContourPassParams& p) {
    auto levels =
        depth_levels_with_finish(p.start_depth, p.end_depth, p.depth_per_pass, p.finish_allowance);
    if (levels && p.spring) {
        // Levels ending in -2, -3 become -2, -3, -3. The callers know the spring pass just by its
        // place as the last level, so nothing may be appended after it.
        levels->push_back(p.end_depth);
    }
    return levels;
}

// Straight cutters: every level of the first offset path, then the next.
CamResult<std::vector<CuttingGroup>> stepped_straight(const ContourOperation& op,
                                                      const ContourPassParams& p,
                                                      const path::Path& edge) {
    auto levels = stepped_levels(p);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    // One offset serves all levels, since the width of a straight cutter does not depend on depth.
    auto loops = contour_offset_paths(edge, p, op.core().entry_point());
    if (!loops) {
        return std::unexpected(std::move(loops.error()));
    }
    const std::optional<double> top = p.tab_top();
    std::vector<CuttingGroup> groups;
    groups.reserve(loops->size() * levels->size());
    for (const path::BasePath& loop : *loops) {
        // Found once per loop and used again at each level, as the loop keeps its shape and just
        // its depth changes.
        auto intervals = tab_intervals(loop, p.tabs, 2.0 * p.tool_radius, p.face);
        if (!intervals) {
            return std::unexpected(std::move(intervals.error()));
        }
        for (size_t i = 0; i < levels->size(); ++i) {
            const double z = (*levels)[i];
            // A level exactly at the tab top counts as tabbed. With an end depth of -3 and tabs 1
            // high on the whole face the top is -2, so level -1 is a plain loop while -2 and -3
            // are cut with tabs.
            const bool tabbed = top && !intervals->empty() && !(z > *top);
            auto cut = tabbed ? tabbed_cut(loop, z, *top, *intervals) : plain_loop(loop, z);
            if (!cut) {
                return std::unexpected(std::move(cut.error()));
            }
            auto group = group_for_cut(std::move(*cut), p.side);
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            // Each loop has its own run through the levels, so each gets its own spring pass at
            // the end of that run.
            if (p.spring && i + 1 == levels->size()) {
                group->pass_kind = toolpath::plan::kSpringPass;
            }
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

// The shoulder groups of level i: the offsets stepping from this level's
// distance back towards the previous one, as plain loops at every earlier
// level, shallowest first.
CamResult<void> shoulder_groups(const path::Path& edge, const ContourPassParams& p,
                                const std::optional<Point3D>& entry,
                                const std::vector<double>& levels, size_t i, double c,
                                double previous_c, double width, std::vector<CuttingGroup>& out) {
    const double gap = std::abs(c - previous_c);
    // The caller comes here just with a width above 0 and a gap of at least kShoulderGap, so n is
    // normally 1 or more. Rounding up keeps the spacing between passes at or below the width.
    const uint64_t n = saturating_count(gap / width);
    if (n > kMaxDepthLevels) {
        return std::unexpected(CamError::invalid_state(fmt::format(
            "Clearing the shoulder above the level at {} mm would need {} passes of {} mm, more "
            "than the limit of {}; raise the stepover",
            lib_base::format_plain(levels[i]), n, lib_base::format_plain(width), kMaxDepthLevels)));
    }
    // Keeps the sign of the move, so the same loop works for offsets growing outwards and inwards.
    // With c 1.0, previous_c 0.25 and width 0.25, n is 3 and step 0.25: the offsets are 1.0, 0.75
    // and 0.5. The previous distance itself is left out, as the level before was cut there.
    const double step = (c - previous_c) / static_cast<double>(n);
    std::vector<CuttingPath> loops;
    for (uint64_t k = 0; k < n; ++k) {
        auto offsets = edge_offsets(edge, c - static_cast<double>(k) * step);
        if (!offsets) {
            return std::unexpected(std::move(offsets.error()));
        }
        for (const path::BasePath& o : *offsets) {
            auto oriented = orient_loop(o, p.counter_clockwise, entry);
            if (!oriented) {
                return std::unexpected(std::move(oriented.error()));
            }
            auto loop = plain_loop(*oriented, levels[i]);
            if (!loop) {
                return std::unexpected(std::move(loop.error()));
            }
            loops.push_back(std::move(*loop));
        }
    }
    // Every offset may have come out empty; then there is nothing to lay and no group is built
    // from an empty list.
    if (loops.empty()) {
        return {};
    }
    // The loops were built once at the depth of level i and are laid again at each shallower
    // level, which spares repeating the offsets. Level i itself is left out, because the caller
    // cuts it.
    for (size_t j = 0; j < i; ++j) {
        std::vector<CuttingPath> at_level;
        at_level.reserve(loops.size());
        for (const CuttingPath& loop : loops) {
            const toolpath::plan::CutRun run =
                toolpath::plan::plan_segments_at_depth(loop.segments(), levels[j]);
            auto moved = toolpath::plan::CuttingLoop::create(*run);
            if (!moved) {
                return std::unexpected(std::move(moved.error()));
            }
            at_level.emplace_back(*moved);
        }
        auto group = CuttingGroup::create(std::move(at_level));
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        out.push_back(std::move(*group));
    }
    return {};
}

// Tools whose width changes with height: level by level, each level's
// offset for the tool's width there, its shoulders before it.
CamResult<std::vector<CuttingGroup>> stepped_varying(const ContourOperation& op,
                                                     const ContourPassParams& p,
                                                     const path::Path& edge) {
    auto levels = stepped_levels(p);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    const OperationCore& core = op.core();
    const std::optional<Point3D> entry = core.entry_point();
    const bool shoulders = core.effective_clear_shoulders();
    const double stepover = core.effective_stepover();
    // A stepover that is NaN or infinite would fail the comparisons in the loop without a sound
    // and drop the shoulders, so it is turned into an error here.
    if (shoulders && !std::isfinite(stepover)) {
        return std::unexpected(
            CamError::invalid_state("Stepover must be between 0 (exclusive) and 1.0"));
    }
    const std::optional<double> top = p.tab_top();
    std::vector<CuttingGroup> groups;
    // Width and centre distance of the level before. They hold no meaning until the first level
    // has been handled, which is why the shoulder test asks for i > 0.
    double previous_d = 0.0;
    double previous_c = 0.0;
    for (size_t i = 0; i < levels->size(); ++i) {
        const double z = (*levels)[i];
        const double d = p.tool->diameter_at(-z);
        const double c = tool_centre_distance(p.side, p.offset, d / 2.0);
        if (i > 0 && shoulders) {
            const double w = d * stepover;
            // Shoulders are due once the tool has widened by at least one stepover since the level
            // before. At a stepover of 0.4, a width of 1.0 after 0.5 grows by 0.5 against a w of
            // 0.4 and qualifies, while 0.75 after 0.5 grows by 0.25 against 0.3 and does not. The
            // spring level repeats the depth, so its growth is 0 and it lays none.
            if (!(d - previous_d < w) && w > 0.0 && std::abs(c - previous_c) >= kShoulderGap) {
                if (auto done =
                        shoulder_groups(edge, p, entry, *levels, i, c, previous_c, w, groups);
                    !done) {
                    return std::unexpected(std::move(done.error()));
                }
            }
        }
        // Updated whether or not shoulders were laid, so the next level is compared with its
        // direct neighbour.
        previous_d = d;
        previous_c = c;

        // An offset that comes out empty at one level is not an error here: that level adds no
        // main loop and the others still count. Just a result without any group is refused at the
        // end.
        auto main = edge_offsets(edge, c);
        if (!main) {
            return std::unexpected(std::move(main.error()));
        }
        const bool tabs_here = top && !(z > *top);
        std::optional<std::vector<path::BasePath>> at_top;
        if (tabs_here) {
            // The tool is narrower or wider at the tab top than at this level, so the path over
            // the tabs may need its own distance from the edge. Where the two distances agree
            // within kSameOffset, the loop of the level serves for both.
            const double top_c =
                tool_centre_distance(p.side, p.offset, p.tool->diameter_at(-*top) / 2.0);
            if (std::abs(top_c - c) > kSameOffset) {
                auto second = edge_offsets(edge, top_c);
                if (!second) {
                    return std::unexpected(std::move(second.error()));
                }
                at_top = std::move(*second);
            }
        }
        for (size_t k = 0; k < main->size(); ++k) {
            auto oriented = orient_loop((*main)[k], p.counter_clockwise, entry);
            if (!oriented) {
                return std::unexpected(std::move(oriented.error()));
            }
            const auto level_cut = [&]() -> CamResult<CuttingPath> {
                if (!tabs_here) {
                    return plain_loop(*oriented, z);
                }
                // The width at this level is passed and not the one at the end depth, because the
                // intervals have to suit the tool as it cuts here.
                auto intervals = tab_intervals(*oriented, p.tabs, d, p.face);
                if (!intervals) {
                    return std::unexpected(std::move(intervals.error()));
                }
                // Loops are paired by index. If the top has fewer loops than the level, the last
                // one is used again: the third loop against two at the top takes index 1. With no
                // loop at the top the cut falls back to the level's own path.
                if (at_top && !at_top->empty()) {
                    return tab_top_loop_cut(*oriented, (*at_top)[std::min(k, at_top->size() - 1)],
                                            z, *top, *intervals);
                }
                return tabbed_cut(*oriented, z, *top, *intervals);
            };
            auto cut = level_cut();
            if (!cut) {
                return std::unexpected(std::move(cut.error()));
            }
            auto group = group_for_cut(std::move(*cut), p.side);
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            groups.push_back(std::move(*group));
        }
        if (p.spring && i + 1 == levels->size() && !groups.empty()) {
            groups.back().pass_kind = toolpath::plan::kSpringPass;
        }
    }
    if (groups.empty()) {
        return std::unexpected(CamError::invalid_state("No valid tool paths could be generated"));
    }
    return groups;
}

// Makes one continuous descent out of all the turns, so a helix is a single path in a single group
// however deep it goes. The tab top falls back to 0.0 when the parameters have none.
CamResult<CuttingGroup> helix_group(const HelixLoop& loop, double z_from, double z_to,
                                    uint64_t turns) {
    auto line = helix_cut(loop.path, z_from, z_to, turns, loop.tabs_active(),
                          loop.params.tab_top().value_or(0.0), loop.intervals);
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    return CuttingGroup::create({CuttingPath(*line)});
}

CamError too_many_turns(double from, double to, double depth_per_pass, uint64_t turns) {
    return CamError::invalid_state(fmt::format(
        "A helix from {} mm to {} mm at a depth of cut of {} mm would need {} turns, more than "
        "the limit of {}; raise the depth of cut",
        lib_base::format_plain(from), lib_base::format_plain(to),
        lib_base::format_plain(depth_per_pass), turns, kMaxDepthLevels));
}

// Per offset path: the rough helix, the finish helix, the bottom loop and
// the spring loop.
CamResult<std::vector<CuttingGroup>> helical(const ContourOperation& op, ContourFace face) {
    auto loops = helix_loops(op, face);
    if (!loops) {
        return std::unexpected(std::move(loops.error()));
    }
    if (loops->empty()) {
        return std::unexpected(CamError::invalid_state("No valid tool paths could be generated"));
    }
    std::vector<CuttingGroup> groups;
    for (const HelixLoop& loop : *loops) {
        const ContourPassParams& p = loop.params;
        const double start = p.start_depth;
        const double end = p.end_depth;
        const double dpp = p.depth_per_pass;
        // An allowance that takes the whole depth leaves nothing to finish
        // (as the stepped levels take it), and one deeper than a pass is
        // finished in as many turns as passes: no turn descends more than
        // the depth of cut.
        const double finish =
            p.finish_allowance > 0.0 && p.finish_allowance < start - end ? p.finish_allowance : 0.0;
        // Traced with start 0, end -3, allowance 0.5 and 1 per pass: rough is 2.5, which takes 3
        // turns from 0 to -2.5, then one finishing turn goes on to -3. An allowance of 3 or more
        // sets finish to 0 and the rough helix covers the whole depth.
        const double rough = (start - end) - finish;
        if (rough > 0.0) {
            const uint64_t turns = saturating_count(rough / dpp);
            // Checked before the helix is built, so a tiny depth of cut ends in a message and not
            // in a huge path.
            if (turns > kMaxDepthLevels) {
                return std::unexpected(too_many_turns(start, end + finish, dpp, turns));
            }
            if (turns > 0) {
                auto group = helix_group(loop, start, end + finish, turns);
                if (!group) {
                    return std::unexpected(std::move(group.error()));
                }
                groups.push_back(std::move(*group));
            }
        }
        if (finish > 0.0) {
            // At least one turn, so that a finishing allowance is cut even when it is a small part
            // of a pass.
            const uint64_t turns = std::max<uint64_t>(1, saturating_count(finish / dpp));
            if (turns > kMaxDepthLevels) {
                return std::unexpected(too_many_turns(end + finish, end, dpp, turns));
            }
            auto group = helix_group(loop, end + finish, end, turns);
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            groups.push_back(std::move(*group));
        }
        const std::optional<double> top = p.tab_top();
        const bool tabbed = top && !loop.intervals.empty() && !(end > *top);
        // A helix touches the end depth just where it ends, so the last turn leaves a sloping
        // floor. This flat loop at the end depth takes the slope away.
        auto bottom = bottom_loop_cut(op, loop, end, tabbed);
        if (!bottom) {
            return std::unexpected(std::move(bottom.error()));
        }
        auto group = group_for_cut(*bottom, p.side);
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        // Pushed as a copy, because the spring pass is the same loop once more. The mark is set
        // after the copy was made, so just the second of the two carries it.
        groups.push_back(*group);
        if (p.spring) {
            group->pass_kind = toolpath::plan::kSpringPass;
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

}  // namespace

// On the whole face the tabs stand up from the end depth: end -3 and height 1 give -2. For any
// other face the start depth is returned, so every level at or below the start counts as reaching
// the tabs.
std::optional<double> ContourPassParams::tab_top() const {
    if (!tabs_on()) {
        return std::nullopt;
    }
    return face == ContourFace::Whole ? end_depth + tabs.height : start_depth;
}

// Both contour_pass_params and contour_swept_region go through here, so the path and the region
// turn round for a void in the same way. A contour on the line has no side to turn and is returned
// as set.
ContourSide contour_side_of(ContourSide side, const path::Path& edge) {
    if (!path::is_void_ring(edge)) {
        return side;
    }
    switch (side) {
        case ContourSide::Outside:
            return ContourSide::Inside;
        case ContourSide::Inside:
            return ContourSide::Outside;
        case ContourSide::OnLine:
            break;
    }
    return side;
}

// Only an offset that succeeds and yields no path counts as vanished; missing parameters, a
// missing edge and a failed offset all answer false. The distance is the one for the tool's width
// at the end depth.
bool contour_offset_vanishes(const ContourOperation& op, ContourFace face) {
    const auto params = contour_pass_params(op, face);
    const path::PathPtr edge = op.edge();
    if (!params || !edge) {
        return false;
    }
    const auto offsets = edge_offsets(*edge, params->offset_distance);
    return offsets && offsets->empty();
}

// Checks run from the most basic need to the finer ones and the first failure is returned, so
// later steps can rely on the earlier ones. Whoever gets a result has a tool, a finite end depth
// and offset, and a positive finite depth per pass.
CamResult<ContourPassParams> contour_pass_params(const ContourOperation& op, ContourFace face) {
    if (!op.edge()) {
        return std::unexpected(
            CamError::invalid_argument("Contour operation requires an edge path"));
    }
    if (!op.project()) {
        return std::unexpected(
            CamError::invalid_argument("Operation must be associated with a project"));
    }
    const OperationCore& core = op.core();
    if (!core.effective_tool_preset()) {
        return std::unexpected(CamError::invalid_argument("Operation must have a tool preset"));
    }
    ContourPassParams p;
    p.tool = core.tool();
    if (!p.tool) {
        return std::unexpected(CamError::invalid_argument("Tool preset must have a tool"));
    }
    // The link used for the thickness is taken and tested by itself and does not lean on the
    // earlier look at the project.
    const auto link = op.project();
    if (!link) {
        return std::unexpected(
            CamError::invalid_argument("Operation must be associated with a project"));
    }
    const ContourState state = op.state();
    p.face = face;
    p.tabs = state.tabs.value_or(Tabs{});
    p.start_depth = core.start_depth().value_or(0.0);
    const double thickness = link->stock_thickness();
    // The whole face goes to the set end depth, or to the full thickness if none is set. Another
    // face ignores the set depth and stops short by the tab height: a thickness of 2 and tabs of
    // 0.5 give -1.5.
    p.end_depth = face == ContourFace::Whole ? core.end_depth().value_or(-thickness)
                                             : p.tabs.height - thickness;
    // A depth that is not a number would reach every vertex.
    if (!std::isfinite(p.end_depth)) {
        return std::unexpected(
            CamError::invalid_argument("End depth must be negative (below stock surface)"));
    }
    std::optional<double> depth_per_pass = core.effective_depth_of_cut();
    if (const auto* drag = p.tool->as<tool::DragEngraver>(); drag && drag->spec().spring_loaded) {
        // A spring-loaded engraver scratches in one pass.
        const double full = std::abs(p.end_depth);
        // A larger set value is kept and a smaller one is raised: 0.1 with an end depth of -0.5
        // becomes 0.5. With an end depth of 0 and nothing set the result is 0, which the positive
        // test below refuses.
        depth_per_pass = depth_per_pass ? std::max(*depth_per_pass, full) : full;
    }
    const auto h_feed = core.effective_h_feed_rate();
    const auto v_feed = core.effective_v_feed_rate();
    if (!depth_per_pass || !(*depth_per_pass > 0.0) || !std::isfinite(*depth_per_pass)) {
        return std::unexpected(
            CamError::invalid_state("Depth of cut must be specified and positive"));
    }
    if (!h_feed) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    // Drag tools are excused from the vertical feed, while the horizontal feed is required of
    // every tool.
    if (!v_feed && p.tool->tool_class() != tool::ToolClass::Drag) {
        return std::unexpected(CamError::invalid_state("Vertical feed rate must be specified"));
    }
    p.depth_per_pass = *depth_per_pass;
    const property::CutDirection direction = core.effective_direction();
    // Measured at the end depth. stepped_varying works out the width anew for each level, whereas
    // the straight and helical routes keep this radius for their loops.
    p.tool_radius = p.tool->diameter_at(-p.end_depth) / 2.0;
    p.side = contour_side_of(state.side.value_or(ContourSide::Outside), *op.edge());
    p.offset = state.offset.value_or(0.0);
    if (!std::isfinite(p.offset)) {
        // Dereferenced without a test, so contour_offset_problem has to name a problem for every
        // offset that is not finite.
        return std::unexpected(CamError::invalid_state(*contour_offset_problem(p.offset)));
    }
    p.finish_allowance = core.effective_finish_pass().value_or(0.0);
    p.spring = core.effective_spring_pass(core.spring_pass(), true);
    p.offset_distance = tool_centre_distance(p.side, p.offset, p.tool_radius);
    // The two tests act as an exclusive or. Conventional cutting outside gives counter-clockwise
    // and inside gives clockwise; the other direction swaps both. A contour on the line is treated
    // like an outside one.
    p.counter_clockwise =
        (direction == property::CutDirection::Conventional) != (p.side == ContourSide::Inside);
    return p;
}

// Gives a loop its cutting direction and its start: the point closest to the entry if there is
// one, otherwise where the path already begins.
CamResult<path::BasePath> orient_loop(const path::Path& path, bool counter_clockwise,
                                      const std::optional<Point3D>& entry) {
    const path::SharedSegments segments = path.segments();
    const double area = path::segments_signed_area(*segments);
    // A positive area means counter-clockwise. A loop of area 0 is kept when counter-clockwise is
    // wanted and reversed when clockwise is, so each case has a fixed outcome.
    const bool keep = counter_clockwise ? !(area < 0.0) : area < 0.0;
    // The turned loop is only read on the way to the restarted one: it
    // shares the source's segments and attributes, or holds the reversed
    // ones. Both keep the source's id, which the loop returned takes too.
    const path::BasePath turned =
        keep ? path::BasePath(path.id(), path.name(), segments, path.attributes(), path.closed())
             : path::BasePath(
                   path.id(), path::derived_name(path.name(), "_reversed"),
                   std::make_shared<const path::SegmentList>(path::reverse_segments(*segments)),
                   path.attributes(), path.closed());
    auto at =
        entry ? turned.closest_position(entry->x, entry->y) : turned.position_at_distance(0.0);
    if (!at) {
        return std::unexpected(std::move(at.error()));
    }
    return path::reordered_path(turned, *at, path.id());
}

// The flags run parallel to the paths of a group. One path goes in, so exactly one flag is set; a
// failed creation is passed on untouched.
CamResult<CuttingGroup> group_for_cut(CuttingPath cut, ContourSide side) {
    auto group = CuttingGroup::create({std::move(cut)});
    if (group) {
        group->inside_flags = {side == ContourSide::Inside};
    }
    return group;
}

// Succeeds just with at least one loop, all turned the same way and started by the same entry
// rule, so callers need no test for an empty list.
CamResult<std::vector<path::BasePath>> contour_offset_paths(const path::Path& edge,
                                                            const ContourPassParams& params,
                                                            const std::optional<Point3D>& entry) {
    auto offsets = edge_offsets(edge, params.offset_distance);
    if (!offsets) {
        return std::unexpected(std::move(offsets.error()));
    }
    if (offsets->empty()) {
        return std::unexpected(CamError::invalid_state(
            "Path offset resulted in empty path - offset may be too large"));
    }
    std::vector<path::BasePath> out;
    out.reserve(offsets->size());
    for (const path::BasePath& o : *offsets) {
        auto oriented = orient_loop(o, params.counter_clockwise, entry);
        if (!oriented) {
            return std::unexpected(std::move(oriented.error()));
        }
        out.push_back(std::move(*oriented));
    }
    return out;
}

// Prepares everything a helix needs for each offset path. Each loop takes its own copy of the
// parameters, so it can be handed on without the operation's settings being read again.
CamResult<std::vector<HelixLoop>> helix_loops(const ContourOperation& op, ContourFace face) {
    auto params = contour_pass_params(op, face);
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    const ContourPassParams& p = *params;
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return std::unexpected(CamError::invalid_state("Contour operation requires an edge path"));
    }
    auto paths = contour_offset_paths(*edge, p, op.core().entry_point());
    if (!paths) {
        return std::unexpected(std::move(paths.error()));
    }
    std::vector<HelixLoop> out;
    out.reserve(paths->size());
    for (path::BasePath& oriented : *paths) {
        // Guards the front() below, which must not be called on an empty span.
        if (oriented.segment_span().empty()) {
            return std::unexpected(CamError::invalid_state("tool path has no segments"));
        }
        auto intervals = tab_intervals(oriented, p.tabs, 2.0 * p.tool_radius, p.face);
        if (!intervals) {
            return std::unexpected(std::move(intervals.error()));
        }
        // Read before the path is moved into the loop on the next statement; afterwards the source
        // no longer holds its segments reliably.
        const Point3D start = oriented.segment_span().front().start;
        out.push_back(HelixLoop{.path = std::move(oriented),
                                .start_point = start,
                                .intervals = std::move(*intervals),
                                .params = p});
    }
    return out;
}

// Chooses among three cuts at depth z: a plain loop without tabs, a tabbed loop on the same path,
// or one that changes to a second path over the tabs because the tool has another width up there.
CamResult<CuttingPath> bottom_loop_cut(const ContourOperation& op, const HelixLoop& loop, double z,
                                       bool tabs) {
    const ContourPassParams& p = loop.params;
    const std::optional<double> tab_top = p.tab_top();
    if (!tabs || !tab_top) {
        return plain_loop(loop.path, z);
    }
    const double top = *tab_top;
    if (p.tool->variable_width()) {
        const double at_top =
            tool_centre_distance(p.side, p.offset, p.tool->diameter_at(-top) / 2.0);
        const double at_z = tool_centre_distance(p.side, p.offset, p.tool->diameter_at(-z) / 2.0);
        // With a centre distance of 0.50 at the tab top and 0.80 at the bottom the difference of
        // 0.30 calls for a second path; a difference of 0.0005 does not and the bottom path is
        // used throughout.
        if (std::abs(at_top - at_z) > kSameOffset) {
            const path::PathPtr edge = op.edge();
            if (!edge) {
                return std::unexpected(
                    CamError::invalid_state("Contour operation requires an edge path"));
            }
            auto offsets = edge_offsets(*edge, at_top);
            if (!offsets) {
                return std::unexpected(std::move(offsets.error()));
            }
            if (!offsets->empty()) {
                auto top_path =
                    orient_loop(offsets->front(), p.counter_clockwise, loop.start_point);
                if (!top_path) {
                    return std::unexpected(std::move(top_path.error()));
                }
                return tab_top_loop_cut(loop.path, *top_path, z, top, loop.intervals);
            }
        }
    }
    return tabbed_cut(loop.path, z, top, loop.intervals);
}

CamResult<std::vector<CuttingGroup>> generate_contour(const ContourOperation& op,
                                                      ContourFace face) {
    // The helical route gathers its own parameters through helix_loops, which is why it leaves
    // before they are fetched here.
    if (!op.is_stepped()) {
        return helical(op, face);
    }
    auto params = contour_pass_params(op, face);
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return std::unexpected(CamError::invalid_state("Contour operation requires an edge path"));
    }
    return params->tool->variable_width() ? stepped_varying(op, *params, *edge)
                                          : stepped_straight(op, *params, *edge);
}

// Returns the edge as one counter-clockwise ring whichever way it was drawn, because separate_band
// accepts no other orientation. An edge that makes no polygon gives an empty result.
std::optional<PolygonSet> contour_edge_outline(const path::Path& edge) {
    auto ring = path::path_polygon(edge);
    if (!ring) {
        return std::nullopt;
    }
    if (ring->signed_area() < 0.0) {
        ring = ring->reversed();
    }
    return PolygonSet({*ring});
}

namespace {

// How far the offset side of a band must lie from the outline for the band
// to be put together without a boolean run (mm).
constexpr double kSeparateBand = 1e-6;

// Whether the point lies inside the counter-clockwise ring.
bool inside_ring(const lib_polygon::Polygon& ring, lib_polygon::Vec2 p) {
    return ring.winding_number(p.x, p.y) != 0;
}

// The band between a simple outline and its offset by `distance` alone
// (the other side of the band is the outline itself). The offset's boundary
// lies |distance| from the outline, so the two never meet: the band is the
// outer side's rings with the inner side's rings run the other way, which
// is the region the difference of the two gives, without its sweep. None
// when the outline is not one simple counter-clockwise ring or the offset's
// rings do not lie on the side they should; the caller then takes the
// difference.
std::optional<PolygonSet> separate_band(const PolygonSet& outline, const PolygonSet& offset,
                                        double distance) {
    if (outline.polygons().size() != 1) {
        return std::nullopt;
    }
    const lib_polygon::Polygon& ring = outline.polygons().front();
    // Written so that an area of 0 or NaN is refused along with a clockwise ring, and the test for
    // a simple ring is reached just for the rest.
    if (!(ring.signed_area() > 0.0) || !ring_is_simple(ring)) {
        return std::nullopt;
    }
    std::vector<lib_polygon::Polygon> rings;
    rings.reserve(offset.polygons().size() + 1);
    if (distance > 0.0) {
        // Grown: its holes are courtyards the growth closed outside the
        // outline (a single ring is no hole).
        const bool one_ring = offset.polygons().size() == 1;
        // One vertex is enough to place a whole ring, since the offset's boundary never crosses
        // the outline: if the first point is inside, so is all of it.
        for (const lib_polygon::Polygon& p : offset.polygons()) {
            if (p.vertices().empty() ||
                (!one_ring && p.signed_area() < 0.0 && inside_ring(ring, p.vertices().front()))) {
                return std::nullopt;
            }
            rings.push_back(p);
        }
        // Run backwards, the outline becomes the hole of the band. For a square of side 10 grown
        // by 1, the ring round it stays as it is and the square is cut out of it.
        rings.push_back(ring.reversed());
    } else {
        // Shrunk: every ring lies inside the outline.
        rings.push_back(ring);
        // The roles are swapped here: the outline is the outer side and the shrunk rings become
        // the holes. With no rings left the band is the whole outline.
        for (const lib_polygon::Polygon& p : offset.polygons()) {
            if (p.vertices().empty() || !inside_ring(ring, p.vertices().front())) {
                return std::nullopt;
            }
            rings.push_back(p.reversed());
        }
    }
    return PolygonSet(std::move(rings));
}

}  // namespace

// Distances are measured from the outline, positive outwards, with outer as the far side. An
// offset or boolean step that fails gives an empty result and never a partial band.
std::optional<PolygonSet> outline_band(const PolygonSet& outline, double outer, double inner,
                                       lib_polygon::Execution execution) {
    const lib_polygon::OffsetOptions options = region_options(execution);
    // One side of the band on the outline itself (an offset that short
    // leaves the outline as it is) and the other well clear of it.
    const bool grown_alone = std::fabs(inner) < 1e-9 && outer >= kSeparateBand;
    // At most one of the two flags can be set, because each wants its own side at 0 and the other
    // side clear of it.
    const bool shrunk_alone = std::fabs(outer) < 1e-9 && inner <= -kSeparateBand;
    auto grown = lib_polygon::polygon_offset(outline, outer, options);
    if (!grown) {
        return std::nullopt;
    }
    // If this succeeds the inner offset and the difference are not run at all. A refusal is no
    // failure and just leads on to the general route.
    if (grown_alone) {
        if (auto band = separate_band(outline, *grown, outer)) {
            return band;
        }
    }
    auto shrunk = lib_polygon::polygon_offset(outline, inner, options);
    if (!shrunk) {
        return std::nullopt;
    }
    if (shrunk_alone) {
        if (auto band = separate_band(outline, *shrunk, inner)) {
            return band;
        }
    }
    // General route, also taken when both sides lie off the outline: outer 1.25 and inner 0.2 give
    // the ring between those two offsets.
    auto band = lib_polygon::polygon_difference_checked(grown->polygons(), shrunk->polygons());
    if (!band) {
        return std::nullopt;
    }
    return std::move(*band);
}

// Builds the region as the union of two bands, one measured from the outline and one from the path
// of the tool centre. cut_depth is positive downwards, as diameter_at takes it here without a
// change of sign. An empty result stands for missing input, a failed step or a region without any
// polygon, and the caller cannot tell these apart.
std::optional<PolygonSet> contour_swept_region(const ContourOperation& op, double cut_depth,
                                               lib_polygon::Execution execution) {
    const path::PathPtr edge = op.edge();
    if (!edge || !op.project() || !op.core().effective_tool_preset()) {
        return std::nullopt;
    }
    const tool::SharedTool cutter = op.core().tool();
    if (!cutter) {
        return std::nullopt;
    }
    const double d = cutter->diameter_at(cut_depth);
    const double r = d / 2.0;
    // Extra width of 5 percent of the tool, but at least 0.01: a width of 1.0 gives 0.05, and a
    // width of 0.1 would give 0.005 and is raised to 0.01.
    const double m = std::max(0.05 * d, 0.01);
    const ContourState state = op.state();
    const double offset = state.offset.value_or(0.0);
    const ContourSide side = contour_side_of(state.side.value_or(ContourSide::Outside), *edge);
    // Side and distance are found by the same rules as in contour_pass_params, so the region lies
    // where the tool centre runs.
    const double c = tool_centre_distance(side, offset, r);

    if (!edge->closed()) {
        // An open edge is no outline to offset (its polygon would close
        // across the part): the tool centre runs round the band its offset
        // makes, or along the path itself on the line, and sweeps the tool's
        // radius either side.
        auto centres = edge_offsets(*edge, c);
        if (!centres) {
            return std::nullopt;
        }
        std::vector<path::PathPtr> paths;
        for (path::BasePath& centre : *centres) {
            paths.push_back(std::make_shared<path::BasePath>(std::move(centre)));
        }
        // Half the margin goes to each side, so the strip is d + m wide like the closed bands
        // below: a width of 1.0 gives 0.525 either way.
        auto band = union_item_regions(paths, r + m / 2.0, execution);
        if (!band) {
            return std::nullopt;
        }
        return std::move(*band);
    }

    const std::optional<PolygonSet> p = contour_edge_outline(*edge);
    if (!p) {
        return std::nullopt;
    }
    double outer = 0.0;
    double inner = 0.0;
    // The band is d + m wide in all three cases. With d 1.0, m 0.05 and no offset it runs from 0
    // to 1.05 outside, from -0.525 to 0.525 on the line and from -1.05 to 0 inside. The outside
    // and inside cases then have one edge on the outline, which lets outline_band take its short
    // route.
    switch (side) {
        case ContourSide::Outside:
            outer = offset + d + m;
            inner = offset;
            break;
        case ContourSide::OnLine:
            outer = offset + r + m / 2.0;
            inner = offset - r - m / 2.0;
            break;
        case ContourSide::Inside:
            outer = offset;
            inner = offset - d - m;
            break;
    }
    const std::optional<PolygonSet> a = outline_band(*p, outer, inner, execution);
    if (!a) {
        return std::nullopt;
    }
    // The band the tool covers round its centre's path (the centre offset
    // shrunk back by the radius keeps sharp inside corners the tool cannot
    // reach out of the band).
    auto centre = lib_polygon::polygon_offset(*p, c, region_options(execution));
    if (!centre) {
        return std::nullopt;
    }
    // Going to the centre path first and then back by the radius is not the same as one offset
    // from the outline: corners the tool cannot reach stay filled in the hollow and are taken out
    // of this band. The outer side is made in one step from the outline.
    auto hollow = lib_polygon::polygon_offset(*centre, -r, region_options(execution));
    auto whole = lib_polygon::polygon_offset(*p, c + r, region_options(execution));
    if (!hollow || !whole) {
        return std::nullopt;
    }
    auto b = lib_polygon::polygon_difference_checked(whole->polygons(), hollow->polygons());
    if (!b) {
        return std::nullopt;
    }
    // The first band brings the margin and the second the area covered round the centre path, so
    // neither can stand in for the other.
    auto united = lib_polygon::polygon_union_checked(a->polygons(), b->polygons());
    if (!united || united->polygons().empty()) {
        return std::nullopt;
    }
    return std::move(*united);
}

}  // namespace rid_uri::operation
