#pragma once
// PNG bytes decoded into the grey picture of the image laser kinds: every
// colour type and depth, palettes and low-bit grey expanded, 16-bit samples
// brought to 8 bits, then weighted by the BT.601 luma weights; a grey level
// stands for red, green and blue alike, as it is shown (no transfer curve).
// Alpha is not read. The bytes are kept with the picture.

#include <cstdint>
#include <span>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"

namespace rid_uri::operation {

// The largest decoded frame (bytes of expanded samples) a picture may have.
inline constexpr uint64_t kMaxDecodedImageBytes = 64ull << 20;

// InvalidArgument "Image data must not be null or empty" for no bytes;
// "Failed to decode image data: " and the reason for anything that is not
// a whole, sound PNG within the frame limit; "Failed to decode image data"
// alone when the frame's size cannot be represented.
[[nodiscard]] CamResult<EngravingImage> decode_operation_image(std::span<const uint8_t> bytes);

}  // namespace rid_uri::operation
