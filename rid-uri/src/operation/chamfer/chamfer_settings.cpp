/*
 * Holds the depth and side of a chamfer behind one mutex and offers them as text-keyed properties.
 * Reads work on the copy that state() takes under the lock. A write to the side parses the name
 * first, swaps the value under the lock and reports the change through events_ afterwards, while
 * the depth is handed to a shared helper. The side is a name to callers and a small index in here,
 * with kSideNames translating both ways.
 */
#include "rid_uri/operation/chamfer/chamfer_settings.hpp"

#include <array>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

// The position of a name is its code: set() casts the parsed index to ChamferSide and get() casts
// back, so the order has to follow the enumerator values.
constexpr std::array<std::string_view, 2> kSideNames{"OUTSIDE", "INSIDE"};

}  // namespace

std::span<const std::string_view> chamfer_side_names() {
    return kSideNames;
}

ChamferState ChamferSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ChamferSettings::copy_from(const ChamferSettings& source) {
    if (&source == this) {
        return;
    }
    // Takes both mutexes in one step, so two threads copying a pair of objects into each other
    // cannot deadlock. The self-copy test above keeps one mutex from being locked twice.
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

property::OptionalValue ChamferSettings::get(std::string_view key) const {
    const ChamferState s = state();
    if (key == "chamferDepth") {
        return settings::number(s.depth);
    }
    // An unset side falls through to the same empty result as an unknown key.
    if (key == "side" && s.side) {
        return settings::name_of(static_cast<uint8_t>(*s.side), kSideNames);
    }
    return std::nullopt;
}

CamResult<void> ChamferSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "chamferDepth") {
        return settings::store_required_number(mutex_, state_.depth, key, value, events_);
    }
    if (key == "side") {
        auto index = property::parse_enum_choice(key, value, kSideNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto side = static_cast<ChamferSide>(*index);
        std::optional<ChamferSide> old;
        {
            // The lock ends with this block, so fire_code_change below runs without this thread
            // holding mutex_, and the old value it reports is the one this very write replaced.
            std::lock_guard lock(mutex_);
            old = std::exchange(state_.side, side);
        }
        const auto code = [](std::optional<ChamferSide> s) -> std::optional<uint8_t> {
            if (!s) {
                return std::nullopt;
            }
            return static_cast<uint8_t>(*s);
        };
        settings::fire_code_change(events_, "chamferSide", code(old), code(side));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> ChamferSettings::values(std::string_view key) const {
    if (key == "side") {
        return settings::names_list(kSideNames);
    }
    return std::nullopt;
}

std::vector<property::PropertyDescriptor> ChamferSettings::own_descriptors() {
    return {
        property::PropertyDescriptor("chamferDepth", "double", "mm", std::nullopt,
                                     "Vertical chamfer depth (mm)"),
        property::PropertyDescriptor("side", "enum:ChamferSide", std::nullopt, std::nullopt,
                                     "INSIDE / OUTSIDE — which side of the edge to chamfer"),
    };
}

}  // namespace rid_uri::operation
