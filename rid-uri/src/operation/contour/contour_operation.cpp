/*
 * Turns a contour's settings (side, offset, tabs, tool) into cutting groups, swept regions, voxel
 * volumes and validation issues. Geometry and checks here share one signed number, the distance
 * from the edge to the tool's centre: positive lies outside the edge, negative inside. With a
 * selector, region and volume are handed to shared helpers, while work on the opposite face is
 * expanded into copies whose results are gathered. When tabs are split across faces, generate()
 * plans the own face and plan_additional() and other_face_volume() supply the other; all three ask
 * splits_tabs_across_faces(), so they must keep using that one test. issues() reports problems as
 * text, and generate() makes its own refusals for misplaced or unusable tabs.
 */
#include "rid_uri/operation/contour/contour_operation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/union_volume.hpp"
#include "operation/contour/contour_edge.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/contour/copper_reach.hpp"
#include "rid_uri/operation/contour/tab_planner.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/copper_roles.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;

// Offsets beyond this many mm either way are reported, not refused.
constexpr double kOffsetBound = 100.0;
// Tab height and cut depth closer than this count as equal.
constexpr double kTabDepthTolerance = 1e-6;
// Material left between two faces' tab bridges.
constexpr double kSplitTabMinimumWeb = 0.5;
// A taper slope or ball radius at most this counts as none.
constexpr double kProfileEpsilon = 1e-6;

// An unset value prints as None, so the debug text tells it apart from a stored 0, which prints as
// Some(0).
std::string optional_text(const std::optional<double>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}

// Manual positions appear as a count, not as points, which keeps the text to one short line
// however many tabs were placed.
std::string tabs_text(const std::optional<Tabs>& tabs) {
    if (!tabs) {
        // The doubled braces below are fmt's escape for a literal brace; a single one would be
        // read as the start of a field.
        return "None";
    }
    return fmt::format(
        "Some(Tabs {{ mode: {}, auto_count: {}, width: {}, height: {}, manual_positions: {}, "
        "split_faces: {} }})",
        to_string(tabs->mode), tabs->auto_count, tabs->width, tabs->height,
        tabs->manual_positions.size(), tabs->split_faces);
}

// The label an issue gives a path: its "id" attribute when that is not
// blank (shown untrimmed), else its name, else "unnamed".
std::string path_label(const path::Path& p) {
    // A path may have no attribute map at all, so the pointer is tested before the lookup and a
    // null one falls through to the name.
    if (const path::SharedAttributes attributes = p.attributes()) {
        if (const auto it = attributes->find("id");
            it != attributes->end() && !lib_base::unicode::trim_white_space(it->second).empty()) {
            return it->second;
        }
    }
    return p.name().value_or("unnamed");
}

// How many skipped paths a warning names before it counts the rest.
constexpr size_t kNamedSkippedPaths = 3;

// The first `shown` of `items` as `name` words each, joined by commas, and
// how many more there are ("'a', 'b' and 3 more").
template <class Item, class Name>
std::string first_named(const std::vector<Item>& items, size_t shown, Name name) {
    std::string out;
    // With five items and three shown, three are named and the tail reads "and 2 more"; with three
    // or fewer there is no tail, and an empty list gives an empty string.
    const size_t named = std::min(items.size(), shown);
    for (size_t i = 0; i < named; ++i) {
        out += (i == 0 ? "" : ", ") + name(items[i]);
    }
    if (items.size() > named) {
        out += " and " + std::to_string(items.size() - named) + " more";
    }
    return out;
}

// The board outline rings a contour cuts that lie inside another of them
// (cutouts of the board), with the ring round each; none when there are none.
// The check is bounded by the rings' boxes: a board has few outline rings.
std::vector<std::pair<path::PathPtr, path::PathPtr>> nested_outlines(
    const std::vector<path::PathPtr>& tested) {
    struct Ring {
        path::PathPtr path;
        lib_polygon::PolygonSet region;
    };
    // Each ring's region is built once here and reused for every pairing below, rather than being
    // rebuilt inside the double loop.
    std::vector<Ring> rings;
    for (const path::PathPtr& p : tested) {
        // Rings without segments are left out, which is what lets the loop below take front() of
        // the segments without a test.
        if (p->closed() && path::is_board_outline(*p) && !p->segments()->empty()) {
            rings.push_back({p, path::paths_to_region(*p, {})});
        }
    }
    std::vector<std::pair<path::PathPtr, path::PathPtr>> nested;
    for (const Ring& inner : rings) {
        // One point, the start of the first segment, stands for the whole inner ring. That settles
        // containment as long as the rings do not cross each other.
        const Point3D& at = inner.path->segments()->front().start;
        for (const Ring& outer : rings) {
            // The box test comes first because it is four comparisons, while locating a point has
            // to walk the polygons. Comparing addresses keeps a ring from being tested against
            // itself; it holds because the vector no longer changes.
            const lib_polygon::BoundingBox& box = outer.region.bounds();
            if (&outer == &inner || outer.region.polygons().empty() || at.x < box.min_x ||
                at.x > box.max_x || at.y < box.min_y || at.y > box.max_y) {
                continue;
            }
            // A point exactly on the outer ring is not Inside, so rings that touch at that point
            // are not paired.
            if (outer.region.locate_point(at.x, at.y, lib_polygon::FillRule::NonZero) ==
                lib_polygon::PointLocation::Inside) {
                // Stopping at the first ring found lists an inner ring at most once. With three
                // rings one within another, the ring named is the first match in selection order,
                // not necessarily the closest one round it.
                nested.emplace_back(inner.path, outer.path);
                break;
            }
        }
    }
    return nested;
}

