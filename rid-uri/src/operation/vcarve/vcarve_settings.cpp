#include "rid_uri/operation/vcarve/vcarve_settings.hpp"

#include <array>
#include <utility>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

constexpr std::array<std::string_view, 4> kModeNames{"STRICT", "NORMAL", "SMOOTH", "CUSTOM"};

// The optional number keys and their fields.
struct NumberKey {
    std::string_view key;
    std::optional<double> VCarveKeys::*field;
};
constexpr std::array<NumberKey, 4> kNumberKeys{{
    {"floorStepover", &VCarveKeys::floor_stepover},
    {"zTolerance", &VCarveKeys::z_tolerance},
    {"maxZRaise", &VCarveKeys::max_z_raise},
    {"significanceThreshold", &VCarveKeys::significance_threshold},
}};

const NumberKey* number_key(std::string_view key) {
    for (const NumberKey& k : kNumberKeys) {
        if (k.key == key) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const std::string_view> tolerance_mode_names() {
    return kModeNames;
}

VCarveKeys VCarveSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<ToleranceMode> VCarveSettings::tolerance_mode() const {
    std::lock_guard lock(mutex_);
    return state_.tolerance_mode;
}

void VCarveSettings::copy_from(const VCarveSettings& source) {
    if (&source == this) {
        return;
    }
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

std::optional<LayerShape> VCarveSettings::layer_shape() const {
    std::lock_guard lock(mutex_);
    return layer_shape_;
}

void VCarveSettings::set_layer_shape(std::optional<LayerShape> shape) {
    std::optional<LayerShape> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(layer_shape_, std::move(shape));
    }
    // The shape held before is released outside the lock.
}

bool VCarveSettings::rough_floor() const {
    std::lock_guard lock(mutex_);
    return rough_floor_;
}

void VCarveSettings::set_rough_floor(bool rough) {
    std::lock_guard lock(mutex_);
    rough_floor_ = rough;
}

std::vector<std::string_view> VCarveSettings::keys() const {
    return {"flatBottom", "floorStepover", "toleranceMode",
            "zTolerance", "maxZRaise",     "significanceThreshold"};
}

std::vector<std::string_view> VCarveSettings::nullable_keys() const {
    return {"floorStepover", "zTolerance", "maxZRaise", "significanceThreshold"};
}

property::OptionalValue VCarveSettings::get(std::string_view key) const {
    const VCarveKeys s = state();
    if (key == "flatBottom") {
        return property::PropertyValue::of_bool(s.flat_bottom);
    }
    if (key == "toleranceMode") {
        if (!s.tolerance_mode) {
            return std::nullopt;
        }
        return settings::name_of(static_cast<uint8_t>(*s.tolerance_mode), kModeNames);
    }
    if (const NumberKey* k = number_key(key)) {
        return settings::number(s.*(k->field));
    }
    return std::nullopt;
}

CamResult<void> VCarveSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "flatBottom") {
        return settings::store_required_boolean(mutex_, state_.flat_bottom, key, value, events_);
    }
    if (key == "toleranceMode") {
        auto index = property::parse_enum_choice(key, value, kModeNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto mode = static_cast<ToleranceMode>(*index);
        std::optional<ToleranceMode> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(state_.tolerance_mode, mode);
        }
        settings::fire_code_change(
            events_, "toleranceMode",
            old ? std::optional<uint8_t>(static_cast<uint8_t>(*old)) : std::nullopt,
            static_cast<uint8_t>(mode));
        return {};
    }
    if (const NumberKey* k = number_key(key)) {
        return settings::store_optional_number(mutex_, state_.*(k->field), k->key, value, events_);
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> VCarveSettings::values(std::string_view key) const {
    if (key == "toleranceMode") {
        return settings::names_list(kModeNames);
    }
    return std::nullopt;
}

std::vector<property::PropertyDescriptor> VCarveSettings::own_descriptors() {
    using property::PropertyDescriptor;
    using property::PropertyValue;
    return {
        PropertyDescriptor("flatBottom", "bool", std::nullopt, PropertyValue::of_bool(false),
                           "Cut regions too wide for the V-bit flat at the bit's height or the end "
                           "depth, whichever is shallower, instead of carving them deeper in "
                           "layers"),
        PropertyDescriptor("floorStepover", "double", "frac", PropertyValue::of_double(0.05),
                           "Rows on a flat floor that stays as fraction of the V-bit's width over "
                           "the pass (0–1): smaller leaves lower ridges and cuts longer"),
        PropertyDescriptor("toleranceMode", "enum:ToleranceMode", std::nullopt, std::nullopt,
                           "Arc-fit tolerance mode for the medial axis approximation"),
        PropertyDescriptor("zTolerance", "double", "mm", std::nullopt,
                           "Maximum Z error from arc fit (mm)"),
        PropertyDescriptor("maxZRaise", "double", "mm", std::nullopt,
                           "Maximum tool lift allowed (mm)"),
        PropertyDescriptor("significanceThreshold", "double", "mm", std::nullopt,
                           "Smallest change in depth (mm) that counts as a feature of the carve; "
                           "smaller ones are smoothed over"),
    };
}

}  // namespace rid_uri::operation
