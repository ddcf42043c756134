#pragma once
// A duration as the client's messages write it.

#include <chrono>
#include <string>

namespace velloran_client {

// "30s", "1.5s", "250ms", "1.25ms", "5µs", "7ns": the largest unit in which
// the value is at least 1, without trailing zeros.
std::string compact_duration(std::chrono::nanoseconds duration);

}  // namespace velloran_client
