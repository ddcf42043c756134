#pragma once
// The pin holes of a two-sided job: the two holes of the project's pin pair,
// cut right through the stock so that it drops onto the dowel pins after the
// turn. A router bores each hole as concentric rings, level by level; a
// laser traces each hole's outline once per pass.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/pins/pin_settings.hpp"
#include "rid_uri/operation/project_link.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

// Laser passes over each hole at most.
inline constexpr int32_t kMaxPinHolePasses = 1000;
// Ring cuts one plan of the pin holes holds at most (rings × levels × 2).
inline constexpr double kMaxPinHoleRingCuts = 1'000'000.0;

// The project's pins; InvalidState "The project is not two-sided: set its
// turn and pin pair first" without a project or a two-sided setup.
[[nodiscard]] CamResult<PinPair> two_sided_setup(const OperationNode& operation);

// The critical issue of a pin kind whose two_sided_setup fails; none when
// the project is two-sided.
std::optional<check::ValidationIssue> two_sided_issue(const OperationNode& operation);

// The discs of a pin kind's footprint with straight walls from Z 0 down to
// `bottom`; null without a footprint; the footprint's error unchanged.
[[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> pin_disc_volume(
    const lib_voxel::VoxelGrid& grid, CamResult<std::optional<lib_polygon::PolygonSet>> footprint,
    double bottom);

// The vFeedRate ("Plunge feed rate (mm/min)") and rpm descriptors of the pin
// kinds.
std::vector<property::PropertyDescriptor> pin_plunge_and_speed_descriptors();

// A closed cut of two counter-clockwise half circles about (cx, cy) at
// height z, starting and ending east of the centre. InvalidArgument "A circle
// needs a positive radius, got r" for a radius of 0 or less or not a number.
[[nodiscard]] CamResult<toolpath::plan::CuttingLoop> circle_loop(double cx, double cy,
                                                                 double radius, double z);

class PinHolesOperation final : public Operation {
  public:
    // Every setting unset, core defaults.
    static std::shared_ptr<PinHolesOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // A fresh id, the stored name with " (Copy)", the core and the settings.
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // The two holes (radius D / 2); none without a two-sided project.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The holes' discs from Z 0 down to the hole bottom, whatever the tool.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // The shared checks, the two-sided check (critical), then a warning when
    // a router's cutting height stops the holes above their bottom.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override;
    // hFeedRate.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // overcut, vFeedRate, rpm, depthOfCut, power, passes.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    // stepover, coolant.
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // Laser: one group per pass, each tracing pin 1's then pin 2's outline at
    // Z 0. Router: one group per depth level, each holding pin 1's rings from
    // the innermost out, then pin 2's. Every group keeps its order.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The stored power while the tool is a laser; else none.
    std::optional<int32_t> laser_power() const override;

    PinHolesKeys state() const { return settings_.state(); }
    // −(stock thickness + overcut); the thickness is 0 without a project.
    double pin_hole_bottom() const;
    // How deep the router's holes reach when its cutting height stops them
    // above the hole bottom; none when they reach it (or for a laser).
    std::optional<double> shortened_hole_end() const;

  private:
    PinHolesOperation(Uuid id, std::string name)
        : core_(id, std::move(name)), settings_(core_.events()) {}

    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate_laser(
        const tool::Tool& laser) const;
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate_router(
        const tool::Tool& router) const;

    mutable OperationCore core_;
    mutable PinHolesSettings settings_;
};

// The centre-path radii of a router's rings in a hole of diameter D with a
// tool of diameter d: from D / 2 − d / 2 inwards by max(stepover × d,
// d / 20) to the first at d / 2 or less, none below d / 4; innermost first.
// The caller has checked that D / 2 > d / 2 > 0.
std::vector<double> pin_hole_rings(double hole_diameter, double tool_diameter, double stepover);

}  // namespace rid_uri::operation
