#include "velloran_client/checks/work_area.hpp"

#include <array>

#include <fmt/format.h>

namespace velloran_client::checks {

namespace {

struct AxisTravel {
    char axis;
    int min;  // mm
    int max;  // mm
};

constexpr std::array<AxisTravel, 3> kTravel = {{{'X', 10, 5000}, {'Y', 10, 5000}, {'Z', 0, 2000}}};

}  // namespace

std::expected<void, std::string> validate_work_area(double x, double y, double z) {
    const std::array<double, 3> values = {x, y, z};
    for (size_t i = 0; i < kTravel.size(); ++i) {
        const AxisTravel& t = kTravel[i];
        // Written so that NaN fails.
        if (!(values[i] >= t.min && values[i] <= t.max)) {
            return std::unexpected(
                fmt::format("{} Travel (mm) must be between {} and {}", t.axis, t.min, t.max));
        }
    }
    return {};
}

}  // namespace velloran_client::checks
