/*
 * Stores the picture and burn settings of the raster, halftone and stippling engravers and offers
 * the settings by string key. Each class guards its settings_ with mutex_: get() takes one copy
 * through settings() and reads from that, while set() hands the mutex and a single field to a
 * helper together with events_. set_image and copy_from change the settings without firing, so
 * announcing those changes is up to the caller. The key strings in get, set and the descriptor
 * lists have to agree, and nothing here checks that at compile time.
 */
#include "rid_uri/operation/laser/image_settings.hpp"

#include <array>
#include <utility>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

using property::PropertyDescriptor;
using property::PropertyValue;

// The position in this table is the numeric value of DitherMethod: get() looks the name up by the
// enum's value, and set() casts a parsed index straight back. "ATKINSON" is index 2 and is stored
// as DitherMethod value 2, so reordering the names alone would silently change what a name
// selects.
constexpr std::array<std::string_view, 4> kDitherNames{"NONE", "FLOYD_STEINBERG", "ATKINSON",
                                                       "ORDERED"};

// Keys that all three kinds list as extra properties. The get() and set() methods below do not
// handle them and treat them as unknown.
std::vector<PropertyDescriptor> image_extra_descriptors() {
    static constexpr std::array<std::string_view, 3> kKeys{"endDepth", "vFeedRate", "rpm"};
    return property::extra_descriptors_for_keys(kKeys);
}

constexpr std::string_view kBidirectionalHelp =
    "Scan alternate rows in opposite directions (faster) instead of always left-to-right";

}  // namespace

std::span<const std::string_view> dither_method_names() {
    return kDitherNames;
}

// ---- raster ----

RasterSettings LaserRasterSettings::settings() const {
    // Copied under the lock, so the fields of one snapshot belong together. The copied image
    // pointer keeps its picture alive even if set_image replaces it a moment later.
    std::lock_guard lock(mutex_);
    return settings_;
}

SharedEngravingImage LaserRasterSettings::set_image(SharedEngravingImage image) {
    std::lock_guard lock(mutex_);
    // The old pointer leaves through the return value, so if it is the last owner, the pixels are
    // freed in the caller, after the lock is released.
    return std::exchange(settings_.image, std::move(image));
}

void LaserRasterSettings::copy_from(const LaserRasterSettings& source) {
    if (&source == this) {
        return;
    }
    // scoped_lock takes both mutexes without deadlock, even when two threads copy a to b and b to
    // a at the same time. It must not be given the same mutex twice, which is why copying from
    // oneself has already returned. The whole struct is copied, picture pointer included.
    std::scoped_lock lock(source.mutex_, mutex_);
    settings_ = source.settings_;
}

property::OptionalValue LaserRasterSettings::get(std::string_view key) const {
    const RasterSettings s = settings();
    if (key == "minPower") {
        return PropertyValue::of_int(s.min_power);
    }
    if (key == "maxPower") {
        return PropertyValue::of_int(s.max_power);
    }
    if (key == "dpmm") {
        return PropertyValue::of_double(s.dpmm);
    }
    if (key == "bidirectional") {
        return PropertyValue::of_bool(s.bidirectional);
    }
    // An unknown key is answered with an empty value here, while set() turns it into an error.
    return std::nullopt;
}

CamResult<void> LaserRasterSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "minPower") {
        // No lock is held at this point: the helper gets mutex_ along with the field it guards.
        return settings::store_required_integer(mutex_, settings_.min_power, key, value, events_);
    }
    if (key == "maxPower") {
        return settings::store_required_integer(mutex_, settings_.max_power, key, value, events_);
    }
    if (key == "dpmm") {
        return settings::store_required_number(mutex_, settings_.dpmm, key, value, events_);
    }
    if (key == "bidirectional") {
        return settings::store_required_boolean(mutex_, settings_.bidirectional, key, value,
                                                events_);
    }
    return std::unexpected(settings::unknown_key(key));
}