// A cutout cut on the side the board's edge is cut on takes the tool's
// width out of the board round it (or, inside, round the edge).
std::optional<ValidationIssue> nested_outlines_issue(
    const std::vector<std::pair<path::PathPtr, path::PathPtr>>& nested, ContourSide side,
    const std::string& source) {
    // On the line the tool favours neither side of a ring, so nesting gives no warning there.
    if (nested.empty() || side == ContourSide::OnLine) {
        return std::nullopt;
    }
    const std::string names = first_named(nested, kNamedSkippedPaths, [](const auto& pair) {
        return "'" + path_label(*pair.first) + "' inside '" + path_label(*pair.second) + "'";
    });
    // The same nesting does harm in two ways. Cutting outside is right for the board's edge but
    // puts the tool on the board round a cutout; cutting inside suits the cutout but puts the tool
    // on the board within the edge.
    const bool outside = side == ContourSide::Outside;
    // Chooses singular or plural wording: one pair is two rings, hence "both", while several pairs
    // are counted and called "them all".
    const bool one = nested.size() == 1;
    const std::string what =
        (one ? "A board outline lies inside another (" + names + ")"
             : std::to_string(nested.size()) + " board outlines lie inside others (" + names +
                   ")") +
        ", and the contour cuts " + (one ? "both " : "them all ") +
        (outside ? "outside" : "inside") + ": the tool runs on the board round " +
        (outside ? "each cutout" : "the board's edge") + ", taking its width off the board";
    return ValidationIssue::create(Severity::Warning, source, what)
        .with_suggestion(
            "Cut the board's edge outside and its cutouts inside, in two contours that select "
            "them by name");
}

// The issue of the open paths a contour cannot follow on the line (a drill
// file's slots, a drawing's loose strokes), or none: one path is named,
// several are counted with the first few named.
std::optional<ValidationIssue> open_centres_issue(const std::vector<path::PathPtr>& open,
                                                  const std::string& source) {
    if (open.empty()) {
        return std::nullopt;
    }
    const std::string names = first_named(open, kNamedSkippedPaths, [](const path::PathPtr& p) {
        return "'" + path_label(*p) + "'";
    });
    const std::string what = open.size() == 1
                                 ? "Path " + names + " is open"
                                 : std::to_string(open.size()) + " paths are open: " + names;
    // Critical, unlike the warning for skipped paths, because an open centre path makes the job
    // fail instead of being passed over.
    return ValidationIssue::create(Severity::Critical, source,
                                   what + "; a contour on the line cuts closed paths only")
        .with_suggestion(
            "Cut open paths, such as a drill file's slots, with an engrave operation along them");
}

// The warning for the closed paths a selector matched whose offset comes to
// nothing, or none when every path fits. One path is named with its offset;
// several are counted, the first few named, and their offsets given as a
// range when they differ.
std::optional<ValidationIssue> skipped_paths_issue(
    const std::vector<std::pair<path::PathPtr, double>>& skipped, double diameter,
    const std::string& source) {
    if (skipped.empty()) {
        return std::nullopt;
    }
    // The id follows the label because labels need not be unique: two paths without a name or an
    // "id" attribute would both read "unnamed".
    const auto named = [](const path::Path& p) {
        return "'" + path_label(p) + "' (" + p.id().to_string() + ")";
    };
    const std::string tool_text = check::format_fixed(diameter, 3) + " mm tool";
    if (skipped.size() == 1) {
        return ValidationIssue::create(Severity::Warning, source,
                                       "Path " + named(*skipped[0].first) +
                                           " has no toolpath at a " +
                                           check::format_fixed(skipped[0].second, 3) +
                                           " mm offset for the " + tool_text + "; it is skipped")
            .with_suggestion("Use a narrower tool, or remove or enlarge the path");
    }
    // The first entry seeds both ends of the range; the list holds at least two entries here,
    // since the empty and single cases have returned already.
    double low = skipped[0].second;
    double high = low;
    for (const auto& [p, centre] : skipped) {
        low = std::min(low, centre);
        high = std::max(high, centre);
    }
    const std::string low_text = check::format_fixed(low, 3);
    const std::string high_text = check::format_fixed(high, 3);
    // The rounded texts are compared, not the numbers, so offsets of -1.0001 and -1.0002 read as
    // one offset of -1.000 instead of a range with two equal ends.
    const std::string offsets = low_text == high_text
                                    ? "at a " + low_text + " mm offset"
                                    : "at offsets of " + low_text + " to " + high_text + " mm";
    const std::string names = first_named(skipped, kNamedSkippedPaths,
                                          [&](const auto& entry) { return named(*entry.first); });
    return ValidationIssue::create(Severity::Warning, source,
                                   std::to_string(skipped.size()) + " paths have no toolpath " +
                                       offsets + " for the " + tool_text +
                                       "; they are skipped: " + names)
        .with_suggestion("Use a narrower tool, or remove or enlarge the paths");
}

