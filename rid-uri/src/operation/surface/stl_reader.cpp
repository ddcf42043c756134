/*
 * Decodes the bytes of an STL file into a triangle mesh, choosing between the binary and the text
 * form. The size decides: a length that matches the stored facet count exactly is read as fixed
 * records, anything else line by line as text. Both paths refuse coordinates that are not finite,
 * meshes over the triangle limit and files without a triangle, and their errors share one prefix.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "lib_base/unicode.hpp"
#include "lib_mesh/bspline.hpp"
#include "lib_mesh/stl_vertex.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"

namespace rid_uri::operation {
namespace {

constexpr std::string_view kPrefix = "Failed to read STL data: ";
// 80 free header bytes plus the 4-byte facet count.
constexpr size_t kHeader = 84;
// 12 bytes of normal, 3 corners of 12 bytes each and 2 attribute bytes.
constexpr size_t kRecord = 50;

CamError stl_error(std::string_view text) {
    return CamError::load(std::string(kPrefix) + std::string(text));
}

CamError too_many(uint64_t count) {
    return stl_error("the mesh has " + std::to_string(count) +
                     " triangles, more than the limit of " +
                     std::to_string(lib_mesh::kMaxMeshTriangles) + "; simplify the model");
}

// Put together byte by byte, so it works on any host byte order and at unaligned addresses, which
// 50-byte records produce. Widening each byte before its shift keeps the top byte out of the sign
// bit of an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

double le_float(const uint8_t* p) {
    return static_cast<double>(std::bit_cast<float>(le32(p)));
}

bool finite(const lib_mesh::Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The caller must have checked that the data is exactly kHeader + kRecord * count bytes long; the
// reads below have no bounds check of their own.
[[nodiscard]] CamResult<SurfaceMesh> read_binary(std::span<const uint8_t> data, uint64_t count) {
    // Tested before the reserve, so a huge count is refused without allocating for it.
    if (count > lib_mesh::kMaxMeshTriangles) {
        return std::unexpected(too_many(count));
    }
    SurfaceMesh mesh{"stl", {}, {}};
    mesh.triangles.reserve(count);
    // For k = 1 the corners start at 84 + 50 + 12 = byte 146.
    for (uint64_t k = 0; k < count; ++k) {
        // The facet normal (12 bytes) is skipped; three corners follow.
        const uint8_t* corner = data.data() + kHeader + kRecord * k + 12;
        lib_mesh::Triangle t;
        for (lib_mesh::Vec3& v : t) {
            v = {le_float(corner), le_float(corner + 4), le_float(corner + 8)};
            if (!finite(v)) {
                return std::unexpected(stl_error("triangle " + std::to_string(k + 1) +
                                                 " has a coordinate that is not a finite number"));
            }
            corner += 12;
        }
        mesh.triangles.push_back(t);
    }
    return mesh;
}

// A CR LF pair counts as two breaks; the empty line between them matches no keyword and does no
// harm.
bool line_break(uint8_t b) {
    return b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

// The line as text: bytes from 0x80 up each stand for U+FFFD.
std::string line_text(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    // Replacement is per byte, not per character: a two-byte UTF-8 letter becomes two U+FFFD. Each
    // takes three bytes, so the text can outgrow the reserve.
    for (char c : line) {
        if (static_cast<uint8_t>(c) >= 0x80) {
            lib_base::unicode::append_utf8(text, U'\uFFFD');
        } else {
            text.push_back(c);
        }
    }
    return text;
}

bool has_high_byte(std::string_view line) {
    for (char c : line) {
        if (static_cast<uint8_t>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Trimmed at both ends of every byte up to 32 (a byte from 0x80 up stands
// for U+FFFD and stays).
std::string_view trimmed(std::string_view line) {
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && static_cast<uint8_t>(line[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<uint8_t>(line[end - 1]) <= 32) {
        --end;
    }
    return line.substr(begin, end - begin);
}

[[nodiscard]] CamResult<lib_mesh::Vec3> vertex_of(std::string_view line) {
    // Three coordinates are taken in x, y, z order, and the first one that fails ends the read.
    // What follows the third is not examined here.
    lib_mesh::VertexTokens tokens(line);
    std::array<double, 3> xyz{};
    for (double& c : xyz) {
        auto value = lib_mesh::next_vertex_coordinate(tokens, line);
        if (!value) {
            return std::unexpected(stl_error(value.error().to_string()));
        }
        c = *value;
    }
    const lib_mesh::Vec3 v{xyz[0], xyz[1], xyz[2]};
    if (!finite(v)) {
        return std::unexpected(
            stl_error("a coordinate is not a finite number: " + std::string(line)));
    }
    return v;
}

[[nodiscard]] CamResult<SurfaceMesh> read_ascii(std::span<const uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    SurfaceMesh mesh{"stl", {}, {}};
    std::vector<lib_mesh::Vec3> corners;
    // More corners than this would make more triangles than the limit.
    constexpr uint64_t kMaxCorners = 3 * lib_mesh::kMaxMeshTriangles + 2;
    size_t pos = 0;
    // With `<=`, a text ending in a break yields one last empty line: for 3 bytes "ab\n", pos goes
    // 0, 3, 4 and the loop ends. Taking substr at exactly the size is still valid.
    while (pos <= text.size()) {
        size_t end = pos;
        while (end < text.size() && !line_break(static_cast<uint8_t>(text[end]))) {
            ++end;
        }
        const std::string_view line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        // Only vertex and solid lines count; facet, loop and end lines are passed over, so
        // triangles follow from the order of the corners alone.
        if (line.size() >= 6 && line.starts_with("vertex")) {
            // If the limit were 10 triangles, 32 corners would still make 10, and the 33rd,
            // refused here, would make 11.
            if (corners.size() == kMaxCorners) {
                return std::unexpected(stl_error("the mesh has more than " +
                                                 std::to_string(lib_mesh::kMaxMeshTriangles) +
                                                 " triangles, the limit; simplify the model"));
            }
            // Only a line with high bytes pays for a converted copy; that temporary lives until
            // the whole expression is done.
            auto vertex = has_high_byte(line) ? vertex_of(line_text(line)) : vertex_of(line);
            if (!vertex) {
                return std::unexpected(std::move(vertex.error()));
            }
            corners.push_back(*vertex);
        } else if (line.size() >= 5 && line.starts_with("solid")) {
            const std::string rest = line_text(line.substr(5));
            lib_mesh::VertexTokens words(rest, " \t\n\v\f\r", 0);
            // Without a word after the keyword the name stays as it was. Among several solid lines
            // the last one with a word wins, and all their corners go into one mesh.
            if (const auto name = words.next()) {
                mesh.name = std::string(*name);
            }
        }
    }
    if (corners.size() < 3) {
        return std::unexpected(stl_error(
            "the file holds no triangle: " +
            (corners.empty() ? std::string("no vertex line")
                             : std::to_string(corners.size()) + " vertex line" +
                                   (corners.size() == 1 ? "" : "s") + ", fewer than a facet's 3")));
    }
    mesh.triangles.reserve(corners.size() / 3);
    // One or two corners left at the end are dropped: 7 corners give the triangles at 0 and 3, and
    // 6 + 3 > 7 stops the loop.
    for (size_t i = 0; i + 3 <= corners.size(); i += 3) {
        mesh.triangles.push_back({corners[i], corners[i + 1], corners[i + 2]});
    }
    return mesh;
}

}  // namespace

CamResult<SurfaceMesh> read_stl_surface(std::span<const uint8_t> data) {
    if (data.empty()) {
        return std::unexpected(stl_error("the file is empty"));
    }
    // Binary by size alone: a binary header may begin with "solid" too.
    if (data.size() >= kHeader) {
        // The count is widened to 64 bits, so the product below cannot wrap. Two facets need 84 +
        // 100 = 184 bytes; a file of 185 with that count goes to the text reader.
        const uint64_t count = le32(data.data() + 80);
        if (data.size() == kHeader + kRecord * count) {
            if (count == 0) {
                return std::unexpected(
                    stl_error("the file holds no triangle: a binary header of 0 facets"));
            }
            return read_binary(data, count);
        }
    }
    return read_ascii(data);
}

}  // namespace rid_uri::operation