std::vector<PropertyDescriptor> LaserRasterSettings::extra_descriptors() const {
    return image_extra_descriptors();
}

std::vector<PropertyDescriptor> LaserRasterSettings::own_descriptors() {
    return {
        PropertyDescriptor("minPower", "int", std::nullopt, std::nullopt,
                           "Power at fully white pixels (0–1000)"),
        PropertyDescriptor("maxPower", "int", std::nullopt, std::nullopt,
                           "Power at fully black pixels (0–1000)"),
        PropertyDescriptor("dpmm", "double", std::nullopt, std::nullopt,
                           "Raster resolution in dots per millimeter"),
        PropertyDescriptor("bidirectional", "bool", std::nullopt, PropertyValue::of_bool(true),
                           kBidirectionalHelp),
    };
}

// ---- halftone ----

HalftoneSettings LaserHalftoneSettings::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

SharedEngravingImage LaserHalftoneSettings::set_image(SharedEngravingImage image) {
    std::lock_guard lock(mutex_);
    return std::exchange(settings_.image, std::move(image));
}

void LaserHalftoneSettings::copy_from(const LaserHalftoneSettings& source) {
    if (&source == this) {
        return;
    }
    std::scoped_lock lock(source.mutex_, mutex_);
    settings_ = source.settings_;
}

property::OptionalValue LaserHalftoneSettings::get(std::string_view key) const {
    const HalftoneSettings s = settings();
    if (key == "power") {
        return PropertyValue::of_int(s.power);
    }
    if (key == "dpmm") {
        return PropertyValue::of_double(s.dpmm);
    }
    if (key == "ditherMethod") {
        return settings::name_of(static_cast<uint8_t>(s.dither_method), kDitherNames);
    }
    if (key == "bidirectional") {
        return PropertyValue::of_bool(s.bidirectional);
    }
    return std::nullopt;
}

CamResult<void> LaserHalftoneSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "power") {
        return settings::store_required_integer(mutex_, settings_.power, key, value, events_);
    }
    if (key == "dpmm") {
        return settings::store_required_number(mutex_, settings_.dpmm, key, value, events_);
    }
    if (key == "bidirectional") {
        return settings::store_required_boolean(mutex_, settings_.bidirectional, key, value,
                                                events_);
    }
    if (key == "ditherMethod") {
        // Parsing comes first, so a name that is refused returns its error before the stored
        // method is touched.
        auto index = property::parse_enum_choice(key, value, kDitherNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto method = static_cast<DitherMethod>(*index);
        const DitherMethod old = property::exchange_locked(mutex_, settings_.dither_method, method);
        // Fired after the store, so a listener that reads the method back finds the new one. Going
        // from the second name to the third reports codes 1 and 2.
        settings::fire_code_change(events_, key, static_cast<uint8_t>(old),
                                   static_cast<uint8_t>(method));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> LaserHalftoneSettings::values(std::string_view key) const {
    if (key == "ditherMethod") {
        return settings::names_list(kDitherNames);
    }
    return std::nullopt;
}

std::vector<PropertyDescriptor> LaserHalftoneSettings::extra_descriptors() const {
    return image_extra_descriptors();
}

std::vector<PropertyDescriptor> LaserHalftoneSettings::own_descriptors() {
    return {
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt, "Laser power (0–1000)"),
        PropertyDescriptor("dpmm", "double", std::nullopt, std::nullopt,
                           "Image resolution in dots per millimeter"),
        PropertyDescriptor("ditherMethod", "enum:DitherMethod", std::nullopt,
                           PropertyValue::of_enum("FLOYD_STEINBERG"),
                           "Dithering algorithm used to binarize the image before engraving"),
        PropertyDescriptor("bidirectional", "bool", std::nullopt, PropertyValue::of_bool(true),
                           kBidirectionalHelp),
    };
}

// ---- stippling ----

LaserStipplingSettings::LaserStipplingSettings(const property::PropertyChangeSupport& events)
    : events_(events) {
    // Overrides whatever seed StipplingSettings starts with; the other fields keep their initial
    // values.
    settings_.seed = kNewStipplingSeed;
}

StipplingSettings LaserStipplingSettings::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

SharedEngravingImage LaserStipplingSettings::set_image(SharedEngravingImage image) {
    std::lock_guard lock(mutex_);
    return std::exchange(settings_.image, std::move(image));
}

// The seed has no string key: get(), set() and the descriptors leave it out, and its 64 bits would
// not fit the int32_t fields that set() works with.
void LaserStipplingSettings::set_seed(uint64_t seed) {
    uint64_t old = 0;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(settings_.seed, seed);
    }
    // The block holding the lock has ended by now. Firing inside it would leave a listener that
    // calls settings() waiting for a mutex its own thread holds. Setting the same seed again fires
    // nothing.
    if (old == seed) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "seed";
    event.old_value = property::SharedValue::make<uint64_t>(old);
    event.new_value = property::SharedValue::make<uint64_t>(seed);
    events_.fire(event);
}

