/*
 * Finds which of an operation's properties differ from their descriptors' defaults and what value
 * would reset each. property_change judges one property, using descriptor_value_class to rule out
 * types it cannot handle, and changed_properties gathers the results into a JSON object keyed by
 * property name. The row functions present a count of changes with a button to reset them all.
 */
#include "velloran_ui_app/properties/resets.hpp"

#include <algorithm>

namespace velloran_ui_app::properties {

ValueClass descriptor_value_class(const records::PropertyDescriptorDto& descriptor) {
    const std::string& tag = descriptor.type;
    if (tag == "bool") {
        return ValueClass::Boolean;
    }
    if (tag == "int" || tag == "double") {
        return ValueClass::Number;
    }
    if (tag == "string") {
        return ValueClass::Text;
    }
    if (tag.starts_with("enum:")) {
        // An enum that lists no values is kept apart because property_change offers no reset for
        // it.
        return descriptor.values && !descriptor.values->empty() ? ValueClass::EnumWithValues
                                                                : ValueClass::EnumWithoutValues;
    }
    return ValueClass::Unknown;
}

// Returns the value that resets the property, or nullopt when there is nothing to reset. A JSON
// null is a real result, distinct from nullopt: it resets a nullable property.
std::optional<records::JsonValue> property_change(
    const records::OperationDto& operation, const records::PropertyDescriptorDto& descriptor) {
    const ValueClass value_class = descriptor_value_class(descriptor);
    if (value_class == ValueClass::EnumWithoutValues || value_class == ValueClass::Unknown) {
        return std::nullopt;
    }
    if (!operation.properties.is_object()) {
        return std::nullopt;
    }
    const auto found = operation.properties.find(descriptor.name);
    // A missing or null entry means that nothing is set explicitly, so it does not count as
    // changed.
    if (found == operation.properties.end() || found->is_null()) {
        return std::nullopt;
    }
    // Any explicit value of a nullable property overrides the computed one,
    // even a value equal to the default.
    if (descriptor.nullable) {
        return records::JsonValue(nullptr);
    }
    if (!descriptor.default_value || descriptor.default_value->is_null()) {
        return std::nullopt;
    }
    const records::JsonValue& fallback = *descriptor.default_value;
    const records::JsonValue& value = *found;
    // 1 and 1.0 are the same setting.
    if (fallback.is_number() && value.is_number()) {
        if (fallback.get<double>() == value.get<double>()) {
            return std::nullopt;
        }
        // Hands back the default itself, so a stored 5 against a default of 3 gives 3 in the
        // default's own number type.
        return fallback;
    }
    if (fallback == value) {
        return std::nullopt;
    }
    return fallback;
}

// Without keys every descriptor is checked; an empty key list matches none and gives an empty
// object, as does a null type.
records::JsonValue changed_properties(const records::OperationDto& operation,
                                      const records::OperationTypeDto* type,
                                      std::optional<std::span<const std::string>> keys) {
    records::JsonValue changed = records::JsonValue::object();
    if (type == nullptr) {
        return changed;
    }
    for (const auto* list : {&type->required_properties, &type->optional_properties}) {
        for (const records::PropertyDescriptorDto& descriptor : *list) {
            if (keys && std::find(keys->begin(), keys->end(), descriptor.name) == keys->end()) {
                continue;
            }
            if (auto reset = property_change(operation, descriptor)) {
                changed[descriptor.name] = std::move(*reset);
            }
        }
    }
    return changed;
}

FormField changed_row(size_t count) {
    return form_field_with_button(
        form_field_new({}, FieldKind::Note, "Changed", std::to_string(count)), "reset.all",
        "Reset all", true);
}

std::vector<FormField> insert_changed_row(std::vector<FormField> rows, size_t count) {
    if (count == 0) {
        return rows;
    }
    // The row goes below a leading heading, at index 1, and otherwise at the top. An empty list
    // takes it at index 0.
    const bool after_header = !rows.empty() && rows.front().kind == FieldKind::Heading;
    rows.insert(rows.begin() + (after_header ? 1 : 0), changed_row(count));
    return rows;
}

}  // namespace velloran_ui_app::properties
