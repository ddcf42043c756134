// What a pocket, facing or clear-outside operation reports before it is cut,
// and the required values its generate step asks for.

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib_polygon/offset.hpp"
#include "pocket_refusals.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation::pocket {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_polygon::PolygonSet;

// Below this many mm² a keep-out is taken to leave nothing uncut.
constexpr double kUncutAreaTolerance = 0.001;

// Adds signed areas, so a ring wound the other way, such as a hole, takes its area off instead of
// adding it. With an outer ring of 100 and a hole of -20 the sum is 80. The sign depends on the
// winding, which is why swept_area takes the absolute value.
double summed_area(const PolygonSet& set) {
    double area = 0.0;
    for (const lib_polygon::Polygon& p : set.polygons()) {
        area += p.signed_area();
    }
    return area;
}

// The area the tool sweeps with its centre in `centres`: the centres grown
// by r, within the target.
CamResult<double> swept_area(const PolygonSet& centres, double r, const PolygonSet& target) {
    lib_polygon::OffsetOptions options;
    options.miter_limit = 2.0;
    auto grown = lib_polygon::polygon_offset(centres, r, options);
    if (!grown) {
        return std::unexpected(CamError::from_polygon_error(grown.error()));
    }
    // Growing the centres by r can spill over the target's boundary, so the result is clipped to
    // it. Without the clip, ground outside the shape would count as cut.
    auto swept = grown->intersection_checked(target.polygons());
    if (!swept) {
        return std::unexpected(CamError::from_polygon_error(swept.error()));
    }
    return std::abs(summed_area(*swept));
}

// Clear outside: the gap between the kept outline and the stock edge, when
// the cutter cannot pass through it.
std::optional<ValidationIssue> stock_edge_gap(const PocketOperation& op,
                                              const std::vector<path::PathPtr>& islands) {
    const auto link = op.project();
    if (!link || islands.empty()) {
        return std::nullopt;
    }
    const auto r = clearing_tool_radius(op);
    if (!r) {
        return std::nullopt;
    }
    // The box starts inside out, at plus infinity for the minima and minus infinity for the
    // maxima, so the first polygon's bounds replace all four values.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const path::PathPtr& island : islands) {
        for (const lib_polygon::Polygon& p : path::path_to_polygons(*island, true)) {
            const lib_polygon::BoundingBox& box = p.bounds();
            min_x = std::min(min_x, box.min_x);
            min_y = std::min(min_y, box.min_y);
            max_x = std::max(max_x, box.max_x);
            max_y = std::max(max_y, box.max_y);
        }
    }
    // When no island gave a polygon, the width is still minus infinity and the check stops here.
    // Writing the test as a negation also turns away NaN, which fails every comparison.
    if (!(max_x - min_x > 0.0)) {
        return std::nullopt;
    }
    const StockFrame stock = link->stock_frame();
    // The stock's low corner lies at the negated offset. With offset.x 10 and size.x 100 the stock
    // runs from -10 to 90, so a part from 0 to 85 leaves 10 on the left and 5 on the right.
    const double stock_min_x = -stock.offset.x;
    const double stock_min_y = -stock.offset.y;
    const double terms[4] = {min_x - stock_min_x, min_y - stock_min_y,
                             stock_min_x + stock.size.x - max_x,
                             stock_min_y + stock.size.y - max_y};
    double gap = std::numeric_limits<double>::infinity();
    for (const double term : terms) {
        // A NaN distance is passed over so that the other sides still count. If all four are NaN
        // the gap stays infinite and no warning follows.
        if (!std::isnan(term)) {
            gap = std::min(gap, term);
        }
    }
    const double cutter = 2.0 * *r;
    // A cutter exactly as wide as the gap passes without a warning: 6 mm against a gap of 5 warns,
    // 5 against 5 does not.
    if (!(cutter > gap)) {
        return std::nullopt;
    }
    // A part that overhangs the stock has a negative gap, which the text shows as 0.
    return ValidationIssue::create(
               Severity::Warning, op.display_name(),
               "The part comes within " + check::format_significant(std::max(gap, 0.0), 3) +
                   " mm of the stock edge; the " + check::format_significant(cutter, 3) +
                   " mm cutter cannot pass between them there")
        .with_suggestion("Use larger stock, move the part in from the edge, or a smaller cutter");
}

