/*
 * Keeps three groups of settings, each behind its own mutex, and serves them as properties looked
 * up by string key. Reads take a copy under the lock through state() or message(), so get()
 * formats a consistent snapshot without holding the mutex. Writes work on the field itself: set()
 * picks it by key and hands it to a shared store helper together with the mutex and events_. The
 * own descriptors name the same keys that get() and set() compare against, so a new property has
 * to be added in all three places.
 */
#include "rid_uri/operation/pins/pin_settings.hpp"

#include <array>
#include <utility>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

using property::PropertyDescriptor;
using property::PropertyValue;

}  // namespace

// ---- pin holes ----

PinHolesKeys PinHolesSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Replaces the values only; events_ is not touched, so the copy itself announces nothing.
void PinHolesSettings::copy_from(const PinHolesSettings& source) {
    // Must come before the lock: with source and target the same object, the scoped_lock below
    // would be given one mutex twice.
    if (&source == this) {
        return;
    }
    // Both mutexes are taken in one step with deadlock avoidance, so two threads copying a to b
    // and b to a cannot block each other.
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

property::OptionalValue PinHolesSettings::get(std::string_view key) const {
    const PinHolesKeys s = state();
    if (key == "overcut") {
        return settings::number(s.overcut);
    }
    if (key == "power") {
        return settings::integer(s.power);
    }
    if (key == "passes") {
        return settings::integer(s.passes);
    }
    return std::nullopt;
}

CamResult<void> PinHolesSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "overcut") {
        return settings::store_optional_number(mutex_, state_.overcut, key, value, events_);
    }
    if (key == "power") {
        return settings::store_optional_integer(mutex_, state_.power, key, value, events_);
    }
    // The last key has no test of its own. A new property needs its branch above this line, or its
    // value would be sent to passes.
    return settings::store_optional_integer(mutex_, state_.passes, key, value, events_);
}

// These keys are described here but not answered by get(), which returns nullopt for them.
std::vector<PropertyDescriptor> PinHolesSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 2> kKeys{"stepover", "coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

// Power is the one entry without a default, so an unset power stays distinguishable from a chosen
// one; overcut starts at 0 and passes at 1.
std::vector<PropertyDescriptor> PinHolesSettings::own_descriptors() {
    return {
        PropertyDescriptor("overcut", "double", "mm", PropertyValue::of_double(0.0),
                           "How far below the stock the holes go, so they cut clean through (mm)"),
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt,
                           "Laser power (S value) for a laser cutting the holes"),
        PropertyDescriptor("passes", "int", std::nullopt, PropertyValue::of_int(1),
                           "How many times a laser traces each hole"),
    };
}

// ---- pin check ----

PinCheckKeys PinCheckSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void PinCheckSettings::copy_from(const PinCheckSettings& source) {
    if (&source == this) {
        return;
    }
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

property::OptionalValue PinCheckSettings::get(std::string_view key) const {
    // Not const, unlike the pin holes snapshot, so that the message string can be moved out of
    // this private copy instead of being copied again.
    PinCheckKeys s = state();
    if (key == "power") {
        return settings::integer(s.power);
    }
    if (key == "message") {
        return settings::text(std::move(s.message));
    }
    return std::nullopt;
}

CamResult<void> PinCheckSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "power") {
        return settings::store_optional_integer(mutex_, state_.power, key, value, events_);
    }
    // As with passes above, message takes whatever key was not matched earlier.
    return settings::store_optional_text(mutex_, state_.message, key, value, events_);
}

std::vector<PropertyDescriptor> PinCheckSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 1> kKeys{"coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

std::vector<PropertyDescriptor> PinCheckSettings::own_descriptors() {
    return {
        PropertyDescriptor("power", "int", std::nullopt,
                           PropertyValue::of_int(kPinCheckDefaultPower),
                           "Laser power (S value) of the marks: low, to mark and not cut"),
        PropertyDescriptor("message", "string", std::nullopt,
                           PropertyValue::of_text(std::string(kPinCheckDefaultMessage)),
                           "What the operator reads at the stop after the marks"),
    };
}

// ---- pause ----

std::optional<std::string> PauseSettings::message() const {
    std::lock_guard lock(mutex_);
    return message_;
}

void PauseSettings::copy_from(const PauseSettings& source) {
    if (&source == this) {
        return;
    }
    std::scoped_lock lock(source.mutex_, mutex_);
    message_ = source.message_;
}

property::OptionalValue PauseSettings::get(std::string_view key) const {
    // The lock is taken inside message(), and only when the key matches.
    return key == "message" ? settings::text(message()) : std::nullopt;
}

CamResult<void> PauseSettings::set(std::string_view key, property::OptionalValue value) {
    return settings::store_optional_text(mutex_, message_, key, value, events_);
}

std::vector<PropertyDescriptor> PauseSettings::own_descriptors() {
    return {PropertyDescriptor(
        "message", "string", std::nullopt, std::nullopt,
        "What the operator reads at the stop: what to check or do before resuming")};
}

}  // namespace rid_uri::operation
