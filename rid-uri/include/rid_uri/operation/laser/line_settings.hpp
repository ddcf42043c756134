#pragma once
// The laser line settings that fill, engrave and contour share (power, Z
// step, passes, overscan, speed), each behind its own lock, and the values
// those kinds burn with: their own setting, else the tool preset's (own,
// else the nearest group's), else the laser default.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/laser_speed.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/property/property_change.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation {

// The power a laser burns with when nothing sets one.
inline constexpr int32_t kDefaultLaserPower = 255;

struct LineSettings {
    std::optional<int32_t> power;  // S value, 0 to 1000 by convention
    std::optional<double> z_step;  // mm
    std::optional<int32_t> num_passes;
    double overscan_distance = 0.0;  // mm
    LaserSpeed speed = LaserSpeed::AsSet;
};

class LaserLine {
  public:
    LineSettings settings() const;
    void copy_from(const LaserLine& source);

    // power, numPasses, zStep, overscanDistance, laserSpeed.
    static bool handles(std::string_view key);
    property::OptionalValue get(std::string_view key) const;
    // power is a required integer, numPasses an optional one, zStep an
    // optional number, overscanDistance a required one; laserSpeed a name.
    [[nodiscard]] CamResult<void> set(std::string_view key, const property::OptionalValue& value,
                                      const property::PropertyChangeSupport& events);

  private:
    mutable std::mutex mutex_;
    LineSettings settings_;
};

// The own power, else the preset's, else 255.
int32_t effective_laser_power(const OperationCore& core, const LaserLine& line);
// The own Z step, else the preset's, else 0.
double effective_laser_z_step(const OperationCore& core, const LaserLine& line);
// The own passes, else the preset's, else 1 (laser fill).
int32_t effective_laser_num_passes(const OperationCore& core, const LaserLine& line);
// The own passes, else the preset's (which may be unset); none without a
// preset (laser engrave).
std::optional<int32_t> effective_engrave_num_passes(const OperationCore& core,
                                                    const LaserLine& line);

}  // namespace rid_uri::operation