void LaserStipplingSettings::copy_from(const LaserStipplingSettings& source) {
    if (&source == this) {
        return;
    }
    std::scoped_lock lock(source.mutex_, mutex_);
    // The seed travels along too, and no seed event is fired for it.
    settings_ = source.settings_;
}

property::OptionalValue LaserStipplingSettings::get(std::string_view key) const {
    const StipplingSettings s = settings();
    if (key == "power") {
        return PropertyValue::of_int(s.power);
    }
    if (key == "dpmm") {
        return PropertyValue::of_double(s.dpmm);
    }
    if (key == "relaxationIterations") {
        return PropertyValue::of_int(s.relaxation_iterations);
    }
    if (key == "minPulseMs") {
        return PropertyValue::of_int(s.min_pulse_ms);
    }
    if (key == "maxPulseMs") {
        return PropertyValue::of_int(s.max_pulse_ms);
    }
    return std::nullopt;
}

CamResult<void> LaserStipplingSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "dpmm") {
        return settings::store_required_number(mutex_, settings_.dpmm, key, value, events_);
    }
    // Only the field's address is picked here, which needs no lock; the value is left to the
    // helper, which receives mutex_ too. An unknown key returns before the dereference, so field
    // is never null there.
    int32_t* field = nullptr;
    if (key == "power") {
        field = &settings_.power;
    } else if (key == "relaxationIterations") {
        field = &settings_.relaxation_iterations;
    } else if (key == "minPulseMs") {
        field = &settings_.min_pulse_ms;
    } else if (key == "maxPulseMs") {
        field = &settings_.max_pulse_ms;
    } else {
        return std::unexpected(settings::unknown_key(key));
    }
    return settings::store_required_integer(mutex_, *field, key, value, events_);
}

std::vector<PropertyDescriptor> LaserStipplingSettings::extra_descriptors() const {
    return image_extra_descriptors();
}

std::vector<PropertyDescriptor> LaserStipplingSettings::own_descriptors() {
    // The figures 30, 5 and 40 are only reported to whoever reads the list; building it changes
    // nothing in settings_.
    return {
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt, "Laser power (0–1000)"),
        PropertyDescriptor("dpmm", "double", std::nullopt, std::nullopt,
                           "Stipple density in dots per millimeter"),
        PropertyDescriptor("relaxationIterations", "int", std::nullopt, PropertyValue::of_int(30),
                           "Lloyd relaxation iterations; more iterations even out the dot "
                           "spacing"),
        PropertyDescriptor("minPulseMs", "int", std::nullopt, PropertyValue::of_int(5),
                           "How long a dot on the lightest part of the image burns (ms)"),
        PropertyDescriptor("maxPulseMs", "int", std::nullopt, PropertyValue::of_int(40),
                           "How long a dot on the darkest part of the image burns (ms)"),
    };
}

}  // namespace rid_uri::operation
