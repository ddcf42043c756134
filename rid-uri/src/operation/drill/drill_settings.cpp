/*
 * Stores the one setting that belongs to drilling itself, the peck depth, and offers it by string
 * key. Reads, copies and writes go through the mutex, and set also hands over the event source.
 */
#include "rid_uri/operation/drill/drill_settings.hpp"

#include <array>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {

std::optional<double> DrillSettings::peck_depth() const {
    std::lock_guard lock(mutex_);
    return peck_depth_;
}

void DrillSettings::copy_from(const DrillSettings& source) {
    // Copying onto itself would lock the same mutex twice, which is undefined behaviour.
    if (&source == this) {
        return;
    }
    // Takes both locks with deadlock avoidance, so two objects copied into each other at once
    // cannot block.
    std::scoped_lock lock(source.mutex_, mutex_);
    peck_depth_ = source.peck_depth_;
}

property::OptionalValue DrillSettings::get(std::string_view key) const {
    // peck_depth() does its own locking, so the mutex must not be held here.
    return key == "peckDepth" ? settings::number(peck_depth()) : std::nullopt;
}

CamResult<void> DrillSettings::set(std::string_view key, property::OptionalValue value) {
    if (key != "peckDepth") {
        return std::unexpected(settings::unknown_key(key));
    }
    return settings::store_optional_number(mutex_, peck_depth_, key, value, events_);
}

std::vector<property::PropertyDescriptor> DrillSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 7> kKeys{
        "depthOfCut", "stepover",       "direction", "finishPass",
        "springPass", "clearShoulders", "coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

std::vector<property::PropertyDescriptor> DrillSettings::own_descriptors() {
    return {property::PropertyDescriptor(
        "peckDepth", "double", "mm", std::nullopt,
        "Z-distance per peck before retracting; defaults to one tool diameter for endmills and "
        "a sharpness-scaled fraction of cutting height for V-bits")};
}

}  // namespace rid_uri::operation
