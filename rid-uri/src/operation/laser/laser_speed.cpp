#include "rid_uri/operation/laser/laser_speed.hpp"

#include <array>
#include <utility>

namespace rid_uri::operation {
namespace {

constexpr std::array<std::pair<LaserSpeed, std::string_view>, 2> kNames{{
    {LaserSpeed::AsSet, "AS_SET"},
    {LaserSpeed::Fastest, "FASTEST"},
}};

}  // namespace

std::string_view to_string(LaserSpeed speed) {
    for (const auto& [value, name] : kNames) {
        if (value == speed) {
            return name;
        }
    }
    return "AS_SET";
}

std::optional<LaserSpeed> parse_laser_speed(std::string_view name) {
    for (const auto& [value, text] : kNames) {
        if (text == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace rid_uri::operation
