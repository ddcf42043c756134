#pragma once
// The laser engrave: burns along the centre line of its edge and island
// paths (or of what its selector matches), open or closed, once per pass
// with the Z lowered by a fixed step, the paths taken nearest end first.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/laser/line_kind_settings.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

class LaserEngraveOperation final : public LaserPathOperation {
  public:
    // The line settings unset; the path, when given, becomes the edge.
    static std::shared_ptr<LaserEngraveOperation> create(Uuid id, std::string name,
                                                         const path::Path* edge = nullptr);
    static constexpr OperationKind kind() { return OperationKind::LaserEngrave; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // The tool checks, then the feed check.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // hFeedRate, power.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, numPasses, zStep, laserSpeed.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group per pass, each holding every path in burning order at the
    // pass's Z (0, −step, −2 step, ...).
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The passes keep the order they were given.
    bool group_flag() const override { return true; }
    // The Z of the last pass below the first: step × (1 − passes); 0 with
    // no passes set.
    std::optional<double> end_depth() const override;
    // The engrave paths while the operation has a preset and a project and
    // something to burn.
    std::optional<std::vector<path::PathPtr>> laser_paths() const override;
    const LaserLine& line() const override { return settings_.line(); }

  private:
    LaserEngraveOperation(Uuid id, std::string name)
        : LaserPathOperation(id, std::move(name)), settings_(core_) {}

    mutable LaserEngraveSettings settings_;
};

// The edge path, then the island paths in their stored order.
std::vector<path::PathPtr> engrave_paths(const Operation& op);

// The open cut along the path at Z `z`, arcs kept; InvalidArgument "path
// has no segments" for an empty path.
[[nodiscard]] CamResult<toolpath::plan::CuttingLine> open_cut_at_depth(const path::Path& path,
                                                                       double z);

}  // namespace rid_uri::operation
