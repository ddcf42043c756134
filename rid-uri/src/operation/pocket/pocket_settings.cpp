#include "rid_uri/operation/pocket/pocket_settings.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "operation/settings_support.hpp"

namespace rid_uri::operation::pocket {
namespace {

using property::OptionalValue;
using property::PropertyValue;

constexpr std::array<std::string_view, 7> kKeys{"clearingPattern", "clearingAngle", "microRetract",
                                                "clearingOrder",   "insideOut",     "wallLast",
                                                "clearByLevel"};
constexpr std::array<std::string_view, 4> kNullableKeys{"microRetract", "insideOut", "wallLast",
                                                        "clearByLevel"};

std::optional<uint8_t> order_code(std::optional<ClearingOrder> order) {
    if (!order) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*order);
}

template <typename T>
std::string debug_optional(const std::optional<T>& value, auto write) {
    return value ? fmt::format("Some({})", write(*value)) : std::string("None");
}

std::string debug_path(const path::PathPtr& p) {
    return p ? p->fmt() : std::string("None");
}

}  // namespace

#define POCKET_FIELD(type, name, field) \
    type PocketSettings::name() const { \
        std::lock_guard lock(mutex_);   \
        return state_.field;            \
    }

POCKET_FIELD(std::optional<ClearingStrategy>, clearing_strategy, strategy)
POCKET_FIELD(std::optional<double>, angle, angle)
POCKET_FIELD(std::optional<ClearingOrder>, order, order)
POCKET_FIELD(std::optional<double>, micro_retract, micro_retract)
POCKET_FIELD(std::optional<bool>, wall_last, wall_last)
POCKET_FIELD(std::optional<bool>, clear_by_level, clear_by_level)
POCKET_FIELD(std::optional<ExpandedEdge>, cached_expanded_edge, cached_expanded_edge)
POCKET_FIELD(std::optional<FixedShape>, fixed_shape, fixed_shape)

#undef POCKET_FIELD

void PocketSettings::store_expanded_edge(std::optional<ExpandedEdge> edge) {
    std::lock_guard lock(mutex_);
    state_.cached_expanded_edge = std::move(edge);
}

void PocketSettings::set_fixed_shape(std::optional<FixedShape> shape) {
    std::lock_guard lock(mutex_);
    state_.fixed_shape = std::move(shape);
}

void PocketSettings::set_clearing_strategy(std::optional<ClearingStrategy> strategy) {
    std::optional<ClearingStrategy> old =
        property::exchange_locked(mutex_, state_.strategy, strategy);
    const property::PropertyChangeSupport& events = core_.events();
    if (!(old && strategy && *old == *strategy)) {
        property::PropertyChangeEvent event{"clearingStrategy", std::nullopt, std::nullopt};
        if (old) {
            event.old_value = property::SharedValue::make<ClearingStrategy>(*old);
        }
        if (strategy) {
            event.new_value = property::SharedValue::make<ClearingStrategy>(*strategy);
        }
        events.fire(event);
    }
    if (!(old && strategy && old->index() == strategy->index())) {
        property::PropertyChangeEvent event{"clearingPattern", std::nullopt, std::nullopt};
        if (old) {
            event.old_value = property::SharedValue::make<ClearingPattern>(pattern_of(*old));
        }
        if (strategy) {
            event.new_value = property::SharedValue::make<ClearingPattern>(pattern_of(*strategy));
        }
        events.fire(event);
    }
}

void PocketSettings::set_angle(std::optional<double> angle) {
    const auto old = property::exchange_locked(mutex_, state_.angle, angle);
    core_.events().fire_f64_change("clearingAngle", old, angle);
}

void PocketSettings::set_order(std::optional<ClearingOrder> order) {
    const auto old = property::exchange_locked(mutex_, state_.order, order);
    settings::fire_code_change(core_.events(), "clearingOrder", order_code(old), order_code(order));
}

