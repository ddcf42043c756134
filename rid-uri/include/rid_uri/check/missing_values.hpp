#pragma once
// The values a tool preset needs before it can cut: a laser preset its feed
// and power, a spindle preset its speed, plunge feed and a horizontal feed or
// chip load.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::check {

// One critical issue per missing value, sourced "Preset " + the preset's name,
// in a fixed order. The preset is a laser preset when `tool` is a laser, or
// when its laser mode is set; `tool` may be null.
std::vector<ValidationIssue> missing_values(const tool::ToolPreset& preset,
                                            const tool::Tool* tool = nullptr);

}  // namespace rid_uri::check
