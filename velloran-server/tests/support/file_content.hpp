#pragma once
// Files as a client puts them in a JSON body, written here from their
// formats rather than by the program's own encoders: base64 text of bytes,
// and binary STL of triangles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velloran_server::testing {

// The bytes as padded base64 (RFC 4648's alphabet).
inline std::string base64(std::span<const uint8_t> bytes) {
    static constexpr char kSymbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (n > 1)
            group |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2)
            group |= bytes[i + 2];
        for (size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kSymbols[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// A binary STL of the triangles (each three corners with x, y and z), an
// empty header, every facet's normal +Z (readers recompute it) and no
// attribute bytes.
template <typename Triangles>
std::vector<uint8_t> binary_stl(const Triangles& triangles) {
    std::vector<uint8_t> out(80, 0);
    const auto put = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    };
    const auto count = static_cast<uint32_t>(std::size(triangles));
    put(&count, 4);
    for (const auto& triangle : triangles) {
        const float normal[3] = {0, 0, 1};
        put(normal, sizeof normal);
        for (const auto& corner : triangle) {
            const float xyz[3] = {static_cast<float>(corner.x), static_cast<float>(corner.y),
                                  static_cast<float>(corner.z)};
            put(xyz, sizeof xyz);
        }
        const uint16_t attributes = 0;
        put(&attributes, 2);
    }
    return out;
}

}  // namespace velloran_server::testing
