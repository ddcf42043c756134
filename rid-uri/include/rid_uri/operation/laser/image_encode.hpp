#pragma once
// The grey picture of the image laser kinds as the PNG bytes a project file
// keeps: 8-bit greyscale holding the grey levels as they are shown. The
// inverse of decode_operation_image.

#include <cstdint>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"

namespace rid_uri::operation {

// The encoded bytes the picture was attached with, unchanged, when it has
// them; otherwise a PNG of its pixels (IHDR, IDAT and IEND only; deflate
// level 6). InvalidState "Image too wide to encode" / "Image too tall to
// encode" past 32-bit dimensions (the width tested first); "Failed to encode
// image as PNG: " and the reason for a zero dimension, a pixel count other
// than width × height, or any failure of the encoder.
[[nodiscard]] CamResult<std::vector<uint8_t>> encode_operation_image(const EngravingImage& image);

}  // namespace rid_uri::operation
