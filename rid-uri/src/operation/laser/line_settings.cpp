/*
 * Holds a laser line's settings behind one mutex and works out the values that may be left unset.
 * get takes a copy of all the settings and reads the asked field from it, while set hands the
 * mutex and the field to a helper that suits the key. The effective functions take the line's own
 * value first, then the preset's, then a fixed default. The engrave variant stops before the
 * default and returns an empty result instead.
 */
#include "rid_uri/operation/laser/line_settings.hpp"

#include <array>
#include <utility>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

// The preset's fields: the operation's own preset, else the nearest
// group's; none without either.
std::optional<tool::PresetFields> preset_fields(const OperationCore& core) {
    const tool::SharedToolPreset preset = core.effective_tool_preset();
    if (!preset) {
        return std::nullopt;
    }
    return preset->fields();
}

}  // namespace

// Returns a copy made under the lock, so the fields read from one call belong together. Two calls
// may straddle a change.
LineSettings LaserLine::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void LaserLine::copy_from(const LaserLine& source) {
    // Without this exit a self-copy would lock the same mutex twice.
    if (&source == this) {
        return;
    }
    // Both mutexes are taken in one step with deadlock avoidance, so two lines copying from each
    // other on two threads cannot block one another.
    std::scoped_lock lock(source.mutex_, mutex_);
    settings_ = source.settings_;
}

// These five keys are the ones get and set branch on, so a new key has to be added in all three
// places.
bool LaserLine::handles(std::string_view key) {
    return key == "power" || key == "numPasses" || key == "zStep" || key == "overscanDistance" ||
           key == "laserSpeed";
}

property::OptionalValue LaserLine::get(std::string_view key) const {
    const LineSettings s = settings();
    if (key == "power") {
        return settings::integer(s.power);
    }
    if (key == "numPasses") {
        return settings::integer(s.num_passes);
    }
    if (key == "zStep") {
        return settings::number(s.z_step);
    }
    if (key == "overscanDistance") {
        return property::PropertyValue::of_double(s.overscan_distance);
    }
    if (key == "laserSpeed") {
        return settings::name_of(static_cast<uint8_t>(s.speed), laser_speed_names());
    }
    return std::nullopt;
}

CamResult<void> LaserLine::set(std::string_view key, const property::OptionalValue& value,
                               const property::PropertyChangeSupport& events) {
    if (key == "power") {
        return settings::store_required_integer(mutex_, settings_.power, key, value, events);
    }
    if (key == "numPasses") {
        return settings::store_optional_integer(mutex_, settings_.num_passes, key, value, events);
    }
    if (key == "zStep") {
        return settings::store_optional_number(mutex_, settings_.z_step, key, value, events);
    }
    if (key == "overscanDistance") {
        return settings::store_required_number(mutex_, settings_.overscan_distance, key, value,
                                               events);
    }
    if (key == "laserSpeed") {
        auto index = property::parse_enum_choice(key, value, laser_speed_names());
        if (!index) {
            // A name that does not parse leaves here, before the exchange, so the old speed stays
            // and no event is fired.
            return std::unexpected(index.error());
        }
        // The position in the name list is cast straight to the enum, so the order of
        // laser_speed_names() must follow the enumerators' values.
        const auto speed = static_cast<LaserSpeed>(*index);
        const LaserSpeed old = property::exchange_locked(mutex_, settings_.speed, speed);
        settings::fire_code_change(events, "laserSpeed", static_cast<uint8_t>(old),
                                   static_cast<uint8_t>(speed));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

int32_t effective_laser_power(const OperationCore& core, const LaserLine& line) {
    const std::optional<int32_t> own = line.settings().power;
    const auto preset = preset_fields(core);
    // Presence decides, not the value: an own power of 0 wins over a preset's 70. With no own
    // power the result is 70, and without a preset power it is kDefaultLaserPower.
    if (own) {
        return *own;
    }
    if (preset && preset->power) {
        return *preset->power;
    }
    return kDefaultLaserPower;
}

double effective_laser_z_step(const OperationCore& core, const LaserLine& line) {
    const std::optional<double> own = line.settings().z_step;
    const auto preset = preset_fields(core);
    if (own) {
        return *own;
    }
    if (preset && preset->z_step) {
        return *preset->z_step;
    }
    return 0.0;
}

int32_t effective_laser_num_passes(const OperationCore& core, const LaserLine& line) {
    const std::optional<int32_t> own = line.settings().num_passes;
    const auto preset = preset_fields(core);
    if (own) {
        return *own;
    }
    if (preset && preset->num_passes) {
        return *preset->num_passes;
    }
    return 1;
}

// Unlike effective_laser_num_passes, an empty result tells the caller that neither the line nor a
// preset gives a count. The preset is looked up only when the line has no count of its own.
std::optional<int32_t> effective_engrave_num_passes(const OperationCore& core,
                                                    const LaserLine& line) {
    if (const std::optional<int32_t> own = line.settings().num_passes) {
        return own;
    }
    const auto preset = preset_fields(core);
    return preset ? preset->num_passes : std::nullopt;
}

}  // namespace rid_uri::operation
