#pragma once
// The pixels of the image a laser image operation burns: rows of grey values
// from 0 (black) to 1 (white).

#include <cstdint>

namespace rid_uri::operation {

class ImageGrid {
  public:
    virtual ~ImageGrid() = default;
    // Pixels per row.
    virtual uint64_t width() const = 0;
    // Rows.
    virtual uint64_t height() const = 0;
    // The value of the pixel in column x of row y.
    virtual float value(uint64_t x, uint64_t y) const = 0;
};

}  // namespace rid_uri::operation
