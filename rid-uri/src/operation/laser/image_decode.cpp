/*
 * Turns the bytes of a PNG picture into an EngravingImage of grey floats, where black is 0 and
 * white about 1. The entry point checks the signature, lets libpng expand the picture into
 * malloc'd rows, and then converts those rows in ordinary C++. The two stages stay apart because
 * libpng leaves by a jump on error, so the decoding stage hands back a status and plain structs
 * instead of throwing or returning objects. The memory estimate that gates the allocation also
 * supplies the figures for the refusal message.
 */
#include "rid_uri/operation/laser/image_decode.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "operation/laser/png_messages.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"

namespace rid_uri::operation {
namespace {

// Ancillary chunks: at most this many kept, none larger than this.
constexpr png_uint_32 kMaxCachedChunks = 128;
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;
using png_messages::copy_message;
using png_messages::PngMessages;

// The decoding state the C side fills. It holds no C++ object, so the
// jump out of libpng's error handler skips no destructor.
struct PngSource {
    const png_byte* data;
    size_t size;
    // Offset of the next unread byte. It never exceeds `size`, which on_read relies on when it
    // subtracts the two.
    size_t at;
    PngMessages messages;
};

// Starts zeroed and is filled by read_frame. After FrameStatus::Ok the caller owns `pixels` and
// `rows` and must free both; after any other status both are null.
struct PngFrame {
    png_uint_32 width;
    png_uint_32 height;
    // The source_ pair describes the file as stored; `type`, `depth`, `channels` and `row_bytes`
    // describe the rows after expansion.
    int source_type;
    int source_depth;
    int type;
    int depth;
    int channels;
    size_t row_bytes;
    png_byte* pixels;
    // One pointer per row into the single `pixels` block, so freeing that block releases the
    // samples of every row.
    png_bytep* rows;
};

// Failed leaves its reason in PngSource::messages. Unrepresentable means the byte count overflows
// size_t, and TooLarge that it goes over kMaxImageMemoryBytes; both are returned before the rows
// are allocated.
enum class FrameStatus { Ok, Failed, Unrepresentable, TooLarge };

void on_read(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Comparing with the remainder avoids an overflow in `at + length`. With size 100 and at 96, a
    // request for 8 bytes fails because 4 are left. png_error does not return, so the copy below
    // is not reached.
    if (length > source->size - source->at) {
        png_error(png, "the data ends early");
    }
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// Reads the first frame, expanded, into malloc'd rows. Everything in here
// may be left by a jump: only plain data lives in the frame.
FrameStatus read_frame(PngSource* source, PngFrame* frame) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source->messages,
                                             png_messages::on_error, png_messages::on_warning);
    if (png == nullptr) {
        copy_message(source->messages.error, "out of memory");
        return FrameStatus::Failed;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        copy_message(source->messages.error, "out of memory");
        return FrameStatus::Failed;
    }
    // libpng errors raised further down resume here. The buffers are reached through `frame`, not
    // through locals, because a non-volatile local changed after setjmp has no dependable value
    // after the jump. Freeing works at any stage, since pointers not yet allocated are still null.
    if (setjmp(png_jmpbuf(png))) {
        std::free(frame->rows);
        std::free(frame->pixels);
        frame->rows = nullptr;
        frame->pixels = nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return FrameStatus::Failed;
    }
    png_set_read_fn(png, source, on_read);
    // These limits must be set before png_read_info starts reading chunks. image_memory_needed
    // does not count chunk memory, so it is bounded separately here.
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    frame->width = png_get_image_width(png, info);
    frame->height = png_get_image_height(png, info);
    frame->source_type = png_get_color_type(png, info);
    frame->source_depth = png_get_bit_depth(png, info);
    // Palette entries become RGB, greys of 1, 2 or 4 bits become 8 bits, and tRNS transparency
    // becomes an alpha channel. grey_values therefore meets only samples of one or two whole
    // bytes.
    png_set_expand(png);
    png_set_interlace_handling(png);
    // Has to follow the transforms above: it recomputes the type, depth, channels and row size
    // that are read next.
    png_read_update_info(png, info);
    frame->type = png_get_color_type(png, info);
    frame->depth = png_get_bit_depth(png, info);
    frame->channels = png_get_channels(png, info);
    frame->row_bytes = png_get_rowbytes(png, info);
    // The size is checked before anything is allocated.
    if (frame->height != 0 &&
        frame->row_bytes > std::numeric_limits<size_t>::max() / frame->height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return FrameStatus::Unrepresentable;
    }
    // Cannot wrap, because the division above has already refused such sizes.
    const size_t bytes = frame->row_bytes * frame->height;
    if (image_memory_needed(frame->width, frame->height, frame->row_bytes) > kMaxImageMemoryBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return FrameStatus::TooLarge;
    }
    // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
    // requested.
    frame->pixels = static_cast<png_byte*>(std::malloc(bytes > 0 ? bytes : 1));
    frame->rows = static_cast<png_bytep*>(
        std::malloc(frame->height > 0 ? frame->height * sizeof(png_bytep) : 1));
    if (frame->pixels == nullptr || frame->rows == nullptr) {
        // Jumps to the setjmp branch, which frees whichever of the two allocations succeeded.
        png_error(png, "out of memory");
    }
    for (png_uint_32 r = 0; r < frame->height; ++r) {
        frame->rows[r] = frame->pixels + r * frame->row_bytes;
    }
    png_read_image(png, frame->rows);
    // Reads on to the end of the file, so data cut off after the last row still fails the whole
    // decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return FrameStatus::Ok;
}

// The most pixels a picture of the frame's sample layout may have.
uint64_t largest_pixel_count(const PngFrame& frame) {
    // Bytes per pixel after expansion: an 8-bit RGB row 640 pixels wide has 1920 bytes, giving 3.
    // Each pixel also costs one float in each of the kImagePlanesHeld planes, matching
    // image_memory_needed.
    const uint64_t row_per_pixel = frame.width > 0 ? frame.row_bytes / frame.width : 0;
    return kMaxImageMemoryBytes / (row_per_pixel + kImagePlanesHeld * sizeof(float));
}

CamError decode_failure(std::string_view reason) {
    return CamError::invalid_argument(fmt::format("Failed to decode image data: {}", reason));
}

// What a picture that is no PNG seems to be, by its first bytes, so that
// the refusal can say what to do with it.
std::string_view known_format(std::span<const uint8_t> bytes) {
    const auto starts = [&](std::initializer_list<uint8_t> magic) {
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF})) {
        return "a JPEG picture";
    }
    if (starts({'G', 'I', 'F', '8'})) {
        return "a GIF picture";
    }
    if (starts({'B', 'M'})) {
        return "a BMP picture";
    }
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) {
        return "a TIFF picture";
    }
    // Bytes 4 to 7 of a RIFF file hold a length, so the format tag sits at offset 8. Other RIFF
    // files fall through as unknown.
    if (bytes.size() >= 12 && starts({'R', 'I', 'F', 'F'}) &&
        std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP")) {
        return "a WebP picture";
    }
    // An empty view means unrecognised; not_png_reason then says "not a PNG file".
    return {};
}