void PocketSettings::set_micro_retract(std::optional<double> micro_retract) {
    const auto old = property::exchange_locked(mutex_, state_.micro_retract, micro_retract);
    core_.events().fire_f64_change("microRetract", old, micro_retract);
}

void PocketSettings::set_wall_last(std::optional<bool> on) {
    const auto old = property::exchange_locked(mutex_, state_.wall_last, on);
    core_.events().fire_bool_change("wallLast", old, on);
}

void PocketSettings::set_clear_by_level(std::optional<bool> on) {
    const auto old = property::exchange_locked(mutex_, state_.clear_by_level, on);
    core_.events().fire_bool_change("clearByLevel", old, on);
}

void PocketSettings::copy_settings_from(const PocketSettings& source) {
    if (&source == this) {
        return;
    }
    std::lock_guard source_lock(source.mutex_);
    std::lock_guard lock(mutex_);
    state_.strategy = source.state_.strategy;
    state_.angle = source.state_.angle;
    state_.micro_retract = source.state_.micro_retract;
    state_.wall_last = source.state_.wall_last;
    state_.clear_by_level = source.state_.clear_by_level;
    state_.order = source.state_.order;
}

std::string PocketSettings::debug_text() const {
    ClearingState s;
    {
        std::lock_guard lock(mutex_);
        s = state_;
    }
    const auto number = [](double v) { return lib_base::format_short(v); };
    const auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
    const auto fixed = [](const FixedShape& shape) {
        std::string islands;
        for (const path::PathPtr& island : shape.islands) {
            islands += (islands.empty() ? "" : ", ") + debug_path(island);
        }
        return fmt::format("({}, [{}])", debug_path(shape.edge), islands);
    };
    return fmt::format(
        "Mutex {{ data: ClearingState {{ strategy: {}, angle: {}, order: {}, micro_retract: {}, "
        "wall_last: {}, clear_by_level: {}, cached_expanded_edge: {}, fixed_shape: {} }} }}",
        debug_optional(s.strategy, [](const ClearingStrategy& v) { return debug_string(v); }),
        debug_optional(s.angle, number),
        debug_optional(s.order,
                       [](ClearingOrder o) { return std::string(toolpath::plan::to_string(o)); }),
        debug_optional(s.micro_retract, number), debug_optional(s.wall_last, flag),
        debug_optional(s.clear_by_level, flag),
        debug_optional(s.cached_expanded_edge,
                       [](const ExpandedEdge& e) { return debug_path(e.path); }),
        debug_optional(s.fixed_shape, fixed));
}

std::vector<std::string_view> PocketSettings::keys() const {
    return {kKeys.begin(), kKeys.end()};
}

std::vector<std::string_view> PocketSettings::nullable_keys() const {
    return {kNullableKeys.begin(), kNullableKeys.end()};
}

OptionalValue PocketSettings::get(std::string_view key) const {
    if (key == "clearingPattern") {
        const auto strategy = clearing_strategy();
        if (!strategy) {
            return std::nullopt;
        }
        return PropertyValue::of_enum(std::string(to_string(pattern_of(*strategy))));
    }
    if (key == "clearingAngle") {
        return settings::number(angle());
    }
    if (key == "microRetract") {
        return settings::number(micro_retract());
    }
    if (key == "clearingOrder") {
        return settings::name_of(order_code(order()), toolpath::plan::clearing_order_names());
    }
    if (key == "insideOut") {
        const auto o = order();
        if (!o) {
            return std::nullopt;
        }
        return PropertyValue::of_bool(*o == ClearingOrder::InsideOut);
    }
    if (key == "wallLast") {
        return settings::flag(wall_last());
    }
    if (key == "clearByLevel") {
        return settings::flag(clear_by_level());
    }
    return std::nullopt;
}

OptionalValue PocketSettings::resolved(std::string_view key) const {
    if (key == "clearingPattern") {
        const auto strategy = clearing_strategy();
        const ClearingPattern pattern = strategy ? pattern_of(*strategy) : ClearingPattern::Offset;
        return PropertyValue::of_enum(std::string(to_string(pattern)));
    }
    return get(key);
}

