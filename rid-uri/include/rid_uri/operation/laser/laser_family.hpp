#pragma once
// What the laser kinds share: the tool they need, the checks of tool and
// feed, and the body of every machining answer that is the same for each
// kind that burns along paths (engrave, contour). A kind supplies its line
// settings and the paths it burns; its own checks and generate step stay
// its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/laser/line_settings.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/property/property_descriptor.hpp"

namespace rid_uri::operation {

// Passes one laser operation burns each path at most: every pass is a
// cutting group of its own.
inline constexpr int64_t kMaxLaserPasses = 10000;

// "Requires dynamic power tool (laser, plasma)": the tools whose power
// follows the speed.
ToolRequirement laser_tool_requirement();

// Appends the first failing tool check (a preset, a project, the preset in
// the project, its tool in the project) as a critical issue; true when none
// failed. The preset may be the operation's own or one a group hands down:
// generation burns with either, so the checks accept either.
bool check_laser_tool(const Operation& op, std::vector<check::ValidationIssue>& out);
// Appends "Horizontal feed rate must be specified" or "Horizontal Feed Rate
// must be greater than 0" (a NaN passes, as the planner refuses it later).
void check_laser_feed(const Operation& op, std::vector<check::ValidationIssue>& out);

// The common startDepth descriptor, alone in its list.
std::vector<property::PropertyDescriptor> start_depth_descriptors();

// The effective power as the S value a group carries; a negative stored
// power is InvalidArgument naming it rather than a huge S.
[[nodiscard]] CamResult<uint32_t> laser_group_power(int32_t power);

// A laser kind that works from paths: engrave and contour burn along them,
// the fill inside them.
class LaserPathOperation : public Operation, public LaserOperation {
  public:
    OperationCore& core() const override { return core_; }
    const LaserOperation* as_laser() const override { return this; }
    ToolRequirement tool_requirement() const override { return laser_tool_requirement(); }
    // With a path selector the selector's region; else the band of the
    // beam's radius round the paths the kind burns; none without paths or
    // a beam.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The beam swept along the paths the kind burns.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // A laser has no plunge feed of its own.
    [[nodiscard]] CamResult<double> require_v_feed_rate() const override {
        return require_h_feed_rate();
    }
    std::optional<int32_t> laser_power() const override { return power(); }
    LaserSpeed laser_speed_mode() const override { return line().settings().speed; }
    std::optional<std::vector<path::PathPtr>> cut_paths() const override { return laser_paths(); }
    // The effective power: own, else the preset's, else 255.
    int32_t power() const override { return effective_laser_power(core_, line()); }

    // The paths the beam follows; none when the kind has nothing to burn.
    virtual std::optional<std::vector<path::PathPtr>> laser_paths() const = 0;
    virtual const LaserLine& line() const = 0;

  protected:
    LaserPathOperation(Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
};

}  // namespace rid_uri::operation
