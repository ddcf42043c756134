#pragma once
// Shared pieces of the flatteners and fitters: their error values.

#include <cstdint>
#include <string>
#include <utility>

#include "lib_polygon/polygon.hpp"
#include "numeric.hpp"

namespace lib_polygon::detail {

inline PolygonError invalid_argument(std::string message) {
    return PolygonError::invalid_argument(std::move(message));
}

// "an arc tessellation of N segments exceeds the limit of 16777216"
PolygonError arc_tessellation_limit_error(std::int64_t segments);

}  // namespace lib_polygon::detail