// Each keep-out that takes swept area away from the cut, with that area.
std::vector<std::pair<std::string, double>> keep_out_shortfalls(const PocketOperation& op) {
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return {};
    }
    const std::vector<toolpath::plan::KeepOutObstacle> obstacles = pocket_keep_out_obstacles(op);
    if (obstacles.empty()) {
        return {};
    }
    const std::vector<path::PathPtr> islands = op.islands();
    const PolygonSet target = path::paths_to_region(*edge, islands);
    const auto r = clearing_tool_radius(op);
    if (!r) {
        return {};
    }
    // These centres are taken before any keep-out is removed, so they give the full sweep that
    // each keep-out is measured against.
    const auto centres = inset_pocket_region(op, *r);
    if (!centres) {
        return {};
    }
    const auto full = swept_area(*centres, *r, target);
    if (!full) {
        return {};
    }
    std::vector<std::pair<std::string, double>> short_of;
    // Each keep-out is subtracted alone from the same full set of centres. Where two overlap, the
    // loss they share can show up under both names, so the areas are not meant to be added
    // together.
    for (const toolpath::plan::KeepOutObstacle& obstacle : obstacles) {
        auto left = centres->difference_checked(obstacle.region.polygons());
        if (!left) {
            // One failed polygon operation drops the whole list, including shortfalls already
            // found, so no partial result is reported.
            return {};
        }
        const auto swept = swept_area(*left, *r, target);
        if (!swept) {
            return {};
        }
        // The remaining centres are grown back by r before comparing, so ground the tool still
        // reaches from beside the keep-out is not counted as lost. A full sweep of 400 mm² against
        // 380 gives 20 uncut.
        const double uncut = *full - *swept;
        if (uncut > kUncutAreaTolerance) {
            short_of.emplace_back(obstacle.name, uncut);
        }
    }
    return short_of;
}

// The pocket's or facing's own open edge or island; clear outside reports
// its open shapes in its own words.
std::optional<ValidationIssue> open_path_issue(const PocketOperation& op) {
    if (op.kind() == PocketKind::ClearOutside) {
        return std::nullopt;
    }
    const std::optional<OpenPath> open = first_open_path(op);
    if (!open) {
        return std::nullopt;
    }
    return ValidationIssue::create(Severity::Critical, op.display_name(), open_path_text(*open))
        .with_suggestion("Select a closed path, or join the ends of this one");
}

// A tool whose centre has nowhere to go once the shape is shrunk by its
// radius (and the keep-outs are taken out): generation would fail.
std::optional<ValidationIssue> too_small_issue(const PocketOperation& op) {
    // An open shape already gets its own critical issue, so its size is not judged as well.
    if (!op.edge() || first_open_path(op)) {
        return std::nullopt;
    }
    const auto r = clearing_tool_radius(op);
    if (!r || !(*r > 0.0)) {
        return std::nullopt;
    }
    const auto region = clearable_region(op, *r);
    // Only a region that was computed and came out empty means too small. An error from
    // clearable_region is not reported here; pocket_context returns it when generating.
    if (!region || !region->empty()) {
        return std::nullopt;
    }
    return ValidationIssue::create(Severity::Critical, op.display_name(), too_small_text(op, *r))
        .with_suggestion("Choose a smaller tool or a larger shape, or move the keep-outs over it");
}

}  // namespace

// Returns the first open path, edge before islands, or nothing when all are closed. The checks and
// pocket_context both rely on it, so a change here alters what is reported and what generation
// refuses.
std::optional<OpenPath> first_open_path(const PocketOperation& op) {
    if (op.kind() != PocketKind::ClearOutside) {
        // A facing without an edge of its own faces the stock rectangle.
        const path::PathPtr edge =
            op.kind() == PocketKind::Facing ? op.OperationNode::edge() : op.edge();
        // A missing edge is not an open one and passes.
        if (edge && !edge->closed()) {
            return OpenPath{"edge", edge};
        }
    }
    const std::string role = op.kind() == PocketKind::ClearOutside ? "kept shape" : "island";
    for (const path::PathPtr& island : op.islands()) {
        if (island && !island->closed()) {
            return OpenPath{role, island};
        }
    }
    return std::nullopt;
}

