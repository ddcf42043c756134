/*
 * Lists the feeds, speeds and power a preset must have before it can cut, as critical issues named
 * after the preset. The job is first classed as laser or spindle, and that choice decides which
 * fields are tested; a value that is unset, zero or negative counts as missing.
 */
#include "rid_uri/check/missing_values.hpp"

#include <cmath>

namespace rid_uri::check {
namespace {

// NaN compares false, so it counts as missing too.
bool present(const std::optional<double>& value) {
    return value.has_value() && *value > 0.0;
}

bool present(const std::optional<int32_t>& value) {
    return value.has_value() && *value > 0;
}

}  // namespace

std::vector<ValidationIssue> missing_values(const tool::ToolPreset& preset,
                                            const tool::Tool* tool) {
    const tool::PresetFields fields = preset.fields();
    // Either sign is enough: a laser tool, or a preset with a laser mode. With a null tool the
    // preset alone decides.
    const bool laser = (tool != nullptr && tool->as<tool::LaserTool>() != nullptr) ||
                       fields.laser_mode.has_value();
    const std::string source = "Preset " + preset.name();
    std::vector<ValidationIssue> issues;
    const auto missing = [&](const char* message, const char* suggestion) {
        issues.push_back(ValidationIssue::create(Severity::Critical, source, message)
                             .with_suggestion(suggestion));
    };
    if (laser) {
        if (!present(fields.h_feed_rate)) {
            missing("Cutting speed (feed rate) is required", "Set the feed rate");
        }
        if (!present(fields.power)) {
            missing("Laser power is required", "Set the power");
        }
        // Returning here keeps the spindle checks below from asking a laser preset for RPM or a
        // plunge rate.
        return issues;
    }
    if (!present(fields.rpm)) {
        missing("Spindle speed (RPM) is required", "Set the RPM");
    }
    if (!present(fields.v_feed_rate)) {
        missing("Vertical (plunge) feed rate is required", "Set the vertical feed rate");
    }
    // One of the two is enough: a feed of 0 with a chipload of 0.05 raises nothing, while both at
    // 0 raise a single issue.
    if (!present(fields.h_feed_rate) && !present(fields.chipload)) {
        missing(
            "A horizontal feed rate or a chipload is required (the other is "
            "computed from it)",
            "Set either the horizontal feed rate or the chipload");
    }
    return issues;
}

}  // namespace rid_uri::check
