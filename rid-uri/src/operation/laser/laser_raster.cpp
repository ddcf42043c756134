/*
 * Burns a grey picture as horizontal passes whose power changes from pixel to pixel between a
 * minimum for white and a maximum for black. generate checks the picture, the scan and the maximum
 * power, has raster_rows turn the picture into rows of positions and powers, and joins those into
 * a single line in one cutting group. The maximum must be checked first, as raster_rows clamps
 * into the range from 0 to it. A picture without artwork gives an empty list.
 */
#include "rid_uri/operation/laser/laser_raster.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/saturate.hpp"
#include "operation/laser/image_rows.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserRasterOperation, OperationKind::LaserRaster>();

// A pixel below this grey is part of the artwork.
constexpr float kDark = kArtworkGreyBelow;

}  // namespace

std::shared_ptr<LaserRasterOperation> LaserRasterOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<LaserRasterOperation>(new LaserRasterOperation(id, std::move(name)));
}

std::string LaserRasterOperation::fmt() const {
    const RasterSettings s = raster_settings();
    return fmt::format(
        "LaserRasterOperation {{ id: {}, name: {}, settings: RasterSettings {{ image: {}, dpmm: "
        "{}, min_power: {}, max_power: {}, bidirectional: {} }} }}",
        id().to_string(), debug_quoted(name()), picture_debug_text(s.image), s.dpmm, s.min_power,
        s.max_power, s.bidirectional);
}

SharedNode LaserRasterOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

std::vector<property::PropertyDescriptor> LaserRasterOperation::property_descriptors() const {
    const auto own = LaserRasterSettings::own_descriptors();
    return {property::PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                                         "Cutting feed rate (mm/min)"),
            own[0], own[1], own[2]};
}

std::vector<property::PropertyDescriptor> LaserRasterOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = start_depth_descriptors();
    // own_descriptors is read by position: 0 to 2 go to the main list and 3 comes here, so its
    // order must stay in step with both.
    out.push_back(LaserRasterSettings::own_descriptors()[3]);
    return out;
}

CamResult<std::vector<Row>> raster_rows(const EngravingImage& image, double p, int32_t min_power,
                                        int32_t max_power) {
    std::vector<Row> rows;
    // For an empty picture, width - 1 below would wrap.
    if (image.width == 0) {
        return rows;
    }
    const double low = min_power;
    const double high = max_power;
    // From the bottom edge up: the picture's top row burns at the top.
    for (uint64_t level = 0; level < image.height; ++level) {
        const uint64_t r = row_at_level(level, image.height);
        uint64_t first = 0;
        while (first < image.width && !(image.value(first, r) < kDark)) {
            ++first;
        }
        if (first == image.width) {
            continue;
        }
        // Trims the light margin on the right. The search needs no lower bound, because the pixel
        // at first is dark and stops it.
        uint64_t last = image.width - 1;
        while (!(image.value(last, r) < kDark)) {
            --last;
        }
        std::vector<double> sweeps{pixel_count(first) * p};
        std::vector<uint32_t> powers;
        // Light pixels between first and last get a power too, so the row has no gaps. sweeps
        // starts with the left edge and gains one right edge per pixel, which keeps it one longer
        // than powers.
        for (uint64_t k = first; k <= last; ++k) {
            sweeps.push_back(pixel_count(k + 1) * p);
            const double g = std::clamp(static_cast<double>(image.value(k, r)), 0.0, 1.0);
            // Rounds to the nearest power: from 100 to 1000, a grey of 0.25 gives 100 + 900 * 0.75
            // = 775. This level is a power and hides the row's level until the loop ends.
            const double level = std::floor(low + (high - low) * (1.0 - g) + 0.5);
            // The bound of 0 also covers a negative min_power: with -100 to 100, grey 1 gives -100
            // and is stored as 0, so the unsigned cast stays in range.
            const int64_t s =
                std::clamp<int64_t>(lib_base::saturating_cast<int64_t>(level), 0, max_power);
            powers.push_back(static_cast<uint32_t>(s));
        }
        auto row = Row::create(pixel_count(level) * p, std::move(sweeps), std::move(powers));
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> LaserRasterOperation::generate() const {
    const RasterSettings s = raster_settings();
    if (!s.image) {
        return std::unexpected(CamError::invalid_state("Image must be set for raster operation"));
    }
    const auto scan = picture_scan(s.dpmm, s.bidirectional);
    if (!scan) {
        return std::unexpected(scan.error());
    }
    // A negative maximum leaves no range to clamp the powers into.
    if (auto max = picture_power("maxPower", s.max_power); !max) {
        return std::unexpected(std::move(max.error()));
    }
    const double p = 1.0 / s.dpmm;
    auto rows = raster_rows(*s.image, p, s.min_power, s.max_power);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    auto line = join_rows(*rows, *scan);
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    // An empty optional means there is nothing to burn, which is a valid result and not an error.
    if (!*line) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    auto group = toolpath::plan::CuttingGroup::create({toolpath::plan::CuttingPath(**line)});
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    return std::vector<toolpath::plan::CuttingGroup>{std::move(*group)};
}

}  // namespace rid_uri::operation
