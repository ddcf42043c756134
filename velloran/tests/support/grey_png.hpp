#pragma once
// Greyscale PNG pictures for the laser tests, written from the format itself
// (one stored deflate block) rather than by the program's own encoder.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloran::test_support {

namespace grey_png_detail {

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

inline uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void put_chunk(std::vector<uint8_t>& out, const char* type,
                      const std::vector<uint8_t>& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_u32(out, crc32(body.data(), body.size()));
}

}  // namespace grey_png_detail

// An 8-bit greyscale PNG of the levels, row by row from the top.
inline std::vector<uint8_t> grey_png(uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& levels) {
    std::vector<uint8_t> raw;
    for (uint32_t r = 0; r < height; ++r) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), levels.begin() + r * width, levels.begin() + (r + 1) * width);
    }
    std::vector<uint8_t> zlib = {0x78, 0x01, 0x01};
    const auto n = static_cast<uint16_t>(raw.size());
    for (const uint16_t v : {n, static_cast<uint16_t>(~n)}) {
        zlib.push_back(static_cast<uint8_t>(v & 0xFF));
        zlib.push_back(static_cast<uint8_t>(v >> 8));
    }
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    grey_png_detail::put_u32(zlib, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    grey_png_detail::put_u32(header, width);
    grey_png_detail::put_u32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
    grey_png_detail::put_chunk(png, "IHDR", header);
    grey_png_detail::put_chunk(png, "IDAT", zlib);
    grey_png_detail::put_chunk(png, "IEND", {});
    return png;
}

}  // namespace velloran::test_support
