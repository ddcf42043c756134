/*
 * Checks an operation before it is cut and returns the problems found as critical issues.
 * validate_operation_common first settles whether there is a project, a preset and a suitable
 * tool, and stops at the first of these that fails, since the numeric checks need them. It then
 * picks the checks by tool class, and those gather every finding instead of stopping. A Collector
 * carries the operation's display name as the source of each issue and hands the list over at the
 * end.
 */
#include "rid_uri/operation/common_checks.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;

// Comparisons with NaN are false, so every test below is written as "the
// value is not good" rather than "the value is bad": a NaN (or an infinite
// feed) then fails the test it meets instead of reaching the G-code.
bool not_positive(double value) {
    // Zero, a negative number, NaN and infinity all give true.
    return !(value > 0.0) || std::isinf(value);
}

// Equality counts as not below, so an end of 0 against a limit of 0 is refused.
bool not_below(double end, double limit) {
    return !(end < limit);
}

// Gathers issues under one source name. Both single() and take() move the list out, so a collector
// is spent after either of them.
class Collector {
  public:
    explicit Collector(std::string source) : source_(std::move(source)) {}

    void add(std::string_view message) {
        issues_.push_back(ValidationIssue::create(Severity::Critical, source_, message));
    }
    // Serves the findings that end validation at once: the message becomes the last issue, and the
    // suggestion, if there is one, is attached to it before the list leaves.
    std::vector<ValidationIssue> single(std::string_view message,
                                        std::optional<std::string_view> suggestion) {
        add(message);
        if (suggestion) {
            issues_.back() = std::move(issues_.back()).with_suggestion(*suggestion);
        }
        return std::move(issues_);
    }
    std::vector<ValidationIssue> take() { return std::move(issues_); }

  private:
    std::string source_;
    std::vector<ValidationIssue> issues_;
};

// A feed that is not set raises nothing here; just a value that is present and unusable does.
void check_feeds(Collector& out, const OperationCore& core) {
    if (const auto h = core.effective_h_feed_rate(); h && not_positive(*h)) {
        out.add("Horizontal Feed Rate must be greater than 0");
    }
    if (const auto v = core.effective_v_feed_rate(); v && not_positive(*v)) {
        out.add("Vertical Feed Rate must be greater than 0");
    }
}

// The tests are independent, so one mistake can give several issues: start 0 with end 2 reports
// both an end that is not below the start and an end that is not less than 0.
void check_spindle(Collector& out, const Operation& operation, double start,
                   std::optional<double> end) {
    const OperationCore& core = operation.core();
    if (!end) {
        out.add("End depth must be specified");
    } else {
        if (not_below(*end, start)) {
            out.add("End depth must be below start depth");
        }
        if (end_depth_exceeds_stock(operation, *end)) {
            out.add("End depth exceeds stock thickness");
        }
    }
    const auto rpm = core.effective_rpm();
    if (!rpm) {
        out.add("Spindle speed (RPM) must be specified");
    }
    check_feeds(out, core);
    if (const auto doc = core.effective_depth_of_cut(); doc && not_positive(*doc)) {
        out.add("Depth of Cut must be greater than 0");
    }
    // A stepover of exactly 1.0 passes, while 0, 1.2 and NaN are refused.
    if (const double stepover = core.effective_stepover(); !(stepover > 0.0 && stepover <= 1.0)) {
        out.add("Stepover must be between 0 (exclusive) and 1.0");
    }
    // Tested apart from the missing speed above, so an unset value gives one message and not two.
    if (rpm && *rpm <= 0) {
        out.add("Spindle Speed must be greater than 0");
    }
    if (end && not_below(*end, 0.0)) {
        out.add("End Depth must be less than 0");
    }
}

