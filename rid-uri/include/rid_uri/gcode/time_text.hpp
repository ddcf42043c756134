#pragma once
// The time stamp that program headers and setup sheets carry.

#include <string>

namespace rid_uri::gcode {

// The current local time in the system's time zone, "%Y-%m-%d %H:%M".
std::string current_local_time_text();

}  // namespace rid_uri::gcode
