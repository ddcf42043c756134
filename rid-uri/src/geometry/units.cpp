/*
 * Turns a double into decimal text by handing both arguments unchanged to lib_base.
 */
#include "rid_uri/geometry/units.hpp"

#include "lib_base/number_text.hpp"

namespace rid_uri::geometry {

std::string format_decimal(double value, int decimals) {
    return lib_base::format_fixed_half_up(value, decimals);
}

}  // namespace rid_uri::geometry
