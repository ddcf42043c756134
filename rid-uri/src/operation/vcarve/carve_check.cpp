#include "rid_uri/operation/vcarve/carve_check.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/vcarve/flat_fill.hpp"
#include "rid_uri/operation/vcarve/vcarve_generation.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"

namespace rid_uri::operation::vcarve {
namespace {

using check::Severity;
using check::ValidationIssue;

// Shapes a finding names before it counts the rest.
constexpr size_t kNamesShown = 3;

enum class Refusal { Open, Uncarvable, TooWide, TooNarrow };

struct Finding {
    Refusal kind;
    std::string shape;
    // Why the outlines cannot be carved (Uncarvable only).
    std::string why;
};

bool has_area(const lib_polygon::PolygonSet& set) {
    return std::any_of(set.polygons().begin(), set.polygons().end(),
                       [](const lib_polygon::Polygon& p) { return p.signed_area() > 0.0; });
}

// Whether any radius of the axis lies above `narrowest`, where the bit's
// centre may go.
bool reaches(const MedialAxisResult& medial, double narrowest) {
    return std::any_of(medial.paths.begin(), medial.paths.end(), [&](const MedialPath& p) {
        return std::any_of(p.radii.begin(), p.radii.end(), [&](double r) { return r > narrowest; });
    });
}

// What the job refuses of one shape the carve cuts. `whole`: the shape is
// carved as it stands, not in layers, so that a bit too narrow for it has
// nothing to take the rest.
std::optional<Finding> shape_refusal(const VCarveOperation& carve, bool whole, double half,
                                     double narrowest) {
    const path::PathPtr edge = carve.edge();
    if (!edge) {
        return std::nullopt;
    }
    const std::string name = shape_label(*edge);
    if (!edge->closed()) {
        return Finding{Refusal::Open, name, {}};
    }
    const std::vector<path::PathPtr> islands = carve.islands();
    const bool flat = carve.vcarve().state().flat_bottom;
    if (whole) {
        // The axis the job would reuse as it is: its radii answer exactly.
        const double fill = 2.0 * flat_bottom_radius(carve);
        if (const SharedMedialResult known = carve.medial_cache().find(edge, islands, fill)) {
            if (!flat && too_wide_radius(*known, half)) {
                return Finding{Refusal::TooWide, name, {}};
            }
            if (!reaches(*known, narrowest)) {
                return Finding{Refusal::TooNarrow, name, {}};
            }
            return std::nullopt;
        }
    }
    // The region the job falls back to when the outlines cross or repeat:
    // when even that has no piece, the job refuses the shape.
    auto region = united_shape_region(*edge, islands);
    if (!region) {
        return Finding{Refusal::Uncarvable, name, region.error().message()};
    }
    auto pieces = piece_paths(*region, name);
    if (!pieces) {
        return Finding{Refusal::Uncarvable, name, pieces.error().message()};
    }
    if (pieces->empty()) {
        return Finding{Refusal::Uncarvable, name, "its outlines enclose no area"};
    }
    if (whole && !flat) {
        // The test planning makes before it cuts a shape in layers: an inset
        // by the bit's reach that leaves area.
        if (auto wide = pocket::has_clearable_area(*region, half); wide && *wide) {
            return Finding{Refusal::TooWide, name, {}};
        }
    }
    // No point lies farther than `narrowest` from the walls when the region
    // inset by it keeps nothing: every radius of its axis lies below.
    if (auto inner = inset_region(*region, narrowest); inner && !has_area(*inner)) {
        return Finding{Refusal::TooNarrow, name, {}};
    }
    return std::nullopt;
}

// "a", "b", "c" and 2 more.
std::string names_text(const std::vector<const Finding*>& findings) {
    std::string text;
    for (size_t i = 0; i < findings.size() && i < kNamesShown; ++i) {
        text += (i == 0 ? "\"" : ", \"") + findings[i]->shape + "\"";
    }
    if (findings.size() > kNamesShown) {
        text += fmt::format(" and {} more", findings.size() - kNamesShown);
    }
    return text;
}

class Report {
  public:
    Report(std::string source, bool selector, double width, double depth, double narrowest)
        : source_(std::move(source)),
          selector_(selector),
          width_(width),
          depth_(depth),
          narrowest_(narrowest) {}