// How many reaches into other copper a warning names before it counts the
// rest.
constexpr size_t kNamedReaches = 3;

// The warning for the copper of other nets the tool cuts into, or none.
std::optional<ValidationIssue> copper_reach_issue(const std::vector<CopperReach>& reaches,
                                                  double diameter, const std::string& source) {
    if (reaches.empty()) {
        return std::nullopt;
    }
    // Dereferences both paths of a reach, so copper_reaches() must fill in the cut path as well as
    // the one it reaches.
    const auto reach_text = [](const CopperReach& reach) {
        return "'" + path_label(*reach.cut) + "' cuts into '" + path_label(*reach.reached) +
               "' at (" + check::format_fixed(reach.at.x, 3) + ", " +
               check::format_fixed(reach.at.y, 3) + ")";
    };
    const std::string tool_text = check::format_fixed(diameter, 3) + " mm tool";
    std::string message;
    if (reaches.size() == 1) {
        message = "Round its path the " + tool_text +
                  " reaches the copper of another net: " + reach_text(reaches.front()) +
                  ", where the gap is narrower than the tool";
    } else {
        // The same reach_text serves the single and the counted message, so the position is given
        // in the same form in both.
        const std::string named = first_named(reaches, kNamedReaches, reach_text);
        message = "In " + std::to_string(reaches.size()) + " places the " + tool_text +
                  " reaches the copper of another net, where the gaps are narrower than the "
                  "tool: " +
                  named;
    }
    return ValidationIssue::create(Severity::Warning, source, std::move(message))
        .with_suggestion(
            "Use a tool narrower than the gaps between the copper, or leave those "
            "paths out");
}

// A closed path of less area than this (mm², a square micrometre) may offset
// to nothing either way.
constexpr double kSliverArea = 1e-6;

// The absolute value drops the winding direction, which only sets the sign of the area. Writing
// the test as "not at least" also makes an area that is not a number count as a sliver, so such a
// path still gets its offset tried. A path without segments is no sliver.
bool is_sliver(const path::Path& p) {
    const path::SharedSegments segments = p.segments();
    return segments && !(std::fabs(path::segments_signed_area(*segments)) >= kSliverArea);
}

// Shared by issues() and generate(), so the check and the refused job describe the same tab in the
// same words.
std::string misplaced_tab_message(const rid_uri::Point3D& point) {
    return "Tab at (" + check::format_fixed(point.x, 3) + ", " + check::format_fixed(point.y, 3) +
           ") is not on this contour — it was likely placed on a different path; move or "
           "remove it.";
}

// Every contour, whichever kind string made it, is stored as "contour".
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    // The lambda runs while static objects are initialised, and the bool exists only to trigger
    // it. The lookup key is the class's typeid, so a class derived from this one would need its
    // own registration.
    register_operation_type_name(typeid(ContourOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Contour);
                                 });
    return true;
}();

// The parallel execution of the operation's project; serial without one.
lib_polygon::Execution project_execution(const Operation& op) {
    // The project is fetched once and held in a local, so that the test and the use see the same
    // object.
    const auto link = op.project();
    return link ? link->execution() : lib_polygon::Execution::serial();
}

// The operation's tool when it belongs to a project.
tool::SharedTool project_tool(const Operation& op) {
    // Without a project the result is null, even if the operation names a tool, so callers must
    // test it before asking for a diameter.
    return op.project() ? op.core().tool() : nullptr;
}

}  // namespace

// Gives the signed distance from the edge to the tool's centre. With radius 1.5 and offset 0.2,
// Outside gives 1.7, OnLine 0.2 and Inside -1.3. A positive offset therefore moves the centre
// outward on every side: it leaves more material round an outside cut and takes more from the wall
// of an inside one.
double tool_centre_distance(ContourSide side, double offset, double radius) {
    switch (side) {
        case ContourSide::Outside:
            return radius + offset;
        case ContourSide::OnLine:
            return offset;
        case ContourSide::Inside:
            return offset - radius;
    }
    // Reached only by a value that is none of the enumerators; it is treated like a cut on the
    // line.
    return offset;
}

