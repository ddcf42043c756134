#pragma once
// A record written field by field from its wire declaration
// (velloran_wire/): each declared key, then its member's value by
// the member's type. Texts, flags, numbers, integers, instants, word-set
// enumerations (their `to_string`), JSON values (a property bag, as it
// stands), optionals (null when empty) and lists are written here; a record member is written by
// the `write_field_value(E&, const Record&)` beside its writer, found by its namespace.

#include <concepts>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_service/clock.hpp"

namespace velloran_server::records {

template <class E>
void write_field_value(E& e, const std::string& text) {
    e.string(text);
}

template <class E>
void write_field_value(E& e, bool flag) {
    e.boolean(flag);
}

template <class E>
void write_field_value(E& e, double number) {
    e.number(number);
}

template <class E, std::integral T>
requires(!std::same_as<T, bool>) void write_field_value(E& e, T number) {
    e.integer(number);
}

template <class E, class Enum>
requires std::is_enum_v<Enum>
void write_field_value(E& e, Enum value) {
    e.string(to_string(value));
}

template <class E>
void write_field_value(E& e, const nlohmann::ordered_json& value) {
    e.value(value);
}

template <class E>
void write_field_value(E& e, const lib_service::UtcTimestamp& at) {
    e.string(lib_service::format_rfc3339(at));
}

template <class E, class T>
void write_field_value(E& e, const std::optional<T>& value) {
    if (value)
        write_field_value(e, *value);
    else
        e.null();
}

template <class E, class T>
void write_field_value(E& e, const std::vector<T>& values) {
    e.begin_array();
    for (const T& value : values)
        write_field_value(e, value);
    e.end_array();
}

// Every field of `fields` (a declared table over R), in order, inside an
// object the caller opened.
template <class E, class R, class Fields>
void write_fields(E& e, const R& record, const Fields& fields) {
    std::apply(
        [&](const auto&... field) {
            ((e.key(field.info.name), write_field_value(e, record.*field.member)), ...);
        },
        fields);
}

// The same as a whole object.
template <class E, class R, class Fields>
void write_fields_object(E& e, const R& record, const Fields& fields) {
    e.begin_object();
    write_fields(e, record, fields);
    e.end_object();
}

}  // namespace velloran_server::records
