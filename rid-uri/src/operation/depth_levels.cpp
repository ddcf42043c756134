/*
 * Splits a cut from start down to end into Z levels, listed from the top and finishing exactly at
 * end. Depths are signed with the stock surface at zero, so end has to be negative. The finish
 * variant calls the plain one twice and joins the results.
 */
#include "rid_uri/operation/depth_levels.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace rid_uri::operation {

CamResult<std::vector<double>> depth_levels(double start, double end, double depth_per_pass) {
    if (end >= 0.0) {
        return std::unexpected(
            CamError::invalid_argument("End depth must be negative (below stock surface)"));
    }
    if (depth_per_pass <= 0.0) {
        return std::unexpected(CamError::invalid_argument("Depth per pass must be positive"));
    }
    if (end >= start) {
        return std::unexpected(CamError::invalid_argument("End depth must be below start depth"));
    }
    // Rounded up so that no step is deeper than depth_per_pass: 0 to -5 at 2 gives 2.5, so 3
    // levels at -2, -4 and -5.
    const double n = std::ceil((start - end) / depth_per_pass);
    if (!std::isfinite(n) || n <= 1.0) {
        return std::vector<double>{end};
    }
    if (n > static_cast<double>(kMaxDepthLevels)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Cutting from {} mm to {} mm at a depth of cut of {} mm would need {} levels, more "
            "than the limit of {}; raise the depth of cut",
            lib_base::format_plain(start), lib_base::format_plain(end),
            lib_base::format_plain(depth_per_pass), lib_base::format_plain(n), kMaxDepthLevels)));
    }
    const auto count = static_cast<std::size_t>(n);
    std::vector<double> levels;
    levels.reserve(count);
    for (std::size_t i = 1; i < count; ++i) {
        const double z = start - static_cast<double>(i) * depth_per_pass;
        // Drops a level that rounding has put at or below end, since end itself is added after the
        // loop.
        if (z > end) {
            levels.push_back(z);
        }
    }
    levels.push_back(end);
    return levels;
}

CamResult<std::vector<double>> depth_levels_with_finish(double start, double end,
                                                        double depth_per_pass, double finish) {
    // The negated test also sends a NaN finish here. An allowance as thick as the whole cut leaves
    // nothing to rough.
    if (!(finish > 0.0) || finish >= start - end) {
        return depth_levels(start, end, depth_per_pass);
    }
    // With 0 to -5 at 2 and a finish of 0.5, top is -4.5: roughing gives -2, -4, -4.5 and
    // finishing adds -5.
    const double top = end + finish;
    auto rough = depth_levels(start, top, depth_per_pass);
    if (!rough) {
        return rough;
    }
    auto fine = depth_levels(top, end, depth_per_pass);
    if (!fine) {
        return fine;
    }
    rough->insert(rough->end(), fine->begin(), fine->end());
    return rough;
}

}  // namespace rid_uri::operation
