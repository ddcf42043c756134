/*
 * Words positions and repeat counts for use inside issue messages.
 */
#include "rid_uri/check/project/place_text.hpp"

#include <fmt/format.h>

#include "rid_uri/check/validation_issue.hpp"

namespace rid_uri::check {

std::string position_text(const Point3D& position) {
    return fmt::format("X{} Y{} Z{}", format_fixed(position.x, 2), format_fixed(position.y, 2),
                       format_fixed(position.z, 2));
}

// The count includes the place already named: 3 gives ", and in 2 more places".
std::string more_places_text(std::size_t count) {
    if (count < 2) {
        return {};
    }
    return fmt::format(", and in {} more places", count - 1);
}

}  // namespace rid_uri::check