// An unset offset is no problem, and both bounds are allowed: 100 and -100 pass, 100.01 does not.
std::optional<std::string> contour_offset_problem(std::optional<double> offset) {
    // A value that is not a number fails the range as well.
    if (!offset || std::abs(*offset) <= kOffsetBound) {
        return std::nullopt;
    }
    return "Offset must be between -" + check::format_fixed(kOffsetBound, 0) + " and " +
           check::format_fixed(kOffsetBound, 0) + " mm";
}

std::shared_ptr<ContourOperation> ContourOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<ContourOperation>(new ContourOperation(id, std::move(name)));
}

// Both accepted kinds build the same class with the same starting state; nothing here records
// which of the two was asked for. Any other kind yields null, which the caller must test.
std::shared_ptr<ContourOperation> ContourOperation::for_kind(std::string_view kind, Uuid id,
                                                             std::string name) {
    const auto parsed = parse_operation_kind(kind);
    if (parsed != OperationKind::Contour && parsed != OperationKind::HelicalContour) {
        return nullptr;
    }
    return create(id, std::move(name));
}

std::string ContourOperation::fmt() const {
    // One snapshot of the settings is taken, so that the four printed fields belong to the same
    // state.
    const ContourState s = state();
    const auto side =
        s.side ? fmt::format("Some({})", contour_side_names()[static_cast<size_t>(*s.side)])
               : std::string("None");
    const auto descent =
        s.descent
            ? fmt::format("Some({})", contour_descent_names()[static_cast<size_t>(*s.descent)])
            : std::string("None");
    return fmt::format(
        "ContourOperation {{ id: {}, name: {}, state: ContourState {{ side: {}, offset: {}, "
        "descent: {}, tabs: {} }} }}",
        id().to_string(), debug_quoted(name()), side, optional_text(s.offset), descent,
        tabs_text(s.tabs));
}

// The copy gets a fresh id and then takes over the two state holders, core and settings. Any state
// added to the class outside those two has to be copied here as well, or duplicates will lose it.
SharedNode ContourOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

// The swept region is worked out at the cut depth, since the width of a tapered tool depends on
// how deep it goes.
CamResult<std::optional<lib_polygon::PolygonSet>> ContourOperation::footprint() const {
    if (has_selector()) {
        return operation_region(*this);
    }
    return contour_swept_region(*this, cut_depth(), project_execution(*this));
}

CamResult<std::unique_ptr<lib_voxel::Volume>> ContourOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    if (has_selector()) {
        return operation_cut_volume(*this, grid);
    }
    // Heights count down from the stock's top as negative numbers, while cut_depth() is positive,
    // hence the minus sign. With neither depth set and a cut depth of 1.6, the band runs from 0 to
    // -1.6.
    const double start = core_.start_depth().value_or(0.0);
    return band_volume(grid, start, core_.end_depth().value_or(-cut_depth()));
}

// Gives what the second set-up removes when tabs are split. A null volume inside a successful
// result means there is nothing to cut on the other face, so callers must test both the result and
// the pointer.
CamResult<std::unique_ptr<lib_voxel::Volume>> ContourOperation::other_face_volume(
    const lib_voxel::VoxelGrid& grid) const {
    if (!splits_tabs_across_faces()) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    if (has_selector()) {
        std::vector<std::unique_ptr<lib_voxel::Volume>> volumes;
        // Each match is asked through this same function, so every copy decides for itself whether
        // its tabs are split and may answer with no volume.
        for (const std::shared_ptr<Operation>& copy : expand_selector_matches(*this)) {
            const auto* contour = dynamic_cast<const ContourOperation*>(copy.get());
            if (contour == nullptr) {
                continue;
            }
            auto volume = contour->other_face_volume(grid);
            // One failing match ends the whole call; a union of the others would show too little
            // material removed.
            if (!volume) {
                return std::unexpected(volume.error());
            }
            if (*volume) {
                volumes.push_back(std::move(*volume));
            }
        }
        // A union is built only for two or more volumes: none gives null, and a single one is
        // handed on as it is.
        if (volumes.size() < 2) {
            return volumes.empty() ? nullptr : std::move(volumes.front());
        }
        auto united = lib_voxel::UnionVolume::create(std::move(volumes));
        if (!united) {
            return std::unique_ptr<lib_voxel::Volume>{};
        }
        return std::move(*united);
    }
    // The opposite face is cut from its own top down to within the tab
    // height of the far surface, whatever the own end depth says.
    const auto link = project();
    const std::optional<Tabs> t = tabs();
    if (!link || !t) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    const double start = core_.start_depth().value_or(0.0);
    // With stock of 1.6 and tabs 0.4 high the band ends at 0.4 - 1.6 = -1.2, leaving the last 0.4
    // mm by the far surface uncut.
    return band_volume(grid, start, t->height - link->stock_thickness());
}

