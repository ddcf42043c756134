#pragma once
// The laser halftone: a grey picture reduced to black and white by a
// dithering method, every run of black pixels of a row burnt at one power,
// the rows split into blocks that keep their order.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/image_laser.hpp"

namespace rid_uri::operation {

// One share of a pixel's error: to the pixel dx along the row, dy rows on.
struct DitherWeight {
    int dx = 0;
    int dy = 0;
    float weight = 0.0f;
};

// (1, 0, 7/16), (−1, 1, 3/16), (0, 1, 5/16), (1, 1, 1/16).
std::span<const DitherWeight> floyd_steinberg_kernel();
// Six eighths: (1, 0), (2, 0), (−1, 1), (0, 1), (1, 1), (0, 2).
std::span<const DitherWeight> atkinson_kernel();

// Pixels left to right, rows top to bottom, each 0 below 0.5 else 1, its
// error spread by the kernel to pixels not yet decided. No encoded bytes.
EngravingImage error_diffusion(const EngravingImage& image, std::span<const DitherWeight> kernel);
// 1 where the 4 × 4 Bayer threshold (cell / 16) lies below the grey, else 0.
EngravingImage ordered_dither(const EngravingImage& image);
// The picture as the method makes it black and white (NONE: unchanged).
EngravingImage dither(const EngravingImage& image, DitherMethod method);

// The runs of pixels below 0.5, each burnt at `power` with the beam off
// between runs; rows without a run are left out.
[[nodiscard]] CamResult<std::vector<Row>> halftone_rows(const EngravingImage& image, double p,
                                                        uint32_t power);

class LaserHalftoneOperation final : public LaserImageKind {
  public:
    // No picture, 10 dots per mm, FLOYD_STEINBERG, bidirectional, power 255.
    static std::shared_ptr<LaserHalftoneOperation> create(Uuid id, std::string name);
    static constexpr OperationKind kind() { return OperationKind::LaserHalftone; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // hFeedRate, power, dpmm.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, ditherMethod, bidirectional.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group of the block builder's lines, kept in their order; none for
    // a picture without black pixels.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    int32_t power() const override { return settings_.settings().power; }
    std::optional<int32_t> laser_power() const override { return power(); }
    bool group_flag() const override { return true; }

    HalftoneSettings halftone_settings() const { return settings_.settings(); }

  private:
    LaserHalftoneOperation(Uuid id, std::string name)
        : LaserImageKind(id, std::move(name)), settings_(core_.events()) {}

    SharedEngravingImage shared_image() const override { return settings_.settings().image; }
    double own_dpmm() const override { return settings_.settings().dpmm; }
    SharedEngravingImage swap_image(SharedEngravingImage image) override {
        return settings_.set_image(std::move(image));
    }

    mutable LaserHalftoneSettings settings_;
};

}  // namespace rid_uri::operation
