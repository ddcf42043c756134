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

// The memory a picture may take at once on its way from the file to the
// laser: the decoded rows and, 4 bytes a pixel each, the grey plane its
// operation keeps, the copy its undo entry keeps, and the two working planes
// of the halftone's dithering (its error plane and its decisions). Checked
// before anything is allocated.
inline constexpr uint64_t kMaxImageMemoryBytes = 256ull << 20;
// Grey planes of 4 bytes a pixel that a picture's path holds at once.
inline constexpr uint64_t kImagePlanesHeld = 4;
// The most bytes a picture's PNG file may hold (it is read whole before it
// is decoded): compressed rows of the largest picture kMaxImageMemoryBytes
// lets decode take a few MiB, even of a photograph.
inline constexpr uint64_t kMaxPictureFileBytes = uint64_t{64} << 20;

// The bytes a picture of the given size and decoded row length needs at
// once (saturating), to compare with kMaxImageMemoryBytes.
uint64_t image_memory_needed(uint64_t width, uint64_t height, uint64_t row_bytes);

// InvalidArgument "Image data must not be null or empty" for no bytes;
// "Failed to decode image data: " and the reason for anything that is not
// a whole, sound PNG within the memory limit (for a file that is no PNG at
// all: what it seems to be, that only PNG is read and how to convert it);
// "Failed to decode image data" alone when the frame's size cannot be
// represented.
[[nodiscard]] CamResult<EngravingImage> decode_operation_image(std::span<const uint8_t> bytes);

}  // namespace rid_uri::operation
