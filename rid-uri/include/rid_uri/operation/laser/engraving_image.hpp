#pragma once
// The grey-level picture an image laser kind burns: 0.0 is black, 1.0 white,
// a pixel below 0.99 is part of the artwork.

#include <cstdint>
#include <optional>
#include <vector>

namespace rid_uri::operation {

struct EngravingImage {
    uint64_t width = 0;   // pixels per row
    uint64_t height = 0;  // rows
    // Row by row: column c of row r is entry r * width + c; row 0 is the top
    // row of the decoded picture. Reads past the end of the list are white.
    std::vector<float> pixels;
    // The encoded picture the pixels came from, kept so that it can be stored
    // as it was attached.
    std::optional<std::vector<uint8_t>> image_data;

    friend bool operator==(const EngravingImage&, const EngravingImage&) = default;
};

}  // namespace rid_uri::operation
