#pragma once
// Where the rows of a picture burn: the picture's top row (row 0) at the top,
// as an image viewer shows it.

#include <cstdint>

namespace rid_uri::operation {

// The image row whose lower edge lies `level` rows above the picture's
// bottom edge, in a picture of `height` rows (level < height).
inline uint64_t row_at_level(uint64_t level, uint64_t height) {
    return height - 1 - level;
}

}  // namespace rid_uri::operation
