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

}  // namespace rid_uri::operation