// Builds the solid between two heights over the swept region, picking the shape from the tool's
// profile: sloped walls for a taper without a ball, a ball sweep where one can be made, and
// straight walls otherwise. A contour without a swept region gives a null volume, not an error.
CamResult<std::unique_ptr<lib_voxel::Volume>> ContourOperation::band_volume(
    const lib_voxel::VoxelGrid& grid, double start, double end) const {
    const lib_polygon::Execution execution = project_execution(*this);
    // The region is taken at the operation's own cut depth whichever band is asked for, so both
    // faces of a split contour share one outline.
    const double depth = cut_depth();
    const std::optional<lib_polygon::PolygonSet> region =
        contour_swept_region(*this, depth, execution);
    if (!region) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    // Sorting the two heights lets callers pass them in either order and keeps the height from
    // going negative.
    const double top = std::max(start, end);
    const double bottom = std::min(start, end);
    const double height = top - bottom;
    const tool::SharedTool cutter = core_.tool();
    // Without a tool there is no profile to follow, and the band gets straight walls. With one, a
    // profile that cannot be had is an error rather than a reason to fall back.
    if (cutter) {
        const auto profile = core_.require_tool();
        if (!profile) {
            return std::unexpected(profile.error());
        }
        // The profile gives the taper as a slope, sideways travel for each unit of depth, and the
        // volumes want an angle: a slope of 1 becomes 45 degrees, in radians.
        const double half_angle = std::atan(profile->taper_slope);
        // A band of no height or a taper too slight to matter goes on to the plainer shapes, and a
        // tool with both taper and ball is left to the ball volume, which takes the half angle
        // too.
        if (profile->taper_slope > kProfileEpsilon && profile->ball_radius <= kProfileEpsilon &&
            height > 0.0 && half_angle > 0.0) {
            return std::make_unique<lib_voxel::TaperedVolume>(lib_voxel::TaperedVolume::create(
                grid, region->polygons(), top, half_angle, height));
        }
        // Null here means the ball shape does not apply or could not be built, not that the cut is
        // empty, so control falls through to the straight-walled volume.
        if (auto ball = ball_band_volume(grid, *cutter, profile->ball_radius, half_angle, top,
                                         bottom, execution)) {
            return ball;
        }
    }
    return std::make_unique<lib_voxel::OutlineVolume>(
        lib_voxel::OutlineVolume::create(grid, region->polygons(), bottom, top));
}

// Models the groove of a ball-nosed tool by sweeping the ball along its centre line instead of
// extruding the finished region. Every obstacle, from a missing edge to an empty band, is answered
// with null, so that band_volume() can use its fallback.
std::unique_ptr<lib_voxel::Volume> ContourOperation::ball_band_volume(
    const lib_voxel::VoxelGrid& grid, const tool::Tool& cutter, double ball_radius,
    double half_angle, double top, double bottom, lib_polygon::Execution execution) const {
    const path::PathPtr e = edge();
    // The comparisons are negated so that a radius or height that is not a number is refused along
    // with zero and negative ones.
    if (!e || !(ball_radius > kProfileEpsilon) || !(top - bottom > 0.0)) {
        return nullptr;
    }
    const std::optional<lib_polygon::PolygonSet> outline = contour_edge_outline(*e);
    if (!outline) {
        return nullptr;
    }
    const double r = cutter.diameter_at(cut_depth()) / 2.0;
    const double s =
        tool_centre_distance(contour_side_of(effective_side(), *e), effective_offset(), r);
    // The band the ball's centre line covers, at least a voxel wide.
    const double h = std::max(grid.resolution() / 2.0, 1e-4);
    const std::optional<lib_polygon::PolygonSet> band =
        outline_band(*outline, s + h, s - h, execution);
    if (!band || band->polygons().empty()) {
        return nullptr;
    }
    auto ball = lib_voxel::TaperedBallVolume::create(grid, band->polygons(), top, bottom,
                                                     ball_radius, half_angle);
    if (!ball) {
        return nullptr;
    }
    return std::make_unique<lib_voxel::TaperedBallVolume>(std::move(*ball));
}

