/*
 * Lists the depths strictly between a top and a bottom, stepping down by a fixed spacing, and
 * refuses up front a list that would grow too long.
 */
#include "rid_uri/operation/surface/surface_levels.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "rid_uri/operation/depth_levels.hpp"

namespace rid_uri::operation {

CamResult<std::vector<double>> surface_levels_above(double top, double bottom, double spacing,
                                                    std::string_view what,
                                                    std::string_view setting) {
    constexpr double kClearance = 1e-6;
    // Keeps a level that lands on the bottom out of the list: top 0, bottom -3 and spacing 1 give
    // -1 and -2 only.
    const double floor = bottom + kClearance;
    // Counted before stepping: a spacing far below the height would step for
    // hours, and one below the precision of the top would never move.
    const double count = std::floor((top - floor) / spacing);
    // The negated test also catches a NaN spacing, and a NaN height shows up as a NaN count.
    if (!(spacing > 0.0) || std::isnan(count)) {
        return std::vector<double>{};
    }
    if (count > static_cast<double>(kMaxDepthLevels)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "{} from {} mm down to {} mm every {} mm would need {} levels, more than the limit of "
            "{}; raise {}",
            what, lib_base::format_plain(top), lib_base::format_plain(bottom),
            lib_base::format_plain(spacing), lib_base::format_plain(count), kMaxDepthLevels,
            setting)));
    }
    std::vector<double> levels;
    // A top below the floor makes the count negative, which must not reach the cast.
    if (count > 0.0) {
        levels.reserve(static_cast<size_t>(count) + 1);
    }
    for (double z = top - spacing; z > floor; z -= spacing) {
        levels.push_back(z);
    }
    return levels;
}

}  // namespace rid_uri::operation