std::string not_png_reason(std::span<const uint8_t> bytes) {
    const std::string_view format = known_format(bytes);
    return fmt::format(
        "{}; only PNG pictures are read: save it as PNG in an image editor, or convert it "
        "(for example `convert picture.jpg picture.png` with ImageMagick), and attach the PNG",
        format.empty() ? std::string_view("not a PNG file") : format);
}

// Rounds to the nearest level: 128 gives 65407 / 65535 = 0, while 129 gives 65662 / 65535 = 1. The
// largest input, 65535, gives 255, and its intermediate 16744192 fits 32 bits.
uint32_t to_8_bits(uint32_t v) {
    return (v * 255u + 32767u) / 65535u;
}

// Takes levels from 0 to 255. The weights add up to 1, so equal channels keep their grey, and pure
// red gives 0.299.
float luma(uint32_t r, uint32_t g, uint32_t b) {
    return (0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g) +
            0.114f * static_cast<float>(b)) /
           255.0f;
}

// The grey values, and how many pixels are dark yet fully transparent.
std::vector<float> grey_values(const PngFrame& frame, uint64_t& transparent_dark) {
    const bool wide = frame.depth == 16;
    const size_t sample_bytes = wide ? 2 : 1;
    const size_t pixel_bytes = sample_bytes * static_cast<size_t>(frame.channels);
    const bool grey_out =
        frame.type == PNG_COLOR_TYPE_GRAY || frame.type == PNG_COLOR_TYPE_GRAY_ALPHA;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frame.width) * frame.height);
    for (png_uint_32 r = 0; r < frame.height; ++r) {
        const png_byte* row = frame.rows[r];
        for (png_uint_32 c = 0; c < frame.width; ++c) {
            const png_byte* px = row + static_cast<size_t>(c) * pixel_bytes;
            auto sample = [&](int i) -> uint32_t {
                const png_byte* s = px + static_cast<size_t>(i) * sample_bytes;
                // PNG stores 16-bit samples with the high byte first, so 0x12 0x34 reads as 0x1234
                // on any host.
                return wide ? (uint32_t{s[0]} << 8) | s[1] : s[0];
            };
            // The alpha sample follows the grey or the three colour ones.
            const int alpha_at = grey_out ? 1 : 3;
            // The channel test comes first, so that a picture without alpha does not read past its
            // pixel: plain RGB has 3 channels, and 3 > 3 is false.
            const bool clear = frame.channels > alpha_at && sample(alpha_at) == 0;
            if (grey_out) {
                // A grey level is the picture's grey as it is shown, like
                // the colour channels: no transfer curve is applied.
                const uint32_t v = sample(0);
                const uint32_t level = wide ? to_8_bits(v) : v;
                out.push_back(luma(level, level, level));
            } else {
                uint32_t rgb[3];
                for (int i = 0; i < 3; ++i) {
                    rgb[i] = wide ? to_8_bits(sample(i)) : sample(i);
                }
                out.push_back(luma(rgb[0], rgb[1], rgb[2]));
            }
            // Alpha is only counted here, never blended: a fully transparent black pixel still
            // comes out as 0 and adds one to the count.
            transparent_dark += clear && out.back() < kArtworkGreyBelow ? 1 : 0;
        }
    }
    return out;
}

}  // namespace

