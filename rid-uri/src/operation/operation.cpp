#include "rid_uri/operation/operation.hpp"

#include "rid_uri/operation/plan_step.hpp"

namespace rid_uri::operation {

CamResult<std::vector<toolpath::plan::CuttingGroup>> Operation::plan() const {
    return plan_operation(*this);
}

double Operation::cut_depth() const {
    if (const auto end = end_depth(); end && *end < 0.0) {
        return -*end;
    }
    const auto link = project();
    return link ? link->stock_thickness() : 0.0;
}

std::array<double, 3> Operation::retract_heights() const {
    const auto link = project();
    return {0.0, 0.0, link ? link->safe_z() : 30.0};
}

bool Operation::dynamic_power_tool() const {
    const auto t = core().tool();
    return t && t->dynamic_power();
}

double Operation::tool_radius() const {
    const auto t = core().tool();
    return t ? t->diameter_at(0.0) / 2.0 : 0.0;
}

}  // namespace rid_uri::operation
