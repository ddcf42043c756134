#pragma once
// The coordinate format (FS), the units (MO, G70, G71) and the reading of the
// X, Y, I and J words of a statement into millimetres.

#include <expected>
#include <optional>
#include <string_view>

#include "lib_gerber/gerber_error.hpp"

namespace lib_gerber {

struct CoordinateFormat {
    unsigned integer_digits = 6;
    unsigned decimal_digits = 6;
    // Millimetres per file unit.
    double unit_scale = 1.0;
    // FS letter L (true) or T (false); a missing letter counts as L.
    bool leading_zeros_omitted = true;
    // FS letter I (or G91): X and Y are distances from the current point.
    bool incremental = false;
};

inline constexpr double kInch = 25.4;

// Reads an FS statement's content. The letters L/T and A/I may be missing and
// N and G fields may stand before X, as older files write them; anything the
// pattern does not match leaves the format as it is.
[[nodiscard]] std::expected<void, GerberError> read_format_spec(std::string_view content,
                                                                CoordinateFormat& format);

// MO: inches when the content contains "IN", millimetres otherwise.
void read_unit_mode(std::string_view content, CoordinateFormat& format);

// The value of the first `letter` word (X, Y, I or J) of the statement in
// millimetres; nothing when there is none.
[[nodiscard]] std::expected<std::optional<double>, GerberError> parse_coordinate(
    std::string_view statement, char letter, const CoordinateFormat& format);

}  // namespace lib_gerber