// Plans the cuts of the opposite face, and gives an empty list when tabs are not split. Those
// groups come only from here, since generate() without arguments plans the own face alone in that
// case.
CamResult<std::vector<toolpath::plan::CuttingGroup>> ContourOperation::plan_additional() const {
    if (!splits_tabs_across_faces()) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    if (!has_selector()) {
        auto groups = generate(ContourFace::Other);
        // An error or an empty plan is returned as it stands; only real groups go through the
        // finishing step.
        if (!groups || groups->empty()) {
            return groups;
        }
        return finish_cutting_groups(*this, std::move(*groups));
    }
    std::vector<toolpath::plan::CuttingGroup> out;
    for (const std::shared_ptr<Operation>& copy : expand_selector_matches(*this)) {
        // The call goes through the base class, so each copy takes the branch without a selector
        // or expands further by itself.
        auto groups = copy->plan_additional();
        if (!groups) {
            return std::unexpected(groups.error());
        }
        for (toolpath::plan::CuttingGroup& group : *groups) {
            // The groups came from a copy made for one match, so they are put under this
            // operation's id, the one the project knows.
            group.operation_id = id();
            out.push_back(std::move(group));
        }
    }
    return out;
}

// Lists the manual tabs that lie too far from the edge to belong to it. Automatic tabs, and a
// contour without an edge of its own, give an empty list.
std::vector<rid_uri::Point3D> ContourOperation::misplaced_manual_tabs() const {
    std::vector<rid_uri::Point3D> out;
    const std::optional<Tabs> t = tabs();
    if (!t || t->mode != TabMode::Manual || !edge()) {
        return out;
    }
    const tool::SharedTool cutter = project_tool(*this);
    // A tab 3 mm wide with a 2 mm tool may lie up to 5 mm from the edge, that distance included.
    // Without a project the tool counts for nothing and only the tab's width is allowed.
    const double tolerance = t->width + (cutter ? cutter->diameter_at(cut_depth()) : 0.0);
    for (const rid_uri::Point3D& point : t->manual_positions) {
        // A point without a nearest position on the edge is not reported.
        if (const auto distance = tab_distance_to_edge(point, *this);
            distance && *distance > tolerance) {
            out.push_back(point);
        }
    }
    return out;
}

// Returns the first reason why the tabs cannot be split, or none. It looks at neither the tab mode
// nor the split setting, so callers check those themselves; a contour without tabs has no problem
// to report.
std::optional<std::string> ContourOperation::split_tabs_problem() const {
    const std::optional<Tabs> t = tabs();
    if (!t) {
        return std::nullopt;
    }
    const auto link = project();
    if (!link || !link->is_two_sided()) {
        return "Tabs split across faces need a two-sided project";
    }
    if (core_.side() == Side::Bottom) {
        return "Tabs split across faces are cut from the front group";
    }
    if (const auto cutter = core_.tool();
        cutter && cutter->tool_class() == tool::ToolClass::Laser) {
        return "A laser cannot split tabs across faces";
    }
    const double thickness = link->stock_thickness();
    // Depths are negative, so a shallower cut is the greater number. In stock of 1.6 an end depth
    // of -1.5 is refused and -1.6 passes; an unset end depth is not questioned here.
    if (const auto end = core_.end_depth(); end && *end > kTabDepthTolerance - thickness) {
        return "Tabs split across faces need a cut through the stock";
    }
    // Both faces leave a bridge of the tab's height, and the web is what lies between them. Stock
    // of 1.6 with 0.5 mm tabs leaves 0.6 and passes; 0.6 mm tabs leave 0.4 and are refused, the
    // message asking for 1.70 mm.
    if (thickness - 2.0 * t->height < kSplitTabMinimumWeb) {
        return "Tabs split across faces need stock of at least twice the tab height and " +
               check::format_fixed(kSplitTabMinimumWeb, 1) + " mm (" +
               check::format_fixed(2.0 * t->height + kSplitTabMinimumWeb, 2) + " mm)";
    }
    return std::nullopt;
}

// True only when tabs are on, the split is asked for and nothing stands in its way. If a problem
// exists the contour is planned as a whole, and issues() is where the reason is told.
bool ContourOperation::splits_tabs_across_faces() const {
    const std::optional<Tabs> t = tabs();
    return t && t->mode != TabMode::Off && t->split_faces && !split_tabs_problem();
}

std::optional<ValidationIssue> ContourOperation::spring_pass_note() const {
    // This reads the stored side, not effective_side(), so a contour whose side was left unset
    // gets no note.
    if (state().side != ContourSide::Inside ||
        core_.effective_spring_pass(core_.spring_pass(), true)) {
        return std::nullopt;
    }
    return ValidationIssue::create(
        Severity::Warning, display_name(),
        display_name() + " cuts inward with its spring pass off; the wall may come out inaccurate");
}

std::optional<std::string> ContourOperation::advisory() const {
    if (auto note = spring_pass_note()) {
        return std::move(note->message);
    }
    return std::nullopt;
}