    // One issue per way of failing, naming every shape that fails so.
    std::vector<ValidationIssue> issues(const std::vector<Finding>& found) const {
        std::vector<ValidationIssue> out;
        const std::vector<const Finding*> open = of_kind(found, Refusal::Open, nullptr);
        if (!open.empty()) {
            out.push_back(critical(open.size() == 1
                                       ? "The path " + names_text(open) +
                                             " is open: a V-carve carves only closed shapes"
                                       : "The paths " + names_text(open) +
                                             " are open: a V-carve carves only closed shapes",
                                   "Close the path, or change the path selector so that it "
                                   "leaves the open paths out"));
        }
        std::vector<std::string> reasons;
        for (const Finding& f : found) {
            if (f.kind == Refusal::Uncarvable &&
                std::find(reasons.begin(), reasons.end(), f.why) == reasons.end()) {
                reasons.push_back(f.why);
            }
        }
        for (const std::string& why : reasons) {
            const std::vector<const Finding*> shapes = of_kind(found, Refusal::Uncarvable, &why);
            out.push_back(critical(
                shapes.size() == 1
                    ? uncarvable_shape_message(shapes.front()->shape, why)
                    : fmt::format("The shapes {} cannot be V-carved: {}; separate or simplify "
                                  "their outlines",
                                  names_text(shapes), why),
                "Delete the outlines drawn twice, and draw apart the ones that overlap"));
        }
        const std::vector<const Finding*> wide = of_kind(found, Refusal::TooWide, nullptr);
        if (!wide.empty()) {
            out.push_back(critical(
                fmt::format("{} {} {} too wide for V-carving: wider than the {} mm the bit cuts "
                            "at its deepest ({} mm)",
                            wide.size() == 1 ? "Shape" : "Shapes", names_text(wide),
                            wide.size() == 1 ? "is" : "are", check::format_fixed(width_, 2),
                            check::format_fixed(depth_, 2)),
                selector_ ? "Turn on flat bottom, use a V-bit that cuts wider, or carve the "
                            "shape without a path selector so that it is cut in layers"
                          : "Turn on flat bottom, or use a V-bit that cuts wider"));
        }
        const std::vector<const Finding*> narrow = of_kind(found, Refusal::TooNarrow, nullptr);
        if (!narrow.empty()) {
            out.push_back(critical(
                fmt::format("{} {} {} too narrow for V-carving: nowhere wider than the {} mm the "
                            "bit's tip needs",
                            narrow.size() == 1 ? "Shape" : "Shapes", names_text(narrow),
                            narrow.size() == 1 ? "is" : "are",
                            check::format_fixed(2.0 * narrowest_, 2)),
                "Use a V-bit with a finer tip, or engrave the shape along its line instead"));
        }
        return out;
    }

    ValidationIssue critical(std::string_view message,
                             std::optional<std::string_view> suggestion) const {
        ValidationIssue issue = ValidationIssue::create(Severity::Critical, source_, message);
        return suggestion ? std::move(issue).with_suggestion(*suggestion) : issue;
    }

  private:
    static std::vector<const Finding*> of_kind(const std::vector<Finding>& found, Refusal kind,
                                               const std::string* why) {
        std::vector<const Finding*> out;
        for (const Finding& f : found) {
            if (f.kind == kind && (why == nullptr || f.why == *why)) {
                out.push_back(&f);
            }
        }
        return out;
    }

    std::string source_;
    bool selector_;
    double width_;
    double depth_;
    double narrowest_;
};

}  // namespace

std::vector<ValidationIssue> carve_issues(const VCarveOperation& op) {
    const auto params = resolve_vcarve_parameters(op);
    if (!params) {
        return {};
    }
    const double half = carve_half_width(*params);
    const double depth = std::fmin(params->tool->cutting_height(), params->max_depth);
    const double narrowest = carve_min_radius(*params->tool);
    const Report report(op.display_name(), op.has_selector(), 2.0 * half, depth, narrowest);
    // Every shape, and the first of any layers, goes down in these levels.
    if (auto levels = carve_depth_levels(params->depth_of_cut, depth); !levels) {
        return {report.critical(levels.error().message(), std::nullopt)};
    }
    std::vector<Finding> found;
    if (op.has_selector()) {
        // Each region the selector matches is carved by a copy of its own,
        // as it stands: copies are never cut in layers.
        const std::vector<std::shared_ptr<Operation>> copies = expand_selector_matches(op);
        if (copies.empty()) {
            return {ValidationIssue::create(
                        Severity::Warning, op.display_name(),
                        op.display_name() +
                            "'s path selector matches no path: the operation carves nothing")
                        .with_suggestion("Change the selector so that it matches the shapes to "
                                         "carve, or delete the operation")};
        }
        for (const std::shared_ptr<Operation>& copy : copies) {
            const auto* carve = dynamic_cast<const VCarveOperation*>(copy.get());
            // A V-carve's duplicate is a V-carve.
            assert(carve != nullptr);
            if (auto refused = shape_refusal(*carve, true, half, narrowest)) {
                found.push_back(std::move(*refused));
            }
        }
        return report.issues(found);
    }
    if (const path::PathPtr edge = op.edge(); !edge || !edge->closed()) {
        return {};
    }
    auto layers = op.plan_layers();
    if (!layers) {
        return {report.critical(layers.error().message(), std::nullopt)};
    }
    if (auto refused = shape_refusal(op, !*layers, half, narrowest)) {
        found.push_back(std::move(*refused));
    }
    return report.issues(found);
}

}  // namespace rid_uri::operation::vcarve
