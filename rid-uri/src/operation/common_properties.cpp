/*
 * Reads, writes and describes the properties that operations share, addressed by text key. A key
 * is offered first to the settings of the node's own kind; if they do not list it, the kCommonKeys
 * table says how the value is stored in OperationParams and which OperationCore setter writes it.
 * Reading goes through a copy of the parameters, writing through a parser that must succeed before
 * the setter is called. common_property_values departs from that order and answers three
 * enumerations before it asks the settings.
 */
#include "rid_uri/operation/common_properties.hpp"

#include <algorithm>
#include <array>

#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {
namespace {

using property::OptionalValue;
using property::PropertyValue;

// How a common key is stored, read and written.
enum class Form : uint8_t { Number, Integer, Flag, Direction, Coolant, LeadType };

// One row of the table. The form decides which members count: Number uses number and set_number,
// Flag uses flag and set_flag, and the other forms leave all four null because the switches name
// their fields directly. A Number or Flag row with a null member would be dereferenced on first
// use, which is why those rows are built by the two helpers below.
struct CommonKey {
    std::string_view key;
    Form form;
    std::optional<double> OperationParams::*number = nullptr;
    std::optional<bool> OperationParams::*flag = nullptr;
    void (OperationCore::*set_number)(std::optional<double>) = nullptr;
    void (OperationCore::*set_flag)(std::optional<bool>) = nullptr;
};

constexpr CommonKey number(std::string_view key, std::optional<double> OperationParams::*field,
                           void (OperationCore::*setter)(std::optional<double>)) {
    return {key, Form::Number, field, nullptr, setter, nullptr};
}
constexpr CommonKey flag(std::string_view key, std::optional<bool> OperationParams::*field,
                         void (OperationCore::*setter)(std::optional<bool>)) {
    return {key, Form::Flag, nullptr, field, nullptr, setter};
}

// The size has to equal the number of rows. Too large a size would compile and leave rows with an
// empty key, form Number and null members, which a lookup of the empty key would then find.
const std::array<CommonKey, 17> kCommonKeys{{
    number("startDepth", &OperationParams::start_depth, &OperationCore::set_start_depth),
    number("endDepth", &OperationParams::end_depth, &OperationCore::set_end_depth),
    number("hFeedRate", &OperationParams::h_feed_rate, &OperationCore::set_h_feed_rate),
    number("vFeedRate", &OperationParams::v_feed_rate, &OperationCore::set_v_feed_rate),
    number("depthOfCut", &OperationParams::depth_of_cut, &OperationCore::set_depth_of_cut),
    number("stepover", &OperationParams::stepover, &OperationCore::set_stepover),
    {"rpm", Form::Integer},
    {"direction", Form::Direction},
    {"coolant", Form::Coolant},
    number("finishPass", &OperationParams::finish_pass, &OperationCore::set_finish_pass),
    flag("springPass", &OperationParams::spring_pass, &OperationCore::set_spring_pass),
    flag("clearShoulders", &OperationParams::clear_shoulders, &OperationCore::set_clear_shoulders),
    flag("entriesInWaste", &OperationParams::entries_in_waste,
         &OperationCore::set_entries_in_waste),
    {"leadType", Form::LeadType},
    number("leadRadius", &OperationParams::lead_radius, &OperationCore::set_lead_radius),
    number("leadLength", &OperationParams::lead_length, &OperationCore::set_lead_length),
    number("leadOverlap", &OperationParams::lead_overlap, &OperationCore::set_lead_overlap),
}};

// Copies the keys so they can be handed out as a plain span. It has to stay below kCommonKeys, as
// objects in one source file are initialised in order of definition, and its size has to match,
// since the loop runs over the length of the other table.
const std::array<std::string_view, 17> kKeyNames = [] {
    std::array<std::string_view, 17> names{};
    for (size_t i = 0; i < kCommonKeys.size(); ++i) {
        names[i] = kCommonKeys[i].key;
    }
    return names;
}();

// The pointer leads into the static table and so stays valid; an unknown key gives null.
const CommonKey* find_common(std::string_view key) {
    for (const CommonKey& k : kCommonKeys) {
        if (k.key == key) {
            return &k;
        }
    }
    return nullptr;
}

bool listed(const std::vector<std::string_view>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> names_of(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

}  // namespace

// Default for settings that do not override it: every write is refused as an unknown property.
CamResult<void> OperationSettings::set(std::string_view key, property::OptionalValue) {
    return std::unexpected(CamError::invalid_argument("unknown property: " + std::string(key)));
}

std::span<const std::string_view> common_property_keys() {
    return kKeyNames;
}

// Null covers both a node without settings of its own and settings that do not list the key.
// Callers take null as the sign to go on to the common table.
OperationSettings* settings_for_key(const OperationNode& node, std::string_view key) {
    OperationSettings* view = node.settings();
    return view != nullptr && listed(view->keys(), key) ? view : nullptr;
}

// Settings that list a common key hide the common value completely: an empty answer from them is
// returned as it is and not looked up in the table.
OptionalValue get_common_property(const OperationNode& node, const OperationCore& core,
                                  std::string_view key) {
    if (const OperationSettings* view = settings_for_key(node, key)) {
        return view->get(key);
    }
    const CommonKey* k = find_common(key);
    if (k == nullptr) {
        return std::nullopt;
    }
    // One copy serves the whole lookup, so testing a field and reading it see the same value. An
    // unset field gives an empty result, as an unknown key does.
    const OperationParams params = core.params();
    switch (k->form) {
        case Form::Number:
            if (const auto v = params.*(k->number)) {
                return PropertyValue::of_double(*v);
            }
            return std::nullopt;
        case Form::Flag:
            if (const auto v = params.*(k->flag)) {
                return PropertyValue::of_bool(*v);
            }
            return std::nullopt;
        case Form::Integer:
            if (params.rpm) {
                return PropertyValue::of_int(*params.rpm);
            }
            return std::nullopt;
        case Form::Direction:
            if (params.direction) {
                return PropertyValue::of_direction(*params.direction);
            }
            return std::nullopt;
        case Form::Coolant:
            if (params.coolant) {
                return PropertyValue::of_coolant(*params.coolant);
            }
            return std::nullopt;
        case Form::LeadType:
            if (params.lead_type) {
                return PropertyValue::of_enum(std::string(property::to_string(*params.lead_type)));
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// The value is parsed in full before a setter runs, so a value that fails to parse leaves the
// operation as it was.
CamResult<void> set_common_property(const OperationNode& node, OperationCore& core,
                                    std::string_view key, OptionalValue value) {
    if (OperationSettings* view = settings_for_key(node, key)) {
        return view->set(key, std::move(value));
    }
    const CommonKey* k = find_common(key);
    if (k == nullptr) {
        return std::unexpected(CamError::invalid_argument("unknown property: " + std::string(key)));
    }
    switch (k->form) {
        case Form::Number: {
            // Two layers are at work: the outer one tells whether parsing succeeded, the inner one
            // whether there is a number. An empty inner value goes to the setter as it is and
            // leaves the property unset.
            auto v = property::parse_optional_number(key, value);
            if (!v) {
                return std::unexpected(v.error());
            }
            (core.*(k->set_number))(*v);
            return {};
        }
        case Form::Flag: {
            auto v = property::parse_optional_boolean(key, value);
            if (!v) {
                return std::unexpected(v.error());
            }
            (core.*(k->set_flag))(*v);
            return {};
        }
        case Form::Integer: {
            auto v = property::parse_optional_integer(key, value);
            if (!v) {
                return std::unexpected(v.error());
            }
            core.set_rpm(*v);
            return {};
        }
        case Form::Direction:
        case Form::Coolant:
        case Form::LeadType:
            break;
    }
    // Just the three enumerations get this far. Lead type is the fallback here and in the casts
    // below, so a new enumerated form needs a branch in both places.
    const std::span<const std::string_view> names =
        k->form == Form::Direction ? property::cut_direction_names()
        : k->form == Form::Coolant ? property::coolant_names()
                                   : property::lead_type_names();
    auto choice = property::parse_enum_choice(key, value, names);
    if (!choice) {
        return std::unexpected(choice.error());
    }
    // The index into the name list becomes the enumerator, so each list has to keep the order of
    // its enum's values.
    const auto code = static_cast<uint8_t>(*choice);
    if (k->form == Form::Direction) {
        core.set_direction(static_cast<property::CutDirection>(code));
    } else if (k->form == Form::Coolant) {
        core.set_coolant(static_cast<property::Coolant>(code));
    } else {
        core.set_lead_type(static_cast<property::LeadType>(code));
    }
    return {};
}

// Numbers, flags and the integer may be cleared, matching the optional parsers in
// set_common_property; the enumerations may not. For a key of the node's own settings their
// nullable list decides, and an unknown key is not nullable.
bool is_nullable_property(const OperationNode& node, std::string_view key) {
    if (const OperationSettings* view = settings_for_key(node, key)) {
        return listed(view->nullable_keys(), key);
    }
    const CommonKey* k = find_common(key);
    return k != nullptr &&
           (k->form == Form::Number || k->form == Form::Flag || k->form == Form::Integer);
}

std::optional<std::vector<std::string>> common_property_values(const OperationNode& node,
                                                               std::string_view key) {
    // The common enumerations answer first, whatever the kind.
    if (key == "leadType") {
        return names_of(property::lead_type_names());
    }
    if (key == "direction") {
        return names_of(property::cut_direction_names());
    }
    if (key == "coolant") {
        return names_of(property::coolant_names());
    }
    // Reached for the remaining keys. Common numbers and flags have no list of choices and end in
    // the empty result below.
    if (const OperationSettings* view = settings_for_key(node, key)) {
        return view->values(key);
    }
    return std::nullopt;
}

}  // namespace rid_uri::operation
