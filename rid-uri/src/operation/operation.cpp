#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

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

}  // namespace rid_uri::operation