std::string open_path_text(const OpenPath& open) {
    std::string text = "The " + open.role;
    // An absent name and an empty one read the same: "The island must be a closed path".
    if (const std::optional<std::string> name = open.path->name(); name && !name->empty()) {
        text += " " + *name;
    }
    return text + " must be a closed path";
}

// The radius comes from the caller because tapered_road measures it at the full depth of cut. The
// text shows the diameter, so 1.5 reads as 3 mm.
std::string too_small_text(const PocketOperation& op, double radius) {
    const tool::SharedTool tool = op.core().tool();
    const std::string name = tool ? tool->name() : std::string("tool");
    return "Shape is too small for the selected tool " + name + " (" +
           check::format_significant(2.0 * radius, 3) + " mm)";
}

// Gathers every finding instead of stopping at the first, with the common operation checks leading
// the list.
std::vector<ValidationIssue> PocketOperation::issues() const {
    std::vector<ValidationIssue> found = validate_operation_common(*this);
    const std::string source = display_name();
    if (auto note = advisory()) {
        found.push_back(ValidationIssue::create(Severity::Warning, source, *note));
    }
    if (kind_ == PocketKind::ClearOutside) {
        const std::vector<path::PathPtr> kept = islands();
        for (const path::PathPtr& p : kept) {
            if (p->closed()) {
                continue;
            }
            found.push_back(ValidationIssue::create(Severity::Critical, source,
                                                    "Clear Outside keeps closed shapes; " +
                                                        p->name().value_or("a selected path") +
                                                        " is open")
                                .with_suggestion("Select the closed outline of the part to keep"));
        }
        if (auto gap = stock_edge_gap(*this, kept)) {
            found.push_back(std::move(*gap));
        }
    }
    // Yields nothing for clear outside, so the open shapes reported above are not listed twice.
    if (auto open = open_path_issue(*this)) {
        found.push_back(std::move(*open));
    }
    if (auto too_small = too_small_issue(*this)) {
        found.push_back(std::move(*too_small));
    }
    for (const auto& [name, area] : keep_out_shortfalls(*this)) {
        found.push_back(ValidationIssue::create(Severity::Warning, source,
                                                "Cut short of keep-out " + name + ": " +
                                                    check::format_fixed(area, 1) +
                                                    " mm\u00b2 is left uncut beside it")
                            .with_suggestion("Move the keep-out, or cut what is left by hand"));
    }
    return found;
}

std::optional<std::string> PocketOperation::advisory() const {
    // An order that was never set does not equal OutsideIn, so it gives no advice; generation then
    // falls back to inside-out.
    if (settings_.order() != ClearingOrder::OutsideIn) {
        return std::nullopt;
    }
    if (core_.effective_spring_pass(core_.spring_pass(), true)) {
        return std::nullopt;
    }
    return display_name() +
           " cuts inward with its spring pass off; the wall may come out inaccurate";
}

CamResult<property::EntryStrategy> PocketOperation::require_entry_strategy() const {
    // A spiral enters on a helix unless the operation, its preset or a group
    // says otherwise; it comes before the project's default.
    const tool::SharedTool tool = core_.tool();
    // With no tool chosen the operation is treated as a spindle one, so the helix default can
    // still apply.
    const bool spindle = !tool || tool->tool_class() == tool::ToolClass::Spindle;
    if (spindle && !core_.effective_entry_strategy()) {
        // Only a stored spiral gets the helix. With no stored strategy, generation clears by
        // offset, and the entry is left to the base class.
        if (const auto stored = settings_.clearing_strategy();
            stored && std::holds_alternative<SpiralClearingStrategy>(*stored)) {
            return property::EntryStrategy::helix(3.0);
        }
    }
    return Operation::require_entry_strategy();
}

}  // namespace rid_uri::operation::pocket
