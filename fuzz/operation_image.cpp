// Fuzz harness of the PNG decoder of the image laser kinds: any bytes decode
// or fail with InvalidArgument "Failed to decode image data…". Beyond "no
// crash": a decoded picture has one grey value in [0, 1] per pixel and keeps
// the very bytes it came from.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "rid_uri/operation/laser/image_decode.hpp"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto image = rid_uri::operation::decode_operation_image(bytes);
    if (!image) {
        check(image.error().kind() == rid_uri::CamError::Kind::InvalidArgument);
        const std::string_view message = image.error().message();
        check(size == 0 ? message == "Image data must not be null or empty"
                        : message.starts_with("Failed to decode image data"));
        return 0;
    }
    check(image->pixels.size() == image->width * image->height);
    for (const float v : image->pixels) {
        check(v >= 0.0f && v <= 1.0f);
    }
    check(image->image_data && std::equal(image->image_data->begin(), image->image_data->end(),
                                          bytes.begin(), bytes.end()));
    return 0;
}
