/*
 * Turns one engine property value into JSON, choosing the accessor by the value's type tag. Texts
 * pass through a UTF-8 check, enumerations become words whose case depends on the form, and entry
 * strategies go through the same record as an operation's own entry strategy.
 */
#include "velloran_server/records/property_value.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "common/json_text.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::records {

namespace prop = rid_uri::property;
using Json = nlohmann::ordered_json;

namespace {

// Engine texts come from project files and the library too, which may hold
// any bytes.
Json text_value(const std::string& text) {
    if (lib_base::unicode::is_valid_utf8(text))
        return text;
    return detail::to_valid_utf8(text);
}

// An enumeration's word in the record's case.
Json enum_word(std::string_view name, PropertyForm form) {
    // A library bag holds the word in lower case; any other form keeps the engine's spelling.
    if (form == PropertyForm::LibraryBag)
        return text_value(lib_base::ascii::to_lower(name));
    return text_value(std::string(name));
}

}  // namespace

Json property_value_json(const prop::PropertyValue& value, PropertyForm form) {
    using Type = prop::PropertyValue::Type;
    switch (value.type()) {
        case Type::Bool:
            return *value.if_bool();
        case Type::Int:
            return *value.if_int();
        case Type::Double: {
            const double number = *value.if_double();
            // JSON has no notation for NaN or infinity, so such a number becomes null.
            if (!std::isfinite(number))
                return nullptr;
            return number;
        }
        case Type::Text:
            return text_value(*value.if_text());
        case Type::Direction:
            return enum_word(prop::to_string(*value.if_direction()), form);
        case Type::Coolant:
            return enum_word(prop::to_string(*value.if_coolant()), form);
        case Type::LaserMode:
            return enum_word(prop::to_string(*value.if_laser_mode()), form);
        case Type::Enum:
            return enum_word(*value.if_enum(), form);
        case Type::Entry:
            // Inherits the mapping of entry_strategy_dto, so a Laser entry is written as a plunge
            // without an angle.
            return entry_strategy_to_value(entry_strategy_dto(*value.if_entry()));
    }
    return nullptr;
}

}  // namespace velloran_server::records
