#include "rid_uri/operation/tool_requirement.hpp"

namespace rid_uri::operation {

ToolRequirement ToolRequirement::any_tool() {
    static const auto every_tool =
        std::make_shared<const ToolRequirement::Test>([](const tool::Tool&) { return true; });
    return ToolRequirement{"Any tool", every_tool};
}

}  // namespace rid_uri::operation