// A drag tool is not asked for a spindle speed or a stepover.
void check_drag(Collector& out, const Operation& operation, const tool::Tool& tool, double start,
                std::optional<double> end) {
    const OperationCore& core = operation.core();
    if (!end) {
        out.add("End depth must be specified");
    } else {
        if (not_below(*end, 0.0)) {
            out.add("End Depth must be less than 0");
        }
        if (not_below(*end, start)) {
            out.add("End depth must be below start depth");
        }
        if (end_depth_exceeds_stock(operation, *end)) {
            out.add("End depth exceeds stock thickness");
        }
    }
    check_feeds(out, core);
    const auto doc = core.effective_depth_of_cut();
    if (doc && not_positive(*doc)) {
        out.add("Depth of Cut must be greater than 0");
    }
    const auto* engraver = tool.as<tool::DragEngraver>();
    // An unset depth of cut is acceptable for a spring-loaded engraver, since contour_pass_params
    // then takes the full end depth as one pass.
    if (engraver != nullptr && !doc && !engraver->spec().spring_loaded) {
        out.add("Depth of Cut must be specified for a rigid drag engraver");
    }
}

std::string quoted_tool(const tool::Tool& tool, std::string_view rest) {
    std::string text = "Tool \"";
    text += tool.name();
    text += '"';
    text += rest;
    return text;
}

}  // namespace

bool end_depth_exceeds_stock(const Operation& operation, double end_depth) {
    const auto link = operation.project();
    if (!link) {
        return false;
    }
    // Written so that a NaN depth counts as beyond the stock.
    return !(end_depth >= -(link->stock_thickness() + 1.0));
}

std::vector<ValidationIssue> validate_operation_common(const Operation& operation) {
    Collector out(operation.display_name());
    const auto link = operation.project();
    if (!link) {
        return out.single("Operation must be associated with a project", std::nullopt);
    }
    const tool::SharedToolPreset preset = operation.effective_tool_preset();
    if (!preset) {
        return out.single(operation.tool_preset_id() ? "Tool preset not found in project"
                                                     : "Operation must have a tool preset",
                          "Assign a tool preset in the Properties panel");
    }
    // A preset without a tool id and an id the project does not know both end as an empty handle
    // and share the message below.
    const tool::SharedTool tool =
        preset->tool_id() ? link->find_tool(*preset->tool_id()) : tool::SharedTool{};
    if (!tool) {
        return out.single("Tool preset must reference a tool", std::nullopt);
    }
    const tool::ToolClass tool_class = tool->tool_class();
    if (tool_class == tool::ToolClass::Drag && !operation.accepts_drag_tool()) {
        return out.single(
            quoted_tool(*tool,
                        " is a drag engraver — pair it with an engrave or contour operation"),
            "Change the tool preset, or switch this to an engrave / contour operation");
    }
    // The requirement of the operation decides, so a twist drill goes on to the numeric checks
    // where the operation accepts it.
    if (tool->as<tool::TwistDrill>() != nullptr && !operation.tool_requirement().accepts(*tool)) {
        return out.single(
            quoted_tool(*tool,
                        " is a twist drill, which only plunges; use it in a drill operation"),
            "Choose an end mill preset, or switch this to a drill operation");
    }
    // An unset start counts as the stock surface at 0. The end stays optional, because the spindle
    // and drag checks report a missing one themselves.
    const double start = operation.core().start_depth().value_or(0.0);
    const std::optional<double> end = operation.core().end_depth();
    switch (tool_class) {
        case tool::ToolClass::Spindle:
            check_spindle(out, operation, start, end);
            break;
        case tool::ToolClass::Laser:
            // For a laser just the horizontal feed is tested; depths, speed and stepover are left
            // alone.
            if (const auto h = operation.core().effective_h_feed_rate(); h && not_positive(*h)) {
                out.add("Horizontal Feed Rate must be greater than 0");
            }
            break;
        case tool::ToolClass::Drag:
            check_drag(out, operation, *tool, start, end);
            break;
    }
    return out.take();
}

}  // namespace rid_uri::operation
