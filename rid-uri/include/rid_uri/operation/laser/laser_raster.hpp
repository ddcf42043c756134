#pragma once
// The laser raster: a grey picture burnt row by row along +X, every pixel
// from a row's first dark one to its last with a power between the minimum
// (white) and the maximum (black), all rows joined into one serpentine.

#include <memory>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/image_laser.hpp"

namespace rid_uri::operation {

class LaserRasterOperation final : public LaserImageKind {
  public:
    // No picture, 10 dots per mm, powers 0 to 255, bidirectional.
    static std::shared_ptr<LaserRasterOperation> create(Uuid id, std::string name);
    static constexpr OperationKind kind() { return OperationKind::LaserRaster; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // hFeedRate, minPower, maxPower, dpmm.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, bidirectional.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group holding the serpentine; none for a picture without dark
    // pixels.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The power of the darkest pixels.
    int32_t power() const override { return settings_.settings().max_power; }

    RasterSettings raster_settings() const { return settings_.settings(); }

  private:
    LaserRasterOperation(Uuid id, std::string name)
        : LaserImageKind(id, std::move(name)), settings_(core_.events()) {}

    SharedEngravingImage shared_image() const override { return settings_.settings().image; }
    double own_dpmm() const override { return settings_.settings().dpmm; }
    SharedEngravingImage swap_image(SharedEngravingImage image) override {
        return settings_.set_image(std::move(image));
    }

    mutable LaserRasterSettings settings_;
};

// The rows of a picture with pixels p mm: each from its first pixel below
// 0.99 to its last, a power per pixel from `min_power` at white to
// `max_power` at black, clamped to [0, max_power].
[[nodiscard]] CamResult<std::vector<Row>> raster_rows(const EngravingImage& image, double p,
                                                      int32_t min_power, int32_t max_power);

}  // namespace rid_uri::operation
