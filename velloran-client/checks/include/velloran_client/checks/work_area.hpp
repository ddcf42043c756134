#pragma once
// The one check of a machine's work area, applied by the server to a machine
// record written through its library interface and by the window to its
// machine form, so that both refuse the same values with the same message.
// Its own small target, which both link.

#include <expected>
#include <string>

namespace velloran_client::checks {

// Travel along X and Y from 10 to 5000 mm, along Z from 0 to 2000 mm, both
// bounds inclusive (NaN and infinities fail). The axes are tested X, Y, Z;
// the first one outside gives "<axis> Travel (mm) must be between <min> and
// <max>".
[[nodiscard]] std::expected<void, std::string> validate_work_area(double x, double y, double z);

}  // namespace velloran_client::checks
