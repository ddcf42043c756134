/*
 * Turns a grey picture into horizontal laser passes at one power, with shades made by the pattern
 * of burnt and unburnt pixels. generate takes a snapshot of the settings, checks picture, scan and
 * power, then sends the picture through dither, halftone_rows and build_row_blocks and wraps the
 * result in one cutting group. halftone_rows applies the black threshold itself, so an undithered
 * picture works too. A failing step hands its error to the caller, while a picture with nothing to
 * burn gives an empty list.
 */
#include "rid_uri/operation/laser/laser_halftone.hpp"

#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "operation/laser/image_rows.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserHalftoneOperation, OperationKind::LaserHalftone>();

// Greys run from 0 for black to 1 for white; exactly 0.5 counts as white, since the tests are
// strict.
constexpr float kBlack = 0.5f;

// Entries are dx, dy and weight. The weights add up to 16/16, so away from the borders the whole
// error is handed on.
constexpr std::array<DitherWeight, 4> kFloydSteinberg{
    {{1, 0, 7.0f / 16.0f}, {-1, 1, 3.0f / 16.0f}, {0, 1, 5.0f / 16.0f}, {1, 1, 1.0f / 16.0f}}};
// The six weights add up to 0.75, so a quarter of the error is dropped.
constexpr std::array<DitherWeight, 6> kAtkinson{{{1, 0, 0.125f},
                                                 {2, 0, 0.125f},
                                                 {-1, 1, 0.125f},
                                                 {0, 1, 0.125f},
                                                 {1, 1, 0.125f},
                                                 {0, 2, 0.125f}}};
// Row index = image row mod 4, column index = column mod 4.
constexpr std::array<std::array<uint8_t, 4>, 4> kBayer{
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

// The entry of pixel (x, y) in a list of n, or none past its end.
std::optional<uint64_t> index_of(uint64_t x, uint64_t y, uint64_t width, uint64_t n) {
    // Dividing first keeps y * width + x from overflowing. With width 4 and n 10, pixel (3, 2) has
    // no entry because (10 - 3) / 4 = 1 is less than 2, while pixel (1, 2) passes with 9 / 4 = 2
    // and gets index 9.
    if (width == 0 || y > (n - std::min(x, n)) / width) {
        return std::nullopt;
    }
    const uint64_t i = y * width + x;
    return i < n ? std::optional<uint64_t>(i) : std::nullopt;
}

}  // namespace

std::span<const DitherWeight> floyd_steinberg_kernel() {
    return kFloydSteinberg;
}

std::span<const DitherWeight> atkinson_kernel() {
    return kAtkinson;
}

// Pixels are decided left to right, top to bottom. The kernel may only point at pixels still to
// come, because a pixel already written to out no longer changes.
EngravingImage error_diffusion(const EngravingImage& image, std::span<const DitherWeight> kernel) {
    std::vector<float> work = image.pixels;
    const uint64_t n = work.size();
    const uint64_t w = image.width;
    EngravingImage out{image.width, image.height, {}, std::nullopt};
    out.pixels.reserve(n);
    for (uint64_t y = 0; y < image.height; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const std::optional<uint64_t> at = index_of(x, y, w, n);
            // A pixel past the end of a short list reads as white; its error is 0, so it passes
            // nothing on, and out still gets width * height entries.
            const float c = at ? work[*at] : 1.0f;
            const float decided = c < kBlack ? 0.0f : 1.0f;
            out.pixels.push_back(decided);
            const float e = c - decided;
            for (const DitherWeight& k : kernel) {
                // Left of column 0 the unsigned sum below would wrap. The share of such an entry
                // is lost, as it is past the other edges.
                if (k.dx < 0 && x < static_cast<uint64_t>(-k.dx)) {
                    continue;
                }
                const uint64_t tx = x + static_cast<uint64_t>(static_cast<int64_t>(k.dx));
                const uint64_t ty = y + static_cast<uint64_t>(k.dy);
                if (tx >= w) {
                    continue;
                }
                if (const std::optional<uint64_t> target = index_of(tx, ty, w, n)) {
                    work[*target] += e * k.weight;
                }
            }
        }
    }
    return out;
}

EngravingImage ordered_dither(const EngravingImage& image) {
    EngravingImage out{image.width, image.height, {}, std::nullopt};
    for (uint64_t y = 0; y < image.height; ++y) {
        for (uint64_t x = 0; x < image.width; ++x) {
            // Thresholds run from 0 to 15/16, so grey 0 stays black and grey 1 stays white. A flat
            // 0.5 lies above the eight thresholds 0/16 to 7/16, which makes half of a 4 by 4 block
            // white.
            const float t = static_cast<float>(kBayer[y % 4][x % 4]) * 0.0625f;
            out.pixels.push_back(t < image.value(x, y) ? 1.0f : 0.0f);
        }
    }
    return out;
}

