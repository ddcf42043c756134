#pragma once
// The optimizer of one V-carve generation: the tolerances its consolidation
// fits within, and the counters of what the consolidation did.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "rid_uri/operation/vcarve/vcarve_settings.hpp"

namespace rid_uri::operation::vcarve {

// Tolerances of the height profile and the plan-view fit (mm).
struct Tolerances {
    // Largest Z deviation when control points are refined or removed.
    double z_linear_tolerance = 0.05;
    // The most a control point may be raised to keep a line above the V.
    double max_raise = 0.05;
    // XY distance tolerance of the line and arc fits.
    double xy_arc_tolerance = 0.005;
    // An arc is kept only when its sagitta over the chord exceeds this.
    double sagitta_threshold = 0.005;
    // Hysteresis of the Z turning points.
    double significance_threshold = 0.01;

    // The preset of a tolerance mode; unset counts as Normal, and only Custom
    // reads the state's own numbers.
    static Tolerances for_state(const VCarveKeys& state);

    friend bool operator==(const Tolerances&, const Tolerances&) = default;
};

// What the consolidation counted, added to branch by branch and level by
// level.
struct OptimizerDiagnostics {
    uint64_t branches = 0;
    uint64_t total_points = 0;
    uint64_t total_control_points = 0;
    uint64_t total_dp_parts = 0;
    uint64_t dp_arcs = 0;
    uint64_t dp_lines = 0;
    uint64_t single_seg_parts = 0;
    uint64_t emitted_arcs = 0;
    uint64_t emitted_lines = 0;
    uint64_t sub_arc_fails = 0;
    uint64_t tight_headroom = 0;

    friend bool operator==(const OptimizerDiagnostics&, const OptimizerDiagnostics&) = default;
};

// Shared between a generation and whoever reads its counters afterwards. The
// tolerances never change; the counters sit behind the diagnostics lock.
class MedialAxisOptimizer {
  public:
    explicit MedialAxisOptimizer(const Tolerances& tolerances) : tolerances_(tolerances) {}

    const Tolerances& tolerances() const { return tolerances_; }
    // A copy of the counters, taken under the lock.
    OptimizerDiagnostics diagnostics() const;

    // Runs `work` with the counters while holding the diagnostics lock; the
    // consolidation fits one branch in XY inside it.
    template <typename Work>
    decltype(auto) with_diagnostics(Work&& work) {
        std::lock_guard lock(mutex_);
        return std::forward<Work>(work)(diagnostics_);
    }

  private:
    const Tolerances tolerances_;
    mutable std::mutex mutex_;
    OptimizerDiagnostics diagnostics_;
};

using SharedOptimizer = std::shared_ptr<MedialAxisOptimizer>;

// The optimizer of one generation: the tolerances of the state's mode and
// every counter at 0.
SharedOptimizer optimizer_for_mode(const VCarveKeys& state);

// The optimizer of the operation's last generation, behind a lock held only
// for the swap.
class LastOptimizer {
  public:
    // Replaces the previous optimizer (releasing this slot's reference).
    void store(SharedOptimizer optimizer);
    SharedOptimizer get() const;

  private:
    mutable std::mutex mutex_;
    SharedOptimizer optimizer_;
};

}  // namespace rid_uri::operation::vcarve
