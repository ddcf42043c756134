#pragma once
// What the three picture kinds (raster, halftone, stippling) share: the
// picture and its resolution read through the image-laser view, the
// footprint round the dark pixels, the picture checks, the swap of a new
// picture, and the scan parameters of a picture burnt row by row.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/image_grid.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"
#include "rid_uri/operation/laser/image_settings.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/laser/scan_rows.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

class LaserImageKind : public Operation, public ImageLaserOperation {
  public:
    OperationCore& core() const override { return core_; }
    const LaserOperation* as_laser() const override { return this; }
    const ImageLaserOperation* as_image_laser() const override { return this; }
    ToolRequirement tool_requirement() const override { return laser_tool_requirement(); }
    // The dark pixels' bounds at the own resolution, grown by the beam's
    // radius; none without a picture.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    [[nodiscard]] CamResult<double> require_v_feed_rate() const override {
        return require_h_feed_rate();
    }
    // A picture kind has no paths for a selector to stand for.
    bool has_selector() const override { return false; }
    bool kind_flag() const override { return false; }
    // The tool checks (ending the list when one fails), the picture checks,
    // the kind's own, the feed check.
    std::vector<check::ValidationIssue> issues() const override;

    std::optional<EngravingImage> image() const override;
    bool has_image() const override { return shared_image() != nullptr; }
    double dpmm() const override { return own_dpmm(); }
    // The dark pixels' bounds of a given picture, grown by the beam's radius.
    std::optional<lib_polygon::PolygonSet> image_footprint(const ImageGrid& grid,
                                                           double dpmm) const;
    // Replaces the picture whole; fires "image" unless the new picture
    // equals the old one (NaN pixels never equal).
    void set_image(std::optional<EngravingImage> image);
    // The same with a picture that is shared, not copied (the one a
    // project's PictureStore holds); none removes the picture.
    void set_picture(SharedEngravingImage picture);
    // The attached picture itself, shared: it never changes, a new picture
    // replaces it whole.
    SharedEngravingImage picture() const { return shared_image(); }

  protected:
    LaserImageKind(Uuid id, std::string name) : core_(id, std::move(name)) {}

    virtual SharedEngravingImage shared_image() const = 0;
    virtual double own_dpmm() const = 0;
    // Stores the picture under the settings lock; the previous one.
    virtual SharedEngravingImage swap_image(SharedEngravingImage image) = 0;
    // The scan of a picture row by row at the feed: "Horizontal feed rate
    // must be specified" without one, then the resolution's check; the
    // pixel size is 1 / dpmm.
    [[nodiscard]] CamResult<ScanParams> picture_scan(double dpmm, bool bidirectional) const;
    // The kind's checks between the picture's and the feed's.
    virtual void own_checks(std::vector<check::ValidationIssue>&) const {}

    mutable OperationCore core_;
};

// "Some(EngravingImage { width: …, height: … })" or "None".
std::string picture_debug_text(const SharedEngravingImage& image);

// The scan of a picture along +X at v mm/s with pixels p mm: overscan from
// the run-up the X acceleration needs (2 mm without one), at least a pixel
// and 0.5 mm; turns the machine can follow when its accelerations and the
// speed are known.
ScanParams image_scan_parameters(double v, double ax, double ay, double p, double scan_offset,
                                 bool bidirectional);

// The resolution a picture kind generates with: above 0, else
// InvalidArgument "Dots per mm must be greater than 0".
[[nodiscard]] CamResult<double> generation_dpmm(double dpmm);
// A power that must not be negative, else InvalidArgument naming `key`.
[[nodiscard]] CamResult<uint32_t> picture_power(std::string_view key, int32_t power);

}  // namespace rid_uri::operation
