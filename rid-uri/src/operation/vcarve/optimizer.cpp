#include "rid_uri/operation/vcarve/optimizer.hpp"

#include <utility>

namespace rid_uri::operation::vcarve {

Tolerances Tolerances::for_state(const VCarveKeys& state) {
    switch (state.tolerance_mode.value_or(ToleranceMode::Normal)) {
        case ToleranceMode::Strict:
            return {0.02, 0.02, 0.003, 0.003, 0.005};
        case ToleranceMode::Normal:
            return {0.05, 0.05, 0.005, 0.005, 0.01};
        case ToleranceMode::Smooth:
            return {0.1, 0.1, 0.008, 0.008, 0.02};
        case ToleranceMode::Custom:
            return {state.z_tolerance.value_or(0.05), state.max_z_raise.value_or(0.05), 0.005,
                    0.005, state.significance_threshold.value_or(0.01)};
    }
    return {};
}

OptimizerDiagnostics MedialAxisOptimizer::diagnostics() const {
    std::lock_guard lock(mutex_);
    return diagnostics_;
}

SharedOptimizer optimizer_for_mode(const VCarveKeys& state) {
    return std::make_shared<MedialAxisOptimizer>(Tolerances::for_state(state));
}

void LastOptimizer::store(SharedOptimizer optimizer) {
    SharedOptimizer previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(optimizer_, std::move(optimizer));
    }
    // The previous optimizer is released outside the lock.
}

SharedOptimizer LastOptimizer::get() const {
    std::lock_guard lock(mutex_);
    return optimizer_;
}

}  // namespace rid_uri::operation::vcarve