// Bytes for the decoded rows plus the float planes. Overflow sticks at the uint64_t maximum
// instead of wrapping, so an enormous picture cannot appear small to the limit check.
uint64_t image_memory_needed(uint64_t width, uint64_t height, uint64_t row_bytes) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const auto times = [](uint64_t a, uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; };
    const uint64_t rows = times(row_bytes, height);
    const uint64_t planes = times(times(width, height), kImagePlanesHeld * sizeof(float));
    return rows > kMax - planes ? kMax : rows + planes;
}

CamResult<EngravingImage> decode_operation_image(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return std::unexpected(CamError::invalid_argument("Image data must not be null or empty"));
    }
    // The length test guards png_sig_cmp, which reads 8 bytes. Nothing is consumed: `source.at`
    // starts at 0, and libpng reads the signature again itself.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        return std::unexpected(decode_failure(not_png_reason(bytes)));
    }
    PngSource source{};
    source.data = bytes.data();
    source.size = bytes.size();
    PngFrame frame{};
    const FrameStatus status = read_frame(&source, &frame);
    // Runs before the status is examined, so warnings are logged for failed decodes too.
    if (source.messages.warnings > 0) {
        lib_base::log::warn("rid_uri::operation::laser",
                            "PNG decoding: {} warning(s), the last: {}", source.messages.warnings,
                            std::string_view(source.messages.warning));
    }
    switch (status) {
        case FrameStatus::Failed:
            return std::unexpected(decode_failure(source.messages.error));
        case FrameStatus::Unrepresentable:
            return std::unexpected(CamError::invalid_argument("Failed to decode image data"));
        case FrameStatus::TooLarge:
            return std::unexpected(decode_failure(fmt::format(
                "the picture of {} × {} pixels would need {} bytes of memory to decode and "
                "burn, more than the limit of {} bytes (256 MiB); scale it down to {} pixels "
                "or fewer",
                frame.width, frame.height,
                image_memory_needed(frame.width, frame.height, frame.row_bytes),
                kMaxImageMemoryBytes, largest_pixel_count(frame))));
        case FrameStatus::Ok:
            break;
    }
    EngravingImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = grey_values(frame, image.transparent_dark_pixels);
    // encode_operation_image returns these bytes unchanged when they are present, so a decoded
    // picture is not encoded again from its grey values.
    image.image_data = std::vector<uint8_t>(bytes.begin(), bytes.end());
    // Only the Ok path gets here, and the rows must outlive grey_values.
    std::free(frame.rows);
    std::free(frame.pixels);
    return image;
}

}  // namespace rid_uri::operation
