#pragma once
// A record written field by field from its wire declaration
// (velloran_wire/): each declared key, then its member's value by the
// member's type. Texts, flags, numbers, integers, instants, word-set
// enumerations (their `to_string`), JSON values (a property bag, as it
// stands), tag maps, optionals, shared records (null when none) and lists
// are written here; a record member
// is written by the `write_field_value(E&, const Record&)` beside its
// writer, found by its namespace. An empty optional is null where its field
// is nullable; where it is not, its key is left out (a group's `side`).

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_service/clock.hpp"
#include "velloran_wire/field.hpp"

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

// A tag or attribute list as an object: keys in ascending byte order, a key
// listed twice written once with its last value.
template <class E>
void write_sorted_pairs(E& e, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::map<std::string_view, std::string_view> sorted;
    for (const auto& [key, value] : pairs)
        sorted.insert_or_assign(key, value);
    e.begin_object();
    for (const auto& [key, value] : sorted) {
        e.key(key);
        e.string(value);
    }
    e.end_object();
}

// A tag map (a path selector's): null when it holds none.
template <class E>
void write_field_value(E& e, const std::vector<std::pair<std::string, std::string>>& tags) {
    if (tags.empty())
        e.null();
    else
        write_sorted_pairs(e, tags);
}

template <class E, class T>
void write_field_value(E& e, const std::optional<T>& value) {
    if (value)
        write_field_value(e, *value);
    else
        e.null();
}

template <class E, class T>
void write_field_value(E& e, const std::shared_ptr<const T>& value) {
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

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The value of one member of `record`, by its type. A record whose member's
// value depends on another member declares a `write_member` for that
// member's type beside its writer (a path's direction, only when closed),
// found by its namespace.
template <class E, class R, class T>
void write_member(E& e, const R& record, T R::*member) {
    write_field_value(e, record.*member);
}

// One declared field of `record`: its key and value, nothing for an empty
// optional whose field is not nullable.
template <class E, class R, class T>
void write_field(E& e, const R& record, const velloran_wire::FieldInfo& info, T R::*member) {
    if constexpr (kIsOptional<T>) {
        if (!(record.*member) && !info.nullable)
            return;
    }
    e.key(info.name);
    write_member(e, record, member);
}

// Every field of `fields` (a declared table over R), in order, inside an
// object the caller opened.
template <class E, class R, class Fields>
void write_fields(E& e, const R& record, const Fields& fields) {
    std::apply(
        [&](const auto&... field) { (write_field(e, record, field.info, field.member), ...); },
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
