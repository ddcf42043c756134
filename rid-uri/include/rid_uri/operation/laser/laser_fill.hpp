#pragma once
// The laser fill: burns the inside of closed regions in back-and-forth scan
// rows at a hatch angle, in rings stepping in from each shape's outline and
// joined into a spiral, or per shape by its size; shapes no wider than the
// beam may get one pulse each. Keep-outs are spared and reported.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/laser/line_kind_settings.hpp"

namespace rid_uri::operation {

// One region to fill: an outer path with the paths of its holes.
struct FillTarget {
    path::PathPtr outer;
    std::vector<path::PathPtr> islands;
};

// The shortfall of one keep-out: the fill area it takes out (mm²).
struct KeepOutShortfall {
    std::string name;
    double area = 0.0;
};

struct KeepOutClip {
    // The fill region less every relevant keep-out grown by half the spot
    // and the overscan.
    lib_polygon::PolygonSet remaining;
    // The relevant keep-outs grown by half the spot only.
    lib_polygon::PolygonSet zones;
    // The keep-outs that take more than 0.001 mm² out of the fill region.
    std::vector<KeepOutShortfall> shortfalls;
};

class LaserFillOperation final : public LaserPathOperation {
  public:
    // Hatch angle 0, no line spacing, RASTER, concentric below 3 mm, no
    // pulse time; the line settings unset.
    static std::shared_ptr<LaserFillOperation> create(Uuid id, std::string name,
                                                      const path::Path* edge = nullptr);
    static constexpr OperationKind kind() { return OperationKind::LaserFill; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // The tool checks, the feed check when the tool checks pass, then the
    // keep-outs that eat into the fill.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    bool works_on_regions() const override { return true; }
    // The fill resolves its selector itself: every matched loop forms its
    // targets together, never one copy per match.
    bool has_selector() const override { return false; }
    // hFeedRate, power, hatchAngle, stepover, lineSpacing.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, numPasses, zStep, overscanDistance, laserSpeed,
    // fillPattern, concentricBelow, pulseMs.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // The union of the targets' regions; none when none has one.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // Rows, rings and pulses, pass by pass.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    bool kind_flag() const override { return false; }
    bool group_flag() const override { return true; }
    // An area kind: no paths to burn along.
    std::optional<std::vector<path::PathPtr>> laser_paths() const override { return std::nullopt; }
    const LaserLine& line() const override { return settings_.line(); }

    FillSettings fill_settings() const { return settings_.fill(); }
    // The effective number of passes: own, else the preset's, else 1.
    int32_t num_passes() const;
    double z_step() const;

  private:
    LaserFillOperation(Uuid id, std::string name)
        : LaserPathOperation(id, std::move(name)), settings_(core_) {}

    mutable LaserFillSettings settings_;
};

// What the fill fills: with a selector the matched loops grouped into
// outlines with their holes (none without a project); else the edge with
// the islands that still exist; else nothing.
std::vector<FillTarget> fill_targets(const LaserFillOperation& op);

// The outer path less its islands; a degenerate target gives an empty set.
lib_polygon::PolygonSet target_region(const FillTarget& target);

// The non-zero union of the targets' regions (empty ones skipped).
[[nodiscard]] CamResult<lib_polygon::PolygonSet> targets_region(
    const std::vector<FillTarget>& targets);

// How far rows overshoot their ends along (dx, dy): 0 for CONCENTRIC; the
// overscan distance when set above 0; else max(v² / 2a, 0.5) + 2 from the
// feed and the acceleration along the scan, or 4 without one. Without a
// feed InvalidState "Horizontal feed rate must be specified".
[[nodiscard]] CamResult<double> effective_overscan(const LaserFillOperation& op, double dx,
                                                   double dy);

// The fill region less the keep-outs that reach the deepest pass; none when
// no keep-out does.
[[nodiscard]] CamResult<std::optional<KeepOutClip>> clip_to_keep_outs(
    const LaserFillOperation& op, const tool::Tool& tool, double overscan,
    const std::vector<FillTarget>& targets);

}  // namespace rid_uri::operation