EngravingImage dither(const EngravingImage& image, DitherMethod method) {
    switch (method) {
        case DitherMethod::FloydSteinberg:
            return error_diffusion(image, kFloydSteinberg);
        case DitherMethod::Atkinson:
            return error_diffusion(image, kAtkinson);
        case DitherMethod::Ordered:
            return ordered_dither(image);
        case DitherMethod::None:
            break;
    }
    // Goes back as a copy with its greys, which halftone_rows then cuts at kBlack.
    return image;
}

// In a row, sweeps holds the x positions where the power changes and powers the value between two
// neighbours, so powers is one shorter. With p 0.1 and black pixels 2, 3 and 6, sweeps is 0.2,
// 0.4, 0.6, 0.7 and powers is power, 0, power.
CamResult<std::vector<Row>> halftone_rows(const EngravingImage& image, double p, uint32_t power) {
    std::vector<Row> rows;
    // From the bottom edge up: the picture's top row burns at the top.
    for (uint64_t level = 0; level < image.height && image.width > 0; ++level) {
        const uint64_t r = row_at_level(level, image.height);
        std::vector<double> sweeps;
        std::vector<uint32_t> powers;
        uint64_t x = 0;
        while (x < image.width) {
            if (!(image.value(x, r) < kBlack)) {
                ++x;
                continue;
            }
            const uint64_t start = x;
            while (x < image.width && image.value(x, r) < kBlack) {
                ++x;
            }
            if (!sweeps.empty()) {
                powers.push_back(0);
            }
            sweeps.push_back(pixel_count(start) * p);
            sweeps.push_back(pixel_count(x) * p);
            powers.push_back(power);
        }
        // A row without black pixels is left out, yet the others keep their height, because y
        // comes from level and not from the number of rows kept.
        if (sweeps.empty()) {
            continue;
        }
        auto row = Row::create(pixel_count(level) * p, std::move(sweeps), std::move(powers));
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

std::shared_ptr<LaserHalftoneOperation> LaserHalftoneOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<LaserHalftoneOperation>(new LaserHalftoneOperation(id, std::move(name)));
}

std::string LaserHalftoneOperation::fmt() const {
    const HalftoneSettings s = halftone_settings();
    return fmt::format(
        "LaserHalftoneOperation {{ id: {}, name: {}, settings: HalftoneSettings {{ image: {}, "
        "dpmm: {}, dither_method: {}, bidirectional: {}, power: {} }} }}",
        id().to_string(), debug_quoted(name()), picture_debug_text(s.image), s.dpmm,
        dither_method_names()[static_cast<size_t>(s.dither_method)], s.bidirectional, s.power);
}

SharedNode LaserHalftoneOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

// Fields are picked by position, the first two here and the rest in extra_property_descriptors, so
// reordering own_descriptors moves fields between the lists.
std::vector<property::PropertyDescriptor> LaserHalftoneOperation::property_descriptors() const {
    const auto own = LaserHalftoneSettings::own_descriptors();
    return {property::PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                                         "Cutting feed rate (mm/min)"),
            own[0], own[1]};
}

std::vector<property::PropertyDescriptor> LaserHalftoneOperation::extra_property_descriptors()
    const {
    std::vector<property::PropertyDescriptor> out = start_depth_descriptors();
    const auto own = LaserHalftoneSettings::own_descriptors();
    out.insert(out.end(), own.begin() + 2, own.end());
    return out;
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> LaserHalftoneOperation::generate() const {
    const HalftoneSettings s = halftone_settings();
    if (!s.image) {
        return std::unexpected(CamError::invalid_state("Image must be set for halftone operation"));
    }
    const auto scan = picture_scan(s.dpmm, s.bidirectional);
    if (!scan) {
        return std::unexpected(scan.error());
    }
    const auto power = picture_power("power", s.power);
    if (!power) {
        return std::unexpected(power.error());
    }
    // The pitch in mm, worked out once picture_scan has accepted dpmm: 10 dots per mm give 0.1.
    const double p = 1.0 / s.dpmm;
    auto rows = halftone_rows(dither(*s.image, s.dither_method), p, *power);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    auto lines = build_row_blocks(*rows, p, *scan);
    if (!lines) {
        return std::unexpected(std::move(lines.error()));
    }
    if (lines->empty()) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    std::vector<toolpath::plan::CuttingPath> cuts(lines->begin(), lines->end());
    auto group = toolpath::plan::CuttingGroup::create(std::move(cuts));
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    // Asks for the paths to stay in the order build_row_blocks gave them.
    group->keep_order = true;
    return std::vector<toolpath::plan::CuttingGroup>{std::move(*group)};
}

}  // namespace rid_uri::operation
