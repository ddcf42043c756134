#include "rid_uri/operation/surface/surface_source.hpp"

#include <array>

#include "lib_base/number_text.hpp"

namespace rid_uri::operation {
namespace {

constexpr std::array<std::string_view, 2> kFormatNames{"step", "stl"};

}  // namespace

std::string_view to_string(SurfaceFormat format) {
    return kFormatNames[static_cast<size_t>(format)];
}

std::optional<SurfaceFormat> parse_surface_format(std::string_view text) {
    for (size_t i = 0; i < kFormatNames.size(); ++i) {
        if (kFormatNames[i] == text) {
            return static_cast<SurfaceFormat>(i);
        }
    }
    return std::nullopt;
}

CamResult<SurfaceSource> SurfaceSource::create(SurfaceFormat format, std::span<const uint8_t> data,
                                               double chord) {
    if (data.empty()) {
        return std::unexpected(CamError::invalid_argument("surface source data must not be empty"));
    }
    if (format == SurfaceFormat::Step && chord <= 0.0) {
        return std::unexpected(CamError::invalid_argument("chord must be positive for STEP, got " +
                                                          lib_base::format_short(chord)));
    }
    return SurfaceSource{format, std::vector<uint8_t>(data.begin(), data.end()), chord};
}

}  // namespace rid_uri::operation
