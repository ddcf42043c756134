#pragma once
// How a laser kind trades feed against power when the machine cannot run the
// feed set.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rid_uri::operation {

// AsSet runs the feed and power set (a feed out of reach is lowered, the power
// stays); Fastest raises power and feed together up to the top cutting feed.
enum class LaserSpeed : uint8_t { AsSet = 0, Fastest = 1 };

// "AS_SET", "FASTEST", indexed by the value.
std::span<const std::string_view> laser_speed_names();
std::string_view to_string(LaserSpeed speed);
// Exact names only, upper case included.
std::optional<LaserSpeed> parse_laser_speed(std::string_view name);

}  // namespace rid_uri::operation
