/*
 * Checks the PNG decoder for operation images against pictures that the tests encode themselves
 * with libpng. A Picture of packed rows goes through encode to bytes, the decoder turns these into
 * grey values, and expected_grey works out the same values separately from the packed samples.
 * Other tests feed it cut, damaged, foreign and oversized input and compare the messages. The last
 * one decodes in a child process to measure how much memory is taken.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rid_uri/operation/laser/image_decode.hpp"

namespace rid_uri::operation::laser_image_decode_test {
namespace {

// The encoder side, by libpng itself: plain data only inside the jump frame.
struct MemoryOut {
    // Starts as null with size 0, which realloc treats as a first allocation. The function that
    // owns the MemoryOut releases it with std::free, after a failure as well.
    unsigned char* data;
    size_t size;
};

void write_bytes(png_structp png, png_bytep bytes, size_t length) {
    auto* out = static_cast<MemoryOut*>(png_get_io_ptr(png));
    // The result goes to a variable of its own, because a failed realloc leaves the old block
    // allocated and overwriting the pointer would lose it. png_error does not return; it jumps to
    // the setjmp of the function that is writing.
    auto* grown = static_cast<unsigned char*>(std::realloc(out->data, out->size + length));
    if (grown == nullptr) {
        png_error(png, "out of memory");
    }
    out->data = grown;
    std::memcpy(out->data + out->size, bytes, length);
    out->size += length;
}

// There is nothing to flush in memory. Passing null instead would make libpng use its own flush,
// which expects a FILE.
void flush_bytes(png_structp) {}

// Takes raw pointers and counts, so that no object with a destructor lives in the frame that an
// error jumps out of. It returns false on such an error, and the bytes written so far still belong
// to the caller.
bool write_png(MemoryOut* out, png_uint_32 w, png_uint_32 h, int type, int depth, png_bytepp rows,
               png_const_colorp palette, int colours, png_const_bytep alpha, int alphas) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Returns 0 on the first pass; an error in any later libpng call comes back here with another
    // value and lands in the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, write_bytes, flush_bytes);
    png_set_IHDR(png, info, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency are set before png_write_info, which writes the chunks that go
    // ahead of the image data. A count of 0 leaves the chunk out.
    if (colours > 0) {
        png_set_PLTE(png, info, palette, colours);
    }
    if (alphas > 0) {
        png_set_tRNS(png, info, alpha, alphas, nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int type = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    // Rows hold the samples packed just as PNG stores them: 16-bit values high byte first, low
    // depths several to a byte.
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
};

// The row pointers refer into p, which is not const because libpng takes them as writable. The
// bytes are copied and the buffer freed before the check, so a failure leaks nothing.
std::vector<uint8_t> encode(Picture& p) {
    std::vector<png_bytep> rows;
    for (auto& row : p.rows) {
        rows.push_back(row.data());
    }
    MemoryOut out{nullptr, 0};
    const bool done = write_png(&out, p.width, p.height, p.type, p.depth, rows.data(),
                                p.palette.data(), static_cast<int>(p.palette.size()),
                                p.alpha.data(), static_cast<int>(p.alpha.size()));
    std::vector<uint8_t> bytes(out.data, out.data + out.size);
    std::free(out.data);
    EXPECT_TRUE(done);
    return bytes;
}

// The samples of pixel c of a row, unpacked (low bit depths MSB first).
std::vector<uint32_t> samples(const Picture& p, const std::vector<png_byte>& row, uint32_t c,
                              int channels) {
    std::vector<uint32_t> out;
    for (int i = 0; i < channels; ++i) {
        // The position of the sample in bits from the start of the row; dividing by 8 gives the
        // byte, the remainder the place within it.
        const size_t bit = (static_cast<size_t>(c) * channels + i) * p.depth;
        if (p.depth == 16) {
            out.push_back((uint32_t{row[bit / 8]} << 8) | row[bit / 8 + 1]);
        } else {
            // Counts from the high end. At depth 2, pixel 1 starts at bit 2 and is shifted by 8 −
            // 2 − 2 = 4; at depth 8 the shift is 0.
            const int shift = 8 - p.depth - static_cast<int>(bit % 8);
            out.push_back((row[bit / 8] >> shift) & ((1u << p.depth) - 1));
        }
    }
    return out;
}

// What a pixel must decode to: low-bit grey scaled to 8 bits, 16-bit grey
// and colour brought to 8 bits, 8-bit grey as it stands (no transfer
// curve), then the BT.601 weights.
float expected_grey(const Picture& p, const std::vector<png_byte>& row, uint32_t c) {
    // Adding 32767 rounds to the nearest: 65535 becomes 255, 32768 becomes 128 and 16384 becomes
    // 64. The product stays within 32 bits.
    auto to8 = [&](uint32_t v) { return p.depth == 16 ? (v * 255 + 32767) / 65535 : v; };
    auto weigh = [](uint32_t r, uint32_t g, uint32_t b) {
        // The results are compared exactly with the decoder's, so the order of these float
        // operations matters; an equivalent formula could differ in the last bit.
        return (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
    };
    switch (p.type) {
        case PNG_COLOR_TYPE_PALETTE: {
            const png_color& e = p.palette[samples(p, row, c, 1)[0]];
            return weigh(e.red, e.green, e.blue);
        }
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA: {
            const auto s = samples(p, row, c, p.type == PNG_COLOR_TYPE_RGB ? 3 : 4);
            // The fourth sample of RGBA is unpacked but left out, since alpha does not change the
            // grey.
            return weigh(to8(s[0]), to8(s[1]), to8(s[2]));
        }
        default: {
            const uint32_t v = samples(p, row, c, p.type == PNG_COLOR_TYPE_GRAY ? 1 : 2)[0];
            if (p.depth < 8) {
                // Spreads the levels evenly up to 255: at depth 2 the values 0 to 3 become 0, 85,
                // 170 and 255. The division leaves no remainder, as 1, 3 and 15 all divide 255.
                const uint32_t level = v * 255 / ((1u << p.depth) - 1);
                return weigh(level, level, level);
            }
            const uint32_t level = to8(v);
            return weigh(level, level, level);
        }
    }
}

// Samples per pixel as stored; a palette pixel is a single index and falls under the default with
// plain grey.
int channels_of(int type) {
    switch (type) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        default:
            return 1;
    }
}

Picture random_picture(int type, int depth, std::mt19937& rng) {
    Picture p;
    p.width = 7;
    p.height = 3;
    p.type = type;
    p.depth = depth;
    const int channels = channels_of(type);
    // Rounded up to whole bytes. Seven pixels at depth 1, 2 or 4 take 7, 14 or 28 bits, so those
    // rows end inside a byte and test the padding too.
    const size_t row_bytes = (static_cast<size_t>(p.width) * channels * depth + 7) / 8;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // The palette is filled to the last possible index, so any random bits in a row name an
        // entry that exists.
        for (int i = 0; i < (1 << depth); ++i) {
            p.palette.push_back({static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                                 static_cast<png_byte>(rng())});
        }
        // Two entries fit even the palette of depth 1. One is fully and one half transparent,
        // which must not show in the grey values.
        p.alpha = {0, 128};
    }
    for (png_uint_32 r = 0; r < p.height; ++r) {
        std::vector<png_byte> row(row_bytes);
        for (auto& b : row) {
            b = static_cast<png_byte>(rng());
        }
        p.rows.push_back(std::move(row));
    }
    return p;
}

TEST(ImageDecode, EveryColourTypeAndDepthMatchesThePixelFormula) {
    struct Kind {
        int type;
        std::vector<int> depths;
    };
    const std::vector<Kind> kinds{{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                                  {PNG_COLOR_TYPE_RGB, {8, 16}},
                                  {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                                  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                                  {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}}};
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    size_t checked = 0;
    for (const Kind& kind : kinds) {
        for (const int depth : kind.depths) {
            Picture p = random_picture(kind.type, depth, rng);
            const std::vector<uint8_t> bytes = encode(p);
            const auto image = decode_operation_image(bytes);
            ASSERT_TRUE(image) << kind.type << "/" << depth << ": " << image.error().message();
            ASSERT_EQ(image->width, p.width);
            ASSERT_EQ(image->height, p.height);
            ASSERT_EQ(image->pixels.size(), size_t{p.width} * p.height);
            EXPECT_EQ(image->image_data, bytes);
            for (png_uint_32 r = 0; r < p.height; ++r) {
                for (png_uint_32 c = 0; c < p.width; ++c) {
                    EXPECT_EQ(image->pixels[r * p.width + c], expected_grey(p, p.rows[r], c))
                        << kind.type << "/" << depth << " at " << c << "," << r;
                    ++checked;
                }
            }
            // Every truncation fails, cleanly and with the decoder's prefix.
            for (size_t n = 1; n < bytes.size(); ++n) {
                const auto cut = decode_operation_image(std::span(bytes.data(), n));
                ASSERT_FALSE(cut) << n;
                EXPECT_EQ(cut.error().kind(), CamError::Kind::InvalidArgument);
                EXPECT_TRUE(cut.error().message().starts_with("Failed to decode image data: "))
                    << cut.error().message();
            }
        }
    }
    // 5 + 2 + 4 + 2 + 2 combinations of type and depth, each with 7 × 3 pixels.
    EXPECT_EQ(checked, 15u * 21u);
}

Picture single(int type, int depth, std::vector<png_byte> row) {
    Picture p;
    p.width = 1;
    p.height = 1;
    p.type = type;
    p.depth = depth;
    p.rows = {std::move(row)};
    return p;
}

TEST(ImageDecode, KnownPixels) {
    struct Case {
        Picture picture;
        float grey;
    };
    // The one pixel is index 1, the blue entry, so only the blue weight remains; reading index 0
    // would give black.
    Picture palette = single(PNG_COLOR_TYPE_PALETTE, 8, {1});
    palette.palette = {{0, 0, 0}, {0, 0, 255}};
    std::vector<Case> cases{
        // Grey 128 is 128, as shown: no transfer curve.
        {single(PNG_COLOR_TYPE_GRAY, 8, {128}), 128.0f * (0.299f + 0.587f + 0.114f) / 255.0f},
        {single(PNG_COLOR_TYPE_GRAY, 16, {0x40, 0x00}),
         64.0f * (0.299f + 0.587f + 0.114f) / 255.0f},
        {single(PNG_COLOR_TYPE_RGB, 8, {255, 0, 0}), 0.299f * 255.0f / 255.0f},
        // 16-bit 65535 and 32768 come to 255 and 128.
        {single(PNG_COLOR_TYPE_RGB, 16, {255, 255, 128, 0, 0, 0}),
         (0.299f * 255.0f + 0.587f * 128.0f) / 255.0f},
        {palette, 0.114f * 255.0f / 255.0f},
        {single(PNG_COLOR_TYPE_GRAY, 1, {0x80}), 1.0f},
        // Transparent black is black.
        {single(PNG_COLOR_TYPE_RGB_ALPHA, 8, {0, 0, 0, 0}), 0.0f},
    };
    for (Case& c : cases) {
        const auto image = decode_operation_image(encode(c.picture));
        ASSERT_TRUE(image) << image.error().message();
        EXPECT_FLOAT_EQ(image->pixels.at(0), c.grey);
    }
    // 128 / 255 is about 0.502. Undoing the sRGB curve would give roughly 0.216, so this value
    // shows that none is applied.
    EXPECT_NEAR(decode_operation_image(encode(cases[0].picture))->pixels[0], 0.502, 0.001);
}

// Transparency is not read, but the pixels it leaves clear while their
// colour is dark (they burn where a viewer shows the background) are
// counted: fully transparent ones only, of every layout that holds alpha.
TEST(ImageDecode, TransparentDarkPixelsAreCounted) {
    Picture rgba = single(PNG_COLOR_TYPE_RGB_ALPHA, 8, {});
    rgba.width = 5;
    // Clear black, clear white, opaque black, half-clear black, clear grey.
    rgba.rows = {{0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 128, 100, 100, 100, 0}};
    // Both samples take two bytes: grey 0, then alpha 0, which makes one clear black pixel.
    Picture wide_grey = single(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0, 0, 0});
    Picture palette = single(PNG_COLOR_TYPE_PALETTE, 8, {});
    palette.width = 3;
    palette.rows = {{0, 1, 2}};
    palette.palette = {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}};
    // Index 0 is black and clear and is counted; index 1 is black but opaque, and index 2 is clear
    // but white.
    palette.alpha = {0, 255, 0};
    struct {
        const char* what;
        Picture picture;
        uint64_t counted;
    } cases[] = {
        {"RGBA", rgba, 2},
        {"16-bit grey with alpha", wide_grey, 1},
        {"palette with a transparency chunk", palette, 1},
        {"opaque RGB", single(PNG_COLOR_TYPE_RGB, 8, {0, 0, 0}), 0},
    };
    for (auto& c : cases) {
        const auto image = decode_operation_image(encode(c.picture));
        ASSERT_TRUE(image) << c.what << ": " << image.error().message();
        EXPECT_EQ(image->transparent_dark_pixels, c.counted) << c.what;
        // The grey values are as before: clear black is black.
        EXPECT_EQ(image->pixels.at(0), 0.0f) << c.what;
    }
}

TEST(ImageDecode, RefusesWhatIsNoSoundPng) {
    const auto empty = decode_operation_image({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "Image data must not be null or empty");
    // The opening bytes of a JPEG file, enough for the decoder to name the format in its refusal.
    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    const auto not_png = decode_operation_image(jpeg);
    ASSERT_FALSE(not_png);
    EXPECT_TRUE(not_png.error().message().starts_with(
        "Failed to decode image data: a JPEG picture; only PNG pictures are read: "))
        << not_png.error().message();
    EXPECT_NE(not_png.error().message().find("convert"), std::string::npos);
    const std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g'};
    EXPECT_TRUE(decode_operation_image(text).error().message().starts_with(
        "Failed to decode image data: not a PNG file; only PNG pictures are read: "));

    Picture p = single(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
    std::vector<uint8_t> bytes = encode(p);
    // A bad CRC in the image data.
    std::vector<uint8_t> bad = bytes;
    // The closing IEND chunk is 12 bytes long, so the 13th byte from the end is the last one of
    // the CRC before it.
    bad[bad.size() - 13] ^= 0x55;
    EXPECT_FALSE(decode_operation_image(bad));

    // A header claiming 100000 × 100000 RGB pixels is refused before any
    // frame is allocated.
    std::vector<uint8_t> huge = bytes;
    // 0x000186A0 is 100000, high byte first, once for the width and once for the height.
    const uint8_t size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    // The width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type, hence offset
    // 16.
    std::memcpy(&huge[16], size, 8);
    // A chunk's CRC covers its type and data, here 4 + 13 = 17 bytes from offset 12, and is stored
    // right behind them at 29. It is renewed so that the size is what gets refused, not a damaged
    // header.
    const uLong crc = crc32(0, &huge[12], 17);
    const uint8_t crc_bytes[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                  static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    std::memcpy(&huge[29], crc_bytes, 4);
    const auto refused = decode_operation_image(huge);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("268435456"), std::string::npos)
        << refused.error().message();
}

// An 8-bit grey PNG of w × h black pixels, written a row at a time: a few
// kilobytes standing for a big picture.
std::vector<uint8_t> black_png(png_uint_32 w, png_uint_32 h) {
    MemoryOut out{nullptr, 0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // One row of zeros serves for the whole height, so the encoder never holds the full picture.
    // It is built ahead of setjmp, and a jump back therefore skips no destructor.
    std::vector<png_byte> row(w, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(out.data);
        // An empty result is the sign of failure for the caller.
        return {};
    }
    png_set_write_fn(png, &out, write_bytes, flush_bytes);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (png_uint_32 r = 0; r < h; ++r) {
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::vector<uint8_t> bytes(out.data, out.data + out.size);
    std::free(out.data);
    return bytes;
}

// A kB figure of /proc/self/status.
int64_t status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a key from matching a longer name that begins the same way. stoll then
        // skips the blanks and stops ahead of the kB.
        if (line.starts_with(key + ":")) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// The most the resident set grows while the bytes are decoded, in a child
// process whose peak is reset first (kB); -1 when it cannot be measured.
int64_t decode_peak_kb(const std::vector<uint8_t>& bytes, bool* decoded) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // Writing 5 to clear_refs sets the peak, VmHWM, back to the present resident size. The
        // braces close the stream, so the write has reached the kernel before this reading.
        const int64_t before = status_kb("VmRSS");
        const bool ok = decode_operation_image(bytes).has_value();
        const int64_t figures[2] = {status_kb("VmHWM") - before, ok ? 1 : 0};
        [[maybe_unused]] const auto written = write(pipe_ends[1], figures, sizeof figures);
        // Leaves without running exit handlers or flushing buffers inherited from the parent,
        // which would otherwise print the test output twice.
        _exit(0);
    }
    // The parent gives up its own write end; while that stayed open, a child that died without
    // writing would leave the read below waiting for ever.
    close(pipe_ends[1]);
    int64_t figures[2] = {-1, 0};
    const auto got = read(pipe_ends[0], figures, sizeof figures);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A short read means that the child did not report. *decoded is then left as the caller set
    // it.
    if (got != static_cast<ssize_t>(sizeof figures)) {
        return -1;
    }
    *decoded = figures[1] == 1;
    return figures[0];
}

// The limit counts every plane a picture's path holds: 8192² black pixels
// (a file of some 65 KB) would hold 64 MiB of rows and 1 GiB of grey
// planes, and are refused before any of it is taken; 1024² fit, and take
// no more than they were counted at.
TEST(ImageDecode, MemoryStaysWithinTheLimit) {
    const std::vector<uint8_t> huge = black_png(8192, 8192);
    ASSERT_FALSE(huge.empty());
    EXPECT_LT(huge.size(), 100'000u);
    const auto refused = decode_operation_image(huge);
    ASSERT_FALSE(refused);
    // 8192² pixels at 17 bytes each, one for the row and 16 for the planes, make 1140850688. The
    // limit divided by 17 and rounded down gives 15790320 pixels.
    EXPECT_EQ(refused.error().message(),
              "Failed to decode image data: the picture of 8192 × 8192 pixels would need "
              "1140850688 bytes of memory to decode and burn, more than the limit of 268435456 "
              "bytes (256 MiB); scale it down to 15790320 pixels or fewer");
    bool decoded = true;
    const int64_t refused_kb = decode_peak_kb(huge, &decoded);
    ASSERT_GE(refused_kb, 0);
    EXPECT_FALSE(decoded);
    // The rows alone would take 64 MiB, so growth below 8 MiB shows that the refusal came before
    // they were allocated.
    EXPECT_LT(refused_kb, 8 * 1024);

    const std::vector<uint8_t> fits = black_png(1024, 1024);
    const int64_t fits_kb = decode_peak_kb(fits, &decoded);
    ASSERT_GE(fits_kb, 0);
    EXPECT_TRUE(decoded);
    // Under the sanitizer every byte taken costs an eighth more in shadow.
    const auto counted = static_cast<int64_t>(image_memory_needed(1024, 1024, 1024) / 1024);
    EXPECT_LT(fits_kb, counted * 9 / 8 + 4 * 1024) << "counted " << counted << " kB";
}

}  // namespace
}  // namespace rid_uri::operation::laser_image_decode_test
