/*
 * Hands decimal formatting to lib_base, whose rounding therefore decides the text.
 */
#include "rid_uri/units.hpp"

#include "lib_base/number_text.hpp"

namespace rid_uri {

std::string format_decimal(double value, int decimals) {
    return lib_base::format_fixed_half_up(value, decimals);
}

}  // namespace rid_uri