// Starts from the checks common to operations and appends the contour's own. Tests that need a
// tool diameter come last and are skipped without a tool, while the settings are checked either
// way.
std::vector<ValidationIssue> ContourOperation::issues() const {
    std::vector<ValidationIssue> out = validate_operation_common(*this);
    const std::string source = display_name();
    const auto critical = [&](std::string message) {
        out.push_back(ValidationIssue::create(Severity::Critical, source, message));
    };
    const ContourState s = state();

    if (auto problem = contour_offset_problem(s.offset)) {
        critical(std::move(*problem));
    }

    if (s.tabs && s.tabs->mode != TabMode::Off) {
        for (std::string& problem : tab_problems(*s.tabs)) {
            critical(std::move(problem));
        }
        // An end depth that is unset or not below the surface gives no depth to compare with, so
        // the tab height is not judged.
        if (const auto end = core_.end_depth(); end && *end < 0.0) {
            const double depth = -*end;
            const double height = s.tabs->height;
            // With tabs 0.5 high, an end depth of -0.4 is critical, -0.5 gives the warning because
            // the tab fills the whole cut, and -2 passes. The tolerance keeps rounding from
            // turning an equal height into an excess.
            if (height - depth > kTabDepthTolerance) {
                critical("Tab height (" + check::format_fixed(height, 2) +
                         " mm) exceeds the cut depth (" + check::format_fixed(depth, 2) + " mm)");
            } else if (height - depth > -kTabDepthTolerance) {
                out.push_back(ValidationIssue::create(
                    Severity::Warning, source,
                    "Tab height (" + check::format_fixed(height, 2) +
                        " mm) equals the cut depth; the part will not be released"));
            }
        }
        if (s.tabs->split_faces) {
            if (auto problem = split_tabs_problem()) {
                // The count of tabs is looked at only once the split itself is possible, so one
                // cause does not give two messages.
                critical(std::move(*problem));
            } else if (s.tabs->mode == TabMode::Manual && s.tabs->manual_positions.size() < 2) {
                critical("Tabs split across faces need at least two tabs, one for each face");
            }
        }
    }

    for (const rid_uri::Point3D& point : misplaced_manual_tabs()) {
        critical(misplaced_tab_message(point));
    }

    // The checks below work with a single diameter, so a tool of variable width skips them all,
    // the nesting and copper checks included.
    if (const tool::SharedTool cutter = project_tool(*this); cutter && !cutter->variable_width()) {
        const double diameter = cutter->diameter_at(cut_depth());
        std::vector<path::PathPtr> tested;
        // A selector is tested against the paths it matches, a plain contour against its own edge.
        // With neither, the list is empty and each check below finds nothing.
        if (has_selector()) {
            tested = selector_matched_paths(*this);
        } else if (path::PathPtr e = edge()) {
            tested.push_back(std::move(e));
        }
        // Paths passed over, each with its tool-centre offset: one warning
        // tells of them all, however many a board's voids make.
        std::vector<std::pair<path::PathPtr, double>> skipped;
        // Open paths whose tool-centre path stays open (on the line): the
        // contour restarts every pass where it enters, which only a loop
        // allows, so the job would refuse them.
        std::vector<path::PathPtr> open_centres;
        for (const path::PathPtr& p : tested) {
            // The side is resolved for each path, so paths matched by one selector may have
            // different centre distances; that is why every skipped path carries its own.
            const double centre = tool_centre_distance(contour_side_of(effective_side(), *p),
                                                       effective_offset(), diameter / 2.0);
            if (!p->closed()) {
                // One open piece in the offset is enough to report the path. An offset that closes
                // into a loop round the open path can be cut, and one that fails is left alone.
                const auto offset = p->offset_paths(centre, path::OffsetJoin::Round);
                if (offset && std::any_of(offset->begin(), offset->end(),
                                          [](const path::BasePath& o) { return !o.closed(); })) {
                    open_centres.push_back(p);
                }
                // Open paths stop here, because the collapse test below is about closed shapes.
                continue;
            }
            // Only an inward offset, or the outline of a sliver, can come to
            // nothing; an offset that fails is not this check's to report.
            if (!(centre < 0.0) && !is_sliver(*p)) {
                continue;
            }
            const auto offset = p->offset_paths(centre, path::OffsetJoin::Round);
            if (!offset || !offset->empty()) {
                continue;
            }
            // A contour's own edge that vanishes inward leaves the operation with nothing to cut,
            // hence critical. With a 6 mm tool inside a 4 mm hole and no extra offset, the centre
            // distance is -3 against a hole radius of 2, and nothing remains. A selector's match,
            // or a sliver offset outward, is only listed as skipped.
            if (!has_selector() && centre < 0.0) {
                out.push_back(
                    ValidationIssue::create(Severity::Critical, source,
                                            "Edge '" + path_label(*p) + "' collapses under the " +
                                                check::format_fixed(-centre, 3) +
                                                " mm inward offset of the " +
                                                check::format_fixed(diameter, 3) +
                                                " mm tool, so no inside toolpath fits it")
                        .with_suggestion(
                            "Use a narrower tool, enlarge the shape, or reduce the inside offset"));
                // Moving on here keeps the edge out of the skipped list, which would report it a
                // second time.
                continue;
            }
            // The operation cuts the paths that fit and passes this one over.
            skipped.emplace_back(p, centre);
        }
        if (auto issue = skipped_paths_issue(skipped, diameter, source)) {
            out.push_back(std::move(*issue));
        }
        if (auto issue = open_centres_issue(open_centres, source)) {
            out.push_back(std::move(*issue));
        }
        // All tested paths go in, including skipped ones, because nesting depends on the rings and
        // the chosen side rather than on whether an offset fits.
        if (auto issue = nested_outlines_issue(nested_outlines(tested), effective_side(), source)) {
            out.push_back(std::move(*issue));
        }
        if (const auto link = project()) {
            // The copper to compare with comes from the project's parts, so the check needs the
            // project as well as the tool.
            const std::vector<CopperReach> reaches = copper_reaches(
                tested, link->parts(), effective_side(), effective_offset(), diameter);
            if (auto issue = copper_reach_issue(reaches, diameter, source)) {
                out.push_back(std::move(*issue));
            }
        }
    }

    if (auto note = spring_pass_note()) {
        out.push_back(std::move(*note));
    }
    return out;
}