CamResult<void> PocketSettings::set(std::string_view key, OptionalValue value) {
    if (key == "wallLast" || key == "clearByLevel" || key == "insideOut") {
        auto on = property::parse_optional_boolean(key, value);
        if (!on) {
            return std::unexpected(on.error());
        }
        if (key == "wallLast") {
            set_wall_last(*on);
        } else if (key == "clearByLevel") {
            set_clear_by_level(*on);
        } else if (!*on) {
            set_order(std::nullopt);
        } else {
            set_order(**on ? ClearingOrder::InsideOut : ClearingOrder::OutsideIn);
        }
        return {};
    }
    if (key == "microRetract") {
        auto v = property::parse_optional_number(key, value);
        if (!v) {
            return std::unexpected(v.error());
        }
        set_micro_retract(*v);
        return {};
    }
    if (key == "clearingAngle") {
        auto v = property::parse_required_number(key, value);
        if (!v) {
            return std::unexpected(v.error());
        }
        set_angle(*v);
        return {};
    }
    if (key == "clearingOrder") {
        auto index =
            property::parse_enum_choice(key, value, toolpath::plan::clearing_order_names());
        if (!index) {
            return std::unexpected(index.error());
        }
        set_order(static_cast<ClearingOrder>(*index));
        return {};
    }
    if (key == "clearingPattern") {
        auto index = property::parse_enum_choice(key, value, clearing_pattern_names());
        if (!index) {
            return std::unexpected(index.error());
        }
        set_clearing_strategy(fresh_strategy(static_cast<ClearingPattern>(*index)));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> PocketSettings::values(std::string_view key) const {
    if (key == "clearingOrder") {
        return settings::names_list(toolpath::plan::clearing_order_names());
    }
    if (key == "clearingPattern") {
        return settings::names_list(clearing_pattern_names());
    }
    return std::nullopt;
}

std::vector<property::PropertyDescriptor> PocketSettings::extra_descriptors() const {
    return {property::PropertyDescriptor("insideOut", "bool", std::nullopt, std::nullopt,
                                         std::nullopt)};
}

std::vector<property::PropertyDescriptor> PocketSettings::own_descriptors() {
    using property::PropertyDescriptor;
    return {
        PropertyDescriptor(
            "clearingPattern", "enum:ClearingPattern", std::nullopt,
            PropertyValue::of_enum("OFFSET"),
            "Pocket clearing pattern: LINE, ZIGZAG, OFFSET, or SPIRAL (one spiral out from the "
            "middle at an even stepover, for high-speed milling; always inside out, entering on "
            "a helix unless told otherwise). Angle is set via clearingAngle; order via "
            "clearingOrder."),
        PropertyDescriptor("clearingAngle", "double", "deg", std::nullopt,
                           "Angle of linear/zigzag pattern in degrees"),
        PropertyDescriptor("microRetract", "double", "mm", std::nullopt,
                           "Z lift (mm) between adjacent clearing passes; 0 = none"),
        PropertyDescriptor(
            "clearingOrder", "enum:ClearingOrder", std::nullopt, std::nullopt,
            "Order in which clearing passes are emitted (e.g., OUTSIDE_IN, INSIDE_OUT)"),
        PropertyDescriptor("wallLast", "bool", std::nullopt, PropertyValue::of_bool(false),
                           "Cut the pocket wall after the clearing at each depth instead of "
                           "before it: cut through the stock the wall releases the slug, so it "
                           "is the last cut"),
        PropertyDescriptor(
            "clearByLevel", "bool", std::nullopt, PropertyValue::of_bool(false),
            "Clear the whole pocket at each depth before going deeper. Off, an inside-out offset "
            "clearing that splits into pieces cuts each piece through every depth before the "
            "next, crossing between pieces once instead of at every depth; on suits a deep "
            "pocket, where a piece cut to full depth first leaves a tall thin rib beside it"),
    };
}

}  // namespace rid_uri::operation::pocket
