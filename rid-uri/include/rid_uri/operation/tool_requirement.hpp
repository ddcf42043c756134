#pragma once
// Which tools an operation kind can cut with: a text shown to the user and a
// test over a tool, shared by every copy and holding no state.

#include <functional>
#include <memory>
#include <string>

#include "rid_uri/tool/tool.hpp"

namespace rid_uri::operation {

struct ToolRequirement {
    using Test = std::function<bool(const tool::Tool&)>;

    std::string description;
    std::shared_ptr<const Test> test;

    // "Any tool", accepting every tool.
    static ToolRequirement any_tool();

    bool accepts(const tool::Tool& tool) const { return !test || (*test)(tool); }
};

// "Not a twist drill (a drill only plunges)": every tool but a twist drill;
// the kinds that cut sideways answer it.
ToolRequirement not_twist_drill_requirement();

// "Requires spindle tool (not laser/plasma)": every tool whose power does
// not follow its speed (all but the laser); bore and drill answer it.
ToolRequirement spindle_tool_requirement();

// "Requires tapered tool (V-bit or tapered endmill)": a tool of varying width
// with an angle above 0.
ToolRequirement tapered_tool_requirement();

}  // namespace rid_uri::operation