std::vector<property::PropertyDescriptor> ContourOperation::property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::depth_feed_property_descriptors();
    // The first of the contour's own descriptors is listed with depth and feed, and
    // extra_property_descriptors() lists the rest. That list must never be empty, and reordering
    // it changes which property appears here.
    out.push_back(ContourSettings::own_descriptors().front());
    return out;
}

std::vector<property::PropertyDescriptor> ContourOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::common_property_descriptors();
    // The shared descriptor is adjusted in this local list only, so other operations keep their
    // default. It is found by its name; if that name changes, the loop matches nothing and the
    // common default stays.
    for (property::PropertyDescriptor& d : out) {
        if (d.name == "springPass") {
            d.default_value = property::PropertyValue::of_bool(true);
            d.doc = "Whether to cut the wall once more at its final depth";
        }
    }
    const std::vector<property::PropertyDescriptor> own = ContourSettings::own_descriptors();
    // Skips the first descriptor, already given by property_descriptors(), so that it is not
    // listed twice. Both iterators must come from the one local vector.
    out.insert(out.end(), own.begin() + 1, own.end());
    const std::vector<property::PropertyDescriptor> leads = property::lead_property_descriptors();
    out.insert(out.end(), leads.begin(), leads.end());
    return out;
}

// Refuses bad tabs before any geometry is worked out: first a tab that is off the contour, naming
// only the first one, then settings that generation cannot use.
CamResult<std::vector<toolpath::plan::CuttingGroup>> ContourOperation::generate() const {
    if (const std::vector<rid_uri::Point3D> misplaced = misplaced_manual_tabs();
        !misplaced.empty()) {
        return std::unexpected(CamError::invalid_state(misplaced_tab_message(misplaced.front())));
    }
    if (const std::optional<Tabs> t = tabs()) {
        if (auto problem = tab_generation_problem(*t)) {
            return std::unexpected(CamError::invalid_argument(std::move(*problem)));
        }
    }
    // Own leaves part of the work to plan_additional(); Whole means that this call plans the
    // entire contour.
    return generate(splits_tabs_across_faces() ? ContourFace::Own : ContourFace::Whole);
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> ContourOperation::generate(
    ContourFace face) const {
    // The vanishing test runs only after a failure, so a contour that generates pays nothing for
    // it. An empty list counts as success, and any other error is passed on unchanged.
    auto groups = generate_contour(*this, face);
    if (groups) {
        return groups;
    }
    // A path whose offset comes to nothing has nothing to cut: it is passed
    // over (the checks name it) rather than failing the whole job.
    if (contour_offset_vanishes(*this, face)) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    return groups;
}

CamResult<std::vector<path::BasePath>> ContourOperation::offset_paths() const {
    // The passes are asked for as Whole even when tabs are split, so the paths returned here do
    // not depend on the face being cut.
    auto params = contour_pass_params(*this, ContourFace::Whole);
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    const path::PathPtr e = edge();
    if (!e) {
        return std::unexpected(
            CamError::invalid_argument("Contour operation requires an edge path"));
    }
    return contour_offset_paths(*e, *params, core_.entry_point());
}

CamResult<property::EntryStrategy> ContourOperation::require_entry_strategy() const {
    // A contour that is not stepped answers before the base class is asked, so an error the base
    // would return for the entry strategy cannot stop it.
    if (!is_stepped()) {
        return property::EntryStrategy::none();
    }
    return Operation::require_entry_strategy();
}

}  // namespace rid_uri::operation
