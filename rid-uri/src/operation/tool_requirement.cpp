#include "rid_uri/operation/tool_requirement.hpp"

namespace rid_uri::operation {

ToolRequirement ToolRequirement::any_tool() {
    static const auto every_tool =
        std::make_shared<const ToolRequirement::Test>([](const tool::Tool&) { return true; });
    return ToolRequirement{"Any tool", every_tool};
}

ToolRequirement not_twist_drill_requirement() {
    static const auto side_cutting = std::make_shared<const ToolRequirement::Test>(
        [](const tool::Tool& t) { return t.as<tool::TwistDrill>() == nullptr; });
    return ToolRequirement{"Not a twist drill (a drill only plunges)", side_cutting};
}

ToolRequirement spindle_tool_requirement() {
    static const auto spindle = std::make_shared<const ToolRequirement::Test>(
        [](const tool::Tool& t) { return !t.dynamic_power(); });
    return ToolRequirement{"Requires spindle tool (not laser/plasma)", spindle};
}

ToolRequirement tapered_tool_requirement() {
    static const auto tapered = std::make_shared<const ToolRequirement::Test>(
        [](const tool::Tool& t) { return t.variable_width() && t.angle() > 0.0; });
    return ToolRequirement{"Requires tapered tool (V-bit or tapered endmill)", tapered};
}

}  // namespace rid_uri::operation
