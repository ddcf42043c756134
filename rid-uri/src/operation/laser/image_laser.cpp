/*
 * Holds what the picture-engraving laser kinds share: swapping the picture and announcing it,
 * checking the settings, and working out the scan geometry. The picture sits behind a shared
 * pointer to const data, so a reader takes its own pointer first and a later swap cannot free the
 * pixels under it. set_picture installs a new picture and then fires the "image" event.
 * picture_scan gathers feed, project motion and resolution, and leaves the arithmetic to
 * image_scan_parameters, which touches no object state.
 */
#include "rid_uri/operation/laser/image_laser.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/operation/operation_geometry.hpp"

namespace rid_uri::operation {
namespace {

// An empty side never matches, not even another empty one, so setting no picture over no picture
// still fires an event. Equal pixel counts are settled first, which keeps the loop inside both
// buffers.
bool same_picture(const SharedEngravingImage& a, const SharedEngravingImage& b) {
    if (!a || !b) {
        return false;
    }
    if (a->width != b->width || a->height != b->height || a->pixels.size() != b->pixels.size() ||
        a->image_data != b->image_data) {
        return false;
    }
    // Compared as floats: a NaN pixel never equals.
    for (size_t i = 0; i < a->pixels.size(); ++i) {
        if (!(a->pixels[i] == b->pixels[i])) {
            return false;
        }
    }
    return true;
}

std::optional<property::SharedValue> event_value(const SharedEngravingImage& image) {
    if (!image) {
        return std::nullopt;
    }
    return property::SharedValue::share(image);
}

}  // namespace

CamResult<std::optional<lib_polygon::PolygonSet>> LaserImageKind::footprint() const {
    const SharedEngravingImage picture = shared_image();
    if (!picture) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return image_footprint(EngravingImageGrid(*picture), own_dpmm());
}

std::optional<lib_polygon::PolygonSet> LaserImageKind::image_footprint(const ImageGrid& grid,
                                                                       double dpmm) const {
    return image_dark_bounds(grid, dpmm, tool_radius());
}

CamResult<std::unique_ptr<lib_voxel::Volume>> LaserImageKind::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return operation_cut_volume(*this, grid);
}

std::optional<EngravingImage> LaserImageKind::image() const {
    const SharedEngravingImage picture = shared_image();
    if (!picture) {
        return std::nullopt;
    }
    return *picture;
}

void LaserImageKind::set_image(std::optional<EngravingImage> image) {
    set_picture(image ? std::make_shared<const EngravingImage>(std::move(*image)) : nullptr);
}

void LaserImageKind::set_picture(SharedEngravingImage picture) {
    // The swap comes before the comparison and the event, so a listener that reads the picture
    // back gets the new one. An equal picture is still installed, only without an event.
    const SharedEngravingImage previous = swap_image(picture);
    if (same_picture(previous, picture)) {
        return;
    }
    core_.events().fire({"image", event_value(previous), event_value(picture)});
}

std::vector<check::ValidationIssue> LaserImageKind::issues() const {
    std::vector<check::ValidationIssue> out;
    if (!check_laser_tool(*this, out)) {
        return out;
    }
    const SharedEngravingImage picture = shared_image();
    if (!picture) {
        out.push_back(check::ValidationIssue::create(check::Severity::Critical, display_name(),
                                                     "Image must be set"));
    } else if (const uint64_t clear = picture->transparent_dark_pixels; clear > 0) {
        // A picture viewers show on a clear background (line art, a logo)
        // would burn that background where its colour is dark.
        const double share =
            picture->pixels.empty()
                ? 0.0
                : 100.0 * static_cast<double>(clear) / static_cast<double>(picture->pixels.size());
        // With 50 such pixels out of 2000 the share is 100 * 50 / 2000 = 2.5%, and an empty pixel
        // list gives 0 instead of a division by zero.
        out.push_back(
            check::ValidationIssue::create(
                check::Severity::Warning, display_name(),
                fmt::format("{}'s picture has {} fully transparent pixel{} ({:.1f}% of it) whose "
                            "colour is dark: transparency is not read, so they burn as that "
                            "colour where a viewer shows the background",
                            display_name(), clear, clear == 1 ? "" : "s", share))
                .with_suggestion(
                    "Flatten the picture onto white in an image editor and attach it again"));
    }
    if (own_dpmm() <= 0.0) {
        out.push_back(check::ValidationIssue::create(check::Severity::Critical, display_name(),
                                                     "Dots per mm must be greater than 0"));
    }
    own_checks(out);
    check_laser_feed(*this, out);
    return out;
}

CamResult<ScanParams> LaserImageKind::picture_scan(double dpmm, bool bidirectional) const {
    const auto link = project();
    const LaserMotion motion = link ? link->laser_motion() : LaserMotion{};
    const std::optional<double> feed = core_.effective_h_feed_rate();
    if (!feed) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    // Checked before the reciprocal below, since a zero resolution would make the pixel pitch
    // infinite. A feed of 1200 per minute becomes 20 per second, and 10 dots per mm become a pitch
    // of 0.1 mm.
    const auto checked = generation_dpmm(dpmm);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    return image_scan_parameters(*feed / 60.0, motion.x_acceleration, motion.y_acceleration,
                                 1.0 / *checked, machine_scan_offset(link.get()), bidirectional);
}

std::string picture_debug_text(const SharedEngravingImage& image) {
    return image ? fmt::format("Some(EngravingImage {{ width: {}, height: {} }})", image->width,
                               image->height)
                 : "None";
}

ScanParams image_scan_parameters(double v, double ax, double ay, double p, double scan_offset,
                                 bool bidirectional) {
    ScanParams params;
    params.direction = {1.0, 0.0};
    const double k = scan_acceleration(1.0, 0.0, ax, ay);
    const double run_up = v * v / (2.0 * k);
    // Without a usable acceleration (zero, negative or NaN) run_up means nothing, so a fixed 2.0
    // replaces it. The next line keeps the overscan from falling below 0.5 or below one pitch p.
    const double base = k > 0.0 ? run_up : 2.0;
    params.overscan = std::max(base, std::max(p, 0.5));
    // A NaN ay leaves ax alone to decide; a NaN ax fails the test below, and the turn fields keep
    // their defaults.
    const double a_min = std::isnan(ay) ? ax : std::min(ax, ay);
    if (a_min > 0.0 && v > 0.0 && k > 0.0) {
        // With v = 100, k = 1000 and a_min = 1000, run_up is 5 and so is the overscan (for a small
        // p); the turn radius becomes 10, the wide extension max(5 - 5, 0.5) = 0.5, the tight
        // radius 0.9 and the tight extension 0.91 * 5 + 0.5 = 5.05.
        params.accel_aware = true;
        params.turn_radius = v * v / a_min;
        params.wide_turn_extension = std::max(params.overscan - run_up, 0.5);
        params.tight_turn_radius = 0.09 * v * v / a_min;
        params.tight_turn_extension = 0.91 * run_up + params.wide_turn_extension;
    }
    params.depth = 0.0;
    params.scan_offset = scan_offset;
    params.bidirectional = bidirectional;
    return params;
}

CamResult<double> generation_dpmm(double dpmm) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(dpmm > 0.0)) {
        return std::unexpected(CamError::invalid_argument("Dots per mm must be greater than 0"));
    }
    return dpmm;
}

CamResult<uint32_t> picture_power(std::string_view key, int32_t power) {
    // Tested before the cast, which would wrap -1 to 4294967295. Zero is allowed.
    if (power < 0) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("{} must not be negative, got {}", key, power)));
    }
    return static_cast<uint32_t>(power);
}

}  // namespace rid_uri::operation
