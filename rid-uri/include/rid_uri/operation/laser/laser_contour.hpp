#pragma once
// The laser contour: cuts a part out along its edge path, the outline offset
// by half the spot plus the kerf offset to the chosen side, made resolvable
// for the beam, turned to the direction the side and cut direction ask for,
// started at the entry point and burnt in passes, the beam switched off over
// the holding tabs.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/laser/line_kind_settings.hpp"

namespace rid_uri::operation {

class LaserContourOperation final : public LaserPathOperation {
  public:
    // Every contour and line setting unset; the path, when given, becomes
    // the edge.
    static std::shared_ptr<LaserContourOperation> create(Uuid id, std::string name,
                                                         const path::Path* edge = nullptr);
    static constexpr OperationKind kind() { return OperationKind::LaserContour; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    ContourLike* as_contour_like() const override { return &settings_; }
    OperationSettings* settings() const override { return &settings_; }
    // The tool checks (ending the list when one fails), the feed, the offset
    // range, the tabs and the focus of the lens against the depth reached.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // endDepth, hFeedRate, power, side.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, numPasses, cutDepthPerPass, extraPasses, zStep, offset,
    // tabs, laserSpeed.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group per outline and pass: every pass of the first outline, then
    // of the next.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The compensated outlines.
    std::optional<std::vector<path::PathPtr>> laser_paths() const override {
        return compensated_paths();
    }
    const LaserLine& line() const override { return settings_.line(); }

    LaserContourState state() const { return settings_.state(); }
    std::optional<Tabs> tabs() const { return settings_.tabs(); }
    void set_tabs(std::optional<Tabs> tabs) { settings_.set_tabs(std::move(tabs)); }
    // The Z of every pass in cutting order: the passes spread evenly down to
    // the end depth; else steps of the cut depth per pass down to it; else
    // the passes from Z 0 down by the laser depth per pass. More than
    // kMaxLaserPasses passes, or a step that is not a finite number, is
    // InvalidArgument naming the setting.
    [[nodiscard]] CamResult<std::vector<double>> contour_pass_depths() const;
    // The edge path offset by the compensation distance; none without an
    // edge, a preset, a project or an outline.
    std::optional<std::vector<path::PathPtr>> compensated_paths() const;

  private:
    LaserContourOperation(Uuid id, std::string name)
        : LaserPathOperation(id, std::move(name)), settings_(core_) {}

    mutable LaserContourSettings settings_;
};

}  // namespace rid_uri::operation
