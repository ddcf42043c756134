#pragma once
// The grey-level picture an image laser kind burns: 0.0 is black, 1.0 white,
// a pixel below 0.99 is part of the artwork. The picture burns as an image
// viewer shows it, its top row (row 0) at the top: with h rows, pixel (c, r)
// covers [c/dpmm, (c+1)/dpmm] × [(h−1−r)/dpmm, (h−r)/dpmm] mm. No read fails:
// outside the picture, or past the end of the pixel list, a read is white.

#include <cstdint>
#include <optional>
#include <vector>

#include "rid_uri/operation/image_grid.hpp"

namespace rid_uri::operation {

// A pixel whose grey value is below this is part of the artwork.
inline constexpr float kArtworkGreyBelow = 0.99f;

// A pixel count as millimetres take it: saturated to 32 unsigned bits.
double pixel_count(uint64_t count);

struct EngravingImage {
    uint64_t width = 0;   // pixels per row
    uint64_t height = 0;  // rows
    // Row by row: column c of row r is entry r * width + c; row 0 is the top
    // row of the decoded picture.
    std::vector<float> pixels;
    // The encoded picture the pixels came from, kept so that it can be stored
    // as it was attached.
    std::optional<std::vector<uint8_t>> image_data;
    // Pixels the encoded picture leaves fully transparent although their
    // colour is dark: a viewer shows the background through them, yet they
    // burn, for the grey values do not read transparency.
    uint64_t transparent_dark_pixels = 0;

    // The pixel in column c of row r; 1.0 outside the picture or the list.
    float value(uint64_t c, uint64_t r) const;
    // Bilinear reading at (u, v) in pixel units, pixel (c, r) centred on
    // the point (c, r); on the last column or row and outside the picture
    // the nearest pixel (a NaN coordinate reads as 0).
    float sample(double u, double v) const;

    // Defaulted in the source, compiled once.
    friend bool operator==(const EngravingImage&, const EngravingImage&);
};

// An image read through the grid interface of the footprint.
class EngravingImageGrid final : public ImageGrid {
  public:
    explicit EngravingImageGrid(const EngravingImage& image) : image_(image) {}
    uint64_t width() const override { return image_.width; }
    uint64_t height() const override { return image_.height; }
    float value(uint64_t x, uint64_t y) const override { return image_.value(x, y); }

  private:
    const EngravingImage& image_;
};

}  // namespace rid_uri::operation
