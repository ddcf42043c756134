/*
 * Answers questions about one operation from its core, its tool and its project, and leaves
 * planning to plan_operation. Plain getters fall back to a fixed value when the tool or project is
 * absent, while the require_ getters return an invalid_state error instead.
 */
#include "rid_uri/operation/operation.hpp"

#include "rid_uri/operation/plan_step.hpp"

namespace rid_uri::operation {

CamResult<std::vector<toolpath::plan::CuttingGroup>> Operation::plan() const {
    return plan_operation(*this);
}

double Operation::cut_depth() const {
    // Depths below the surface are negative: an end depth of -3.0 gives 3.0. A missing, zero or
    // positive one falls through to the stock thickness.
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

CamResult<double> Operation::require_h_feed_rate() const {
    if (const auto feed = core().effective_h_feed_rate()) {
        return *feed;
    }
    return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
}

CamResult<double> Operation::require_v_feed_rate() const {
    const auto t = core().tool();
    // A Drag tool ignores any vertical feed that is set, so a missing horizontal feed is the error
    // reported.
    if (t && t->tool_class() == tool::ToolClass::Drag) {
        return require_h_feed_rate();
    }
    if (const auto feed = core().effective_v_feed_rate()) {
        return *feed;
    }
    return std::unexpected(CamError::invalid_state("Vertical feed rate must be specified"));
}

CamResult<property::EntryStrategy> Operation::require_entry_strategy() const {
    const auto t = core().tool();
    // A known non-spindle tool gets none even where a strategy is set. With no tool the search
    // goes on, first the core, then the project.
    if (t && t->tool_class() != tool::ToolClass::Spindle) {
        return property::EntryStrategy::none();
    }
    if (const auto entry = core().effective_entry_strategy()) {
        return *entry;
    }
    if (const auto link = project()) {
        if (const auto entry = link->entry_strategy()) {
            return *entry;
        }
    }
    return std::unexpected(CamError::invalid_state("Entry strategy must be specified"));
}

}  // namespace rid_uri::operation
