/*
 * Keeps a contour's side, offset, descent and tabs as optionals behind one mutex, where an empty
 * optional means the user has not chosen. Reads by key come in two forms: get reports only what is
 * stored, while resolved fills in defaults and takes the tool into account. Writes of side,
 * descent and tabs swap the field under the lock and fire the change once it is released. Tabs go
 * through their own typed accessors, not through the string keys.
 */
#include "rid_uri/operation/contour/contour_settings.hpp"

#include <array>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

// Position is the enum's numeric value: names are looked up by casting the enum, and set casts the
// parsed index back. Reordering either side alone would silently change meanings.
constexpr std::array<std::string_view, 3> kSideNames{"OUTSIDE", "ON_LINE", "INSIDE"};
constexpr std::array<std::string_view, 2> kDescentNames{"HELIX", "STEPPED"};

// Keeps unset apart from code 0, which is a real choice (the first name in the table).
template <typename E>
std::optional<uint8_t> code_of(std::optional<E> value) {
    if (!value) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value);
}

}  // namespace

std::span<const std::string_view> contour_side_names() {
    return kSideNames;
}

std::span<const std::string_view> contour_descent_names() {
    return kDescentNames;
}

ContourState ContourSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ContourSettings::copy_from(const ContourSettings& source) {
    // Copying onto itself would hand the same mutex to the scoped_lock twice.
    if (&source == this) {
        return;
    }
    // Both mutexes are taken together with deadlock avoidance, so two settings copied into each
    // other from two threads cannot block one another. No change event is fired for a copy.
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

ContourSide ContourSettings::effective_side() const {
    std::lock_guard lock(mutex_);
    // Must agree with the default that own_descriptors announces, as must the offset below.
    return state_.side.value_or(ContourSide::Outside);
}

double ContourSettings::effective_offset() const {
    std::lock_guard lock(mutex_);
    return state_.offset.value_or(0.0);
}

// A variable-width tool beside the line overrides the stored descent: with HELIX stored and side
// INSIDE the answer is still true, with ON_LINE it is false.
bool ContourSettings::is_stepped() const {
    std::optional<ContourSide> side;
    {
        std::lock_guard lock(mutex_);
        side = state_.side;
    }
    // The tool is looked up with no lock of ours held.
    if (side != ContourSide::OnLine) {
        if (const tool::SharedTool tool = core_.tool(); tool && tool->variable_width()) {
            return true;
        }
    }
    std::lock_guard lock(mutex_);
    // An unset descent compares unequal to Stepped, so it counts as a helix.
    return state_.descent == ContourDescent::Stepped;
}

std::optional<Tabs> ContourSettings::tabs() const {
    std::lock_guard lock(mutex_);
    return state_.tabs;
}

void ContourSettings::set_tabs(std::optional<Tabs> tabs) {
    std::optional<Tabs> old;
    {
        std::lock_guard lock(mutex_);
        // Storing and fetching the old value in one step means the event reports the value this
        // call really replaced.
        old = std::exchange(state_.tabs, tabs);
    }
    // Fired outside the lock, so a listener may read these settings back without waiting on
    // mutex_.
    fire_tabs_change(core_.events(), std::move(old), std::move(tabs));
}

property::OptionalValue ContourSettings::get(std::string_view key) const {
    // One snapshot serves the whole lookup, so no lock is held while names are built.
    const ContourState s = state();
    if (key == "side") {
        return settings::name_of(code_of(s.side), kSideNames);
    }
    if (key == "offset") {
        return settings::number(s.offset);
    }
    if (key == "descent") {
        return settings::name_of(code_of(s.descent), kDescentNames);
    }
    return std::nullopt;
}

property::OptionalValue ContourSettings::resolved(std::string_view key) const {
    if (key == "side") {
        return settings::name_of(static_cast<uint8_t>(effective_side()), kSideNames);
    }
    if (key == "offset") {
        return property::PropertyValue::of_double(effective_offset());
    }
    if (key == "descent") {
        // Can differ from get, which may say HELIX while the tool forces STEPPED here.
        return property::PropertyValue::of_enum(is_stepped() ? "STEPPED" : "HELIX");
    }
    return std::nullopt;
}

CamResult<void> ContourSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "side") {
        // Parsed before the lock is taken, so a rejected value leaves the state untouched and
        // fires nothing.
        auto index = property::parse_enum_choice(key, value, kSideNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto side = static_cast<ContourSide>(*index);
        std::optional<ContourSide> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(state_.side, side);
        }
        core_.events().fire_side_change(code_of(old), static_cast<uint8_t>(side));
        return {};
    }
    if (key == "offset") {
        // The helper is given the mutex itself, so it must not already be held here.
        return settings::store_required_number(mutex_, state_.offset, key, value, core_.events());
    }
    if (key == "descent") {
        auto index = property::parse_enum_choice(key, value, kDescentNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto descent = static_cast<ContourDescent>(*index);
        std::optional<ContourDescent> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(state_.descent, descent);
        }
        settings::fire_code_change(core_.events(), "descent", code_of(old),
                                   static_cast<uint8_t>(descent));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> ContourSettings::values(std::string_view key) const {
    if (key == "side") {
        return settings::names_list(kSideNames);
    }
    if (key == "descent") {
        return settings::names_list(kDescentNames);
    }
    // Offset has no fixed list of choices and ends here like an unknown key.
    return std::nullopt;
}

std::vector<property::PropertyDescriptor> ContourSettings::own_descriptors() {
    using property::PropertyDescriptor;
    using property::PropertyValue;
    return {
        PropertyDescriptor("side", "enum:ContourSide", std::nullopt,
                           PropertyValue::of_enum("OUTSIDE"),
                           "OUTSIDE / ON_LINE / INSIDE — which side of the path the tool runs"),
        PropertyDescriptor("offset", "double", "mm", PropertyValue::of_double(0.0),
                           "Extra clearance from the edge in mm (positive = wider cut)"),
        PropertyDescriptor("descent", "enum:ContourDescent", std::nullopt,
                           PropertyValue::of_enum("HELIX"),
                           "HELIX / STEPPED — down through the depths in one helix, or one level "
                           "loop per depth entered by the entry strategy; a variable-width tool "
                           "beside the line is always stepped"),
        PropertyDescriptor("tabs", "complex:Tabs", std::nullopt, std::nullopt,
                           "Tab configuration: { mode (OFF/AUTO/MANUAL), count, width, height }"),
    };
}

}  // namespace rid_uri::operation
