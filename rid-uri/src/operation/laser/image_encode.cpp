#include "rid_uri/operation/laser/image_encode.hpp"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "operation/laser/png_messages.hpp"

namespace rid_uri::operation {
namespace {

constexpr uint64_t kMaxPngDimension = std::numeric_limits<png_uint_32>::max();
constexpr int kDeflateLevel = 6;
using png_messages::copy_message;
using png_messages::PngMessages;

// The encoding state the C side fills. It holds no C++ object, so the jump
// out of libpng's error handler skips no destructor.
struct PngSink {
    png_byte* data;
    size_t size;
    size_t capacity;
    PngMessages messages;
};

void on_write(png_structp png, png_bytep bytes, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (length > sink->capacity - sink->size) {
        size_t capacity = sink->capacity > 0 ? sink->capacity : 4096;
        while (length > capacity - sink->size) {
            if (capacity > std::numeric_limits<size_t>::max() / 2) {
                png_error(png, "out of memory");
            }
            capacity *= 2;
        }
        auto* grown = static_cast<png_byte*>(std::realloc(sink->data, capacity));
        if (grown == nullptr) {
            png_error(png, "out of memory");
        }
        sink->data = grown;
        sink->capacity = capacity;
    }
    std::memcpy(sink->data + sink->size, bytes, length);
    sink->size += length;
}

void on_flush(png_structp) {}

// The 8-bit grey level of a sample: times 255 in float, rounded half away
// from zero, clamped; NaN gives 0.
png_byte grey_level(float sample) {
    const float t = std::round(sample * 255.0f);
    if (!(t > 0.0f)) {
        return 0;
    }
    return t >= 255.0f ? 255 : static_cast<png_byte>(t);
}

// Writes the picture row by row through `row`, a buffer of `width` bytes.
// Everything in here may be left by a jump: only plain data lives here.
bool write_png(PngSink* sink, const float* samples, png_uint_32 width, png_uint_32 height,
               png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink->messages,
                                              png_messages::on_error, png_messages::on_warning);
    if (png == nullptr) {
        copy_message(sink->messages.error, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        copy_message(sink->messages.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, on_write, on_flush);
    png_set_compression_level(png, kDeflateLevel);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 r = 0; r < height; ++r) {
        const float* in = samples + static_cast<size_t>(r) * width;
        for (png_uint_32 c = 0; c < width; ++c) {
            row[c] = grey_level(in[c]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

CamError encode_failure(std::string_view reason) {
    return CamError::invalid_state(fmt::format("Failed to encode image as PNG: {}", reason));
}

}  // namespace

CamResult<std::vector<uint8_t>> encode_operation_image(const EngravingImage& image) {
    if (image.image_data) {
        return *image.image_data;
    }
    if (image.width > kMaxPngDimension) {
        return std::unexpected(CamError::invalid_state("Image too wide to encode"));
    }
    if (image.height > kMaxPngDimension) {
        return std::unexpected(CamError::invalid_state("Image too tall to encode"));
    }
    // Both dimensions fit 32 bits, so the product fits 64.
    if (image.pixels.size() != image.width * image.height) {
        return std::unexpected(encode_failure(fmt::format(
            "{} samples for {} × {} pixels", image.pixels.size(), image.width, image.height)));
    }
    // With both dimensions above 0 a row is no longer than the samples; a
    // zero dimension is refused by the encoder before any row.
    const bool empty = image.width == 0 || image.height == 0;
    std::vector<png_byte> row(empty ? 1 : image.width);
    PngSink sink{};
    const bool written =
        write_png(&sink, image.pixels.data(), static_cast<png_uint_32>(image.width),
                  static_cast<png_uint_32>(image.height), row.data());
    std::vector<uint8_t> bytes;
    if (written) {
        bytes.assign(sink.data, sink.data + sink.size);
    }
    std::free(sink.data);
    if (!written) {
        std::string reason(sink.messages.error);
        if (sink.messages.warnings > 0) {
            reason += fmt::format(" ({})", sink.messages.warning);
        }
        return std::unexpected(encode_failure(reason));
    }
    return bytes;
}

}  // namespace rid_uri::operation
