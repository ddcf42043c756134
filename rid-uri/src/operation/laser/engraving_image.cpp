/*
 * Stores an engraving picture as one value per pixel, row by row, and reads it at whole or
 * fractional positions. Fractional reads blend four neighbours inside the picture and take the
 * nearest pixel at or beyond its edges. Both end in the same bounds-checked lookup, which answers
 * 1.0 wherever no pixel exists.
 */
#include "rid_uri/operation/laser/engraving_image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib_base/saturate.hpp"

namespace rid_uri::operation {
namespace {

constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

}  // namespace

double pixel_count(uint64_t count) {
    return static_cast<double>(std::min(count, kMaxCount));
}

float EngravingImage::value(uint64_t c, uint64_t r) const {
    if (c >= width || r >= height) {
        return 1.0f;
    }
    // r * width + c < pixels.size() without overflowing the product.
    const uint64_t n = pixels.size();
    // Bounding r by division first keeps r * width + c at or below n, so it cannot wrap. A zero
    // width has already returned above.
    if (r > (n - std::min(c, n)) / width) {
        return 1.0f;
    }
    const uint64_t index = r * width + c;
    return index < n ? pixels[index] : 1.0f;
}

float EngravingImage::sample(double u, double v) const {
    const uint64_t wl = width > 0 ? width - 1 : 0;
    const uint64_t hl = height > 0 ? height - 1 : 0;
    const double wlf = pixel_count(wl);
    const double hlf = pixel_count(hl);
    // Blending needs a right and a lower neighbour, so the last column and row use the nearest
    // pixel. An image one pixel wide or high always lands here.
    if (!(v < hlf) || v < 0.0 || u < 0.0 || !(u < wlf)) {
        auto nearest = [](double t, uint64_t last) {
            const int64_t i = lib_base::saturating_cast<int64_t>(std::floor(t + 0.5));
            if (i <= 0) {
                return uint64_t{0};
            }
            return std::min(static_cast<uint64_t>(i), last);
        };
        return value(nearest(u, wl), nearest(v, hl));
    }
    const double cf = std::floor(u);
    const double rf = std::floor(v);
    const auto c = static_cast<uint64_t>(cf);
    const auto r = static_cast<uint64_t>(rf);
    const auto fx = static_cast<float>(u - cf);
    const auto fy = static_cast<float>(v - rf);
    const float p00 = value(c, r);
    const float p10 = value(c + 1, r);
    const float p01 = value(c, r + 1);
    const float p11 = value(c + 1, r + 1);
    const float top = p00 + (p10 - p00) * fx;
    const float bottom = p01 + (p11 - p01) * fx;
    return top + (bottom - top) * fy;
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const EngravingImage&, const EngravingImage&) = default;

}  // namespace rid_uri::operation
