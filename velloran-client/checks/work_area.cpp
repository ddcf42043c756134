#include "velloran_client/checks/work_area.hpp"

#include <array>

#include <fmt/format.h>

#include "velloran_wire/machine.hpp"

namespace velloran_client::checks {

namespace {

struct AxisTravel {
    char axis;
    velloran_wire::Range range;  // mm
};

// The travel a machine body declares for its work area's axes.
constexpr std::array<AxisTravel, 3> kTravel = {{{'X', velloran_wire::kTravelXY},
                                                {'Y', velloran_wire::kTravelXY},
                                                {'Z', velloran_wire::kTravelZ}}};

}  // namespace

std::expected<void, std::string> validate_work_area(double x, double y, double z) {
    const std::array<double, 3> values = {x, y, z};
    for (size_t i = 0; i < kTravel.size(); ++i) {
        const AxisTravel& t = kTravel[i];
        // Written so that NaN fails.
        if (!(values[i] >= t.range.min && values[i] <= t.range.max)) {
            // Whole millimetres: fmt writes 10.0 as "10".
            return std::unexpected(fmt::format("{} Travel (mm) must be between {} and {}", t.axis,
                                               t.range.min, t.range.max));
        }
    }
    return {};
}

}  // namespace velloran_client::checks
