#pragma once
// A machining operation: a node of the tree that cuts, with what planning
// and the stock simulation ask of it beyond the node. Each answer with a
// body is the default a kind keeps unless its own settings say otherwise.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/laser_speed.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation {

class Operation : public OperationNode {
  public:
    Operation* as_operation() override { return this; }
    const Operation* as_operation() const override { return this; }

    // The kind's own planning step: its cutting groups, unstamped.
    [[nodiscard]] virtual CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const = 0;
    // The groups the planner gets: the shared plan step around generate.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const override;

    // How deep below the stock top the operation cuts, as a positive number:
    // its end depth negated when that is below 0, else the stock thickness,
    // else 0 without a project.
    double cut_depth() const;
    // The profile of the tool the operation cuts with, or why there is none.
    [[nodiscard]] virtual CamResult<tool::TipProfile> require_tool() const {
        return core().require_tool();
    }
    // Retract, clearance and safe heights: 0, 0 and the project's safe Z (30
    // without a project).
    std::array<double, 3> retract_heights() const;
    // Lift between cuts inside one region.
    virtual double micro_retract() const { return 0.0; }
    // Carried into every cutting group as its overscan.
    virtual double group_distance() const { return 0.0; }
    // The effective horizontal feed, else "Horizontal feed rate must be
    // specified".
    [[nodiscard]] virtual CamResult<double> require_h_feed_rate() const;
    // The effective vertical feed, else "Vertical feed rate must be
    // specified"; a drag engraver requires the horizontal feed instead.
    [[nodiscard]] virtual CamResult<double> require_v_feed_rate() const;
    // None for a laser or drag tool; else the effective strategy, else the
    // project's default; else "Entry strategy must be specified".
    [[nodiscard]] virtual CamResult<property::EntryStrategy> require_entry_strategy() const;
    // False for the laser kinds that fill areas and images.
    virtual bool kind_flag() const { return true; }
    // The S value the kind burns with, 0 to 1000.
    virtual std::optional<int32_t> laser_power() const { return std::nullopt; }
    virtual LaserSpeed laser_speed_mode() const { return LaserSpeed::AsSet; }
    // True makes every cutting group of the kind keep its cuts in order.
    virtual bool group_flag() const { return false; }
    // The paths a kind with a dynamic-power tool cuts, for its stock volume.
    virtual std::optional<std::vector<path::PathPtr>> cut_paths() const { return std::nullopt; }
    // The core's end depth; a kind whose passes decide how deep it burns
    // answers its own.
    virtual std::optional<double> end_depth() const { return core().end_depth(); }
    // Whether the tool varies its power with the speed (a laser); false
    // without a tool.
    bool dynamic_power_tool() const;
    // Half the tool's diameter at its tip (height 0); 0 without a tool.
    double tool_radius() const;
    // The shared checks refuse a drag engraver on a kind answering false.
    virtual bool accepts_drag_tool() const { return false; }
    // Whether the kind is planned as one copy per selector match; a kind
    // that resolves its selector itself answers false.
    virtual bool has_selector() const { return core().has_selector(); }
    std::optional<selector::PathSelector> path_selector() const { return core().path_selector(); }
    void set_path_selector(std::optional<selector::PathSelector> selector) {
        core().set_path_selector(std::move(selector));
    }
};

}  // namespace rid_uri::operation
