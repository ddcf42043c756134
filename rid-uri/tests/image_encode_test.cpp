// The PNG bytes a project file keeps of a laser picture: the stored levels,
// the header, the bytes an image came with, and the refusals.

#include "rid_uri/operation/laser/image_encode.hpp"

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/laser/image_decode.hpp"

namespace rid_uri::operation::image_encode_test {
namespace {

// The default colour type of -1 is no PNG type, whereas grey is 0, so a header that was not read
// cannot pass as grey.
struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colour_type = -1;
    int bit_depth = 0;
    std::vector<uint8_t> samples;
};

// libpng's own reading of the bytes, samples as stored.
Decoded read_png(const std::vector<uint8_t>& bytes) {
    png_image image;
    // libpng's simplified API needs a zeroed struct with its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    out.width = image.width;
    out.height = image.height;
    // The format is chosen after the header is read and before the buffer is sized, because
    // PNG_IMAGE_SIZE depends on both the dimensions and the format.
    image.format = PNG_FORMAT_GRAY;
    out.samples.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.samples.data(), 0, nullptr));
    // The header fields straight from IHDR (after the signature and the
    // chunk's length and type).
    out.colour_type = bytes.at(25);
    // Width and height take bytes 16 to 23, which puts the bit depth at 24 and the colour type at
    // 25. They are read from the raw bytes because the requested output format would hide a file
    // stored in another one.
    out.bit_depth = bytes.at(24);
    return out;
}

// The chunk types in order.
std::vector<std::string> chunks(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    // The walk starts behind the 8-byte signature and goes on while a whole length and type can
    // still be read.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        // Chunk lengths are big-endian. Widening to uint32_t before the shift keeps a top byte of
        // 128 or more from overflowing int.
        const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                                (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        out.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // The 12 covers length, type and CRC at 4 bytes each. IHDR holds 13 bytes, so the walk
        // goes from 8 to 33.
        at += 12 + length;
    }
    return out;
}

EngravingImage picture(uint64_t width, uint64_t height, std::vector<float> pixels) {
    // The pixel count is not checked against the size, which lets the refusal cases build
    // mismatched pictures.
    EngravingImage image;
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return image;
}

TEST(ImageEncode, SamplesStoredAsGreyLevels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> pixels = {0.5f, 1.0f, 0.0f, -0.2f, nan, 0.01f, 1.3f, 0.75f};
    const auto bytes = encode_operation_image(picture(4, 2, pixels)).value();
    const Decoded png = read_png(bytes);
    EXPECT_EQ(png.width, 4u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bit_depth, 8);
    // Levels are rounded to nearest after clamping: 0.5 * 255 = 127.5 gives 128, 0.01 gives 2.55
    // and so 3, 0.75 gives 191.25 and so 191. Negative values and NaN become 0, and 1.3 becomes
    // 255.
    EXPECT_EQ(png.samples, (std::vector<uint8_t>{128, 255, 0, 0, 0, 3, 255, 191}));
    // The exact list also rules out extra chunks such as gamma or text.
    EXPECT_EQ(chunks(bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(ImageEncode, EveryLevelRoundTrips) {
    // One pixel per 8-bit level: c / 255 is that level.
    std::vector<float> ramp;
    for (int c = 0; c < 256; ++c) {
        ramp.push_back(static_cast<float>(c) / 255.0f);
    }
    const Decoded png = read_png(encode_operation_image(picture(16, 16, ramp)).value());
    ASSERT_EQ(png.samples.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        // Equality is exact here: a level that truncation pushed down by one would fail.
        EXPECT_EQ(png.samples[c], c) << "level " << c;
    }
    // The decoder brings every level back to its grey.
    const auto decoded =
        decode_operation_image(encode_operation_image(picture(16, 16, ramp)).value());
    ASSERT_TRUE(decoded);
    for (int c = 0; c < 256; ++c) {
        // The decoded value is a float, so it is scaled back to levels and allowed a thousandth of
        // one.
        EXPECT_NEAR(decoded->pixels[c] * 255.0f, c, 1e-3f) << "level " << c;
    }
}

TEST(ImageEncode, KeptBytesReturnedUnchanged) {
    EngravingImage image = picture(1, 1, {0.5f});
    // These three bytes are not a PNG, which shows that kept bytes are handed back without being
    // parsed or encoded again.
    image.image_data = std::vector<uint8_t>{1, 2, 3};
    EXPECT_EQ(encode_operation_image(image).value(), (std::vector<uint8_t>{1, 2, 3}));
    // Even a picture that could not be encoded.
    image.width = uint64_t{1} << 40;
    EXPECT_EQ(encode_operation_image(image).value(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageEncode, Refusals) {
    // 4294967296 is one more than 32 bits can hold. Where both sides are too large, the width is
    // reported. A width of 4294967295 passes that limit, and the picture is then refused for its
    // zero height; five pixels for a 3 by 2 picture are refused the same way.
    const struct {
        EngravingImage image;
        std::string message;
    } cases[] = {
        {picture(4294967296ull, 1, {}), "Image too wide to encode"},
        {picture(4294967296ull, 4294967296ull, {}), "Image too wide to encode"},
        {picture(1, 4294967296ull, {}), "Image too tall to encode"},
        {picture(3, 2, {0, 0, 0, 0, 0}), "Failed to encode image as PNG: "},
        {picture(0, 0, {}), "Failed to encode image as PNG: "},
        {picture(4294967295ull, 0, {}), "Failed to encode image as PNG: "},
    };
    for (const auto& c : cases) {
        const auto refused = encode_operation_image(c.image);
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidState);
        EXPECT_TRUE(refused.error().message().starts_with(c.message)) << refused.error().message();
        // A message ending in a colon and space is only a prefix, so some detail must follow it.
        if (c.message.ends_with(": ")) {
            EXPECT_GT(refused.error().message().size(), c.message.size());
        }
    }
}

}  // namespace
}  // namespace rid_uri::operation::image_encode_test
