/*
 * Turns the X and Y words of a statement into a position in millimetres. A coordinate that is left
 * out keeps its previous value, so after X10Y5 the statement X20 means 20, 5.
 */
#include "lib_base/pattern.hpp"
#include "lib_excellon/excellon.hpp"

namespace lib_excellon {

using lib_base::Captures;
using lib_base::Pattern;

namespace {

const Pattern& coordinate_pattern() {
    static const Pattern pattern(R"(X([+-]?\d*\.?\d+)|Y([+-]?\d*\.?\d+))");
    return pattern;
}

}  // namespace

std::expected<bool, ExcellonError> read_coordinates(const NumberFormat& format,
                                                    lib_polygon::Vec2& position,
                                                    std::string_view text) {
    bool found = false;
    size_t from = 0;
    while (from <= text.size()) {
        const auto match = coordinate_pattern().search(text, from);
        if (!match) {
            break;
        }
        found = true;
        const bool is_x = match->group(1).has_value();
        // Exactly one group takes part in a match, so when X's is absent Y's holds the digits.
        auto value = parse_excellon_number(format, is_x ? *match->group(1) : *match->group(2));
        if (!value) {
            // Words before the failing one are already stored in the position.
            return std::unexpected(value.error());
        }
        (is_x ? position.x : position.y) = *value;
        // Matches are never empty, so the search always moves on.
        from = match->end();
    }
    return found;
}

}  // namespace lib_excellon
