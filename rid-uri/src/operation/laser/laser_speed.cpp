/*
 * Converts laser speeds to and from their names through one table, whose positions must match the
 * enum's values.
 */
#include "rid_uri/operation/laser/laser_speed.hpp"

#include <array>

namespace rid_uri::operation {
namespace {

// Indexed by the enum's value.
constexpr std::array<std::string_view, 2> kNames{"AS_SET", "FASTEST"};

}  // namespace

std::span<const std::string_view> laser_speed_names() {
    return kNames;
}

std::string_view to_string(LaserSpeed speed) {
    const auto index = static_cast<size_t>(speed);
    // A value outside the table reads as AS_SET.
    return index < kNames.size() ? kNames[index] : kNames[0];
}

// The match is exact, including case; an unknown name gives none.
std::optional<LaserSpeed> parse_laser_speed(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<LaserSpeed>(i);
        }
    }
    return std::nullopt;
}

}  // namespace rid_uri::operation
