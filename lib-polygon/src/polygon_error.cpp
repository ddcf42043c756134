/*
 * Builds the errors that polygon operations return and turns them into text. Two kinds carry a
 * ready message; an overshoot carries only its numbers, and its sentence is put together when the
 * text is asked for.
 */
#include "lib_polygon/polygon_error.hpp"

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace lib_polygon {

PolygonError PolygonError::invalid_argument(std::string message) {
    PolygonError e;
    e.kind = Kind::InvalidArgument;
    e.message = std::move(message);
    return e;
}

PolygonError PolygonError::degenerate(std::string message) {
    PolygonError e;
    e.kind = Kind::Degenerate;
    e.message = std::move(message);
    return e;
}

// Leaves `message` unset, so code that reports this kind must go through to_string().
PolygonError PolygonError::offset_overshoot(double measured, double offset, Vec2 vertex) {
    PolygonError e;
    e.kind = Kind::OffsetOvershoot;
    e.measured = measured;
    e.offset = offset;
    e.vertex = vertex;
    return e;
}

std::string PolygonError::to_string() const {
    switch (kind) {
        case Kind::InvalidArgument:
            return "invalid argument: " + message;
        case Kind::Degenerate:
            return "degenerate input: " + message;
        case Kind::OffsetOvershoot:
            // The last figure is the shortfall: offset 5 and measured 4.98 print a gouge of
            // 0.020000.
            return fmt::format(
                "offset result vertex ({}, {}) is {:.6f} from the input boundary but the offset "
                "distance is {:.6f}: the offset gouged {:.6f} inside the true offset",
                lib_base::format_short(vertex.x), lib_base::format_short(vertex.y), measured,
                offset, offset - measured);
    }
    return message;
}

}  // namespace lib_polygon
