/*
 * Turns one field write of a settings record into a locked swap plus a change event, and reads
 * fields back as optional property values. A write goes through a typed store_ wrapper into
 * `store`, which parses, exchanges the field under the record's mutex and then notifies. The
 * mutex, the field and the event support all belong to the caller and are passed by reference;
 * nothing is kept here. Enum fields take a separate way: `name_of` reads them through a name table
 * and `fire_code_change` reports them as raw codes.
 */
#pragma once
// Small pieces every kind's settings record shares: stored values as
// property values, and the enum-code change event.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rid_uri/property/property_change.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation::settings {

// The explicit OptionalValue on one branch gives the conditional a common type with nullopt; the
// helpers below repeat it for that reason. An unset field stays unset rather than turning into 0.
inline property::OptionalValue number(std::optional<double> v) {
    return v ? property::OptionalValue(property::PropertyValue::of_double(*v)) : std::nullopt;
}
inline property::OptionalValue integer(std::optional<int32_t> v) {
    return v ? property::OptionalValue(property::PropertyValue::of_int(*v)) : std::nullopt;
}
inline property::OptionalValue flag(std::optional<bool> v) {
    return v ? property::OptionalValue(property::PropertyValue::of_bool(*v)) : std::nullopt;
}
// The parameter is this function's own copy, so its string can be moved into the property value.
inline property::OptionalValue text(std::optional<std::string> v) {
    return v ? property::OptionalValue(property::PropertyValue::of_text(std::move(*v)))
             : std::nullopt;
}
// An enum field as its upper-case name; none when unset.
inline property::OptionalValue name_of(std::optional<uint8_t> code,
                                       std::span<const std::string_view> names) {
    // The bound check also covers a code beyond the table: with 3 names, code 2 gives the last
    // name and code 3 gives none instead of reading past the end.
    if (!code || *code >= names.size()) {
        return std::nullopt;
    }
    return property::PropertyValue::of_enum(std::string(names[*code]));
}

// Makes owned strings in table order, so position i still matches code i for a table that
// `name_of` indexes.
inline std::vector<std::string> names_list(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

// Exact, case-sensitive match by linear scan; an empty list holds no key.
inline bool listed(std::span<const std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Enumerations travel in events as their one-byte codes; nothing fires when
// both are set and equal.
inline void fire_code_change(const property::PropertyChangeSupport& events, std::string_view key,
                             std::optional<uint8_t> old_value, std::optional<uint8_t> new_value) {
    // Going from 2 to 2 is silent and from 2 to 3 fires. Unset to unset fires as well, with both
    // sides of the event left empty, because the test needs two set values.
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = std::string(key);
    // An unset side is left at the event's default, which lets a listener tell "no value" from
    // code 0.
    if (old_value) {
        event.old_value = property::SharedValue::make<uint8_t>(*old_value);
    }
    if (new_value) {
        event.new_value = property::SharedValue::make<uint8_t>(*new_value);
    }
    events.fire(event);
}

// The write of one field: convert the value with `parse`, swap it in under
// the record's lock, then fire with `fire` (old, new) and no lock held.
template <typename Field, typename Parse, typename Fire>
[[nodiscard]] CamResult<void> store(std::mutex& mutex, Field& field, std::string_view key,
                                    const property::OptionalValue& value, Parse parse, Fire fire) {
    // Parsing comes before the lock and the swap, so a rejected value leaves the field as it was
    // and fires nothing.
    auto converted = parse(key, value);
    if (!converted) {
        return std::unexpected(converted.error());
    }
    // The new value is passed without a move because the event below still needs it.
    Field old = property::exchange_locked(mutex, field, *converted);
    // The mutex is not recursive, so a listener that reads the record back on this thread would
    // deadlock if the lock were still held. The price is that two concurrent writers may deliver
    // their events in another order than their swaps.
    fire(key, std::move(old), std::move(*converted));
    return {};
}

// The shared conversions with their typed events ("… must be …", "…
// cannot be cleared"); a required value may land in an optional field.
template <typename Field>
[[nodiscard]] CamResult<void> store_required_number(std::mutex& mutex, Field& field,
                                                    std::string_view key,
                                                    const property::OptionalValue& value,
                                                    const property::PropertyChangeSupport& events) {
    // Field may be double or std::optional<double>; the lambda takes optionals, so old and new
    // convert from either. Capturing `events` by reference holds because `store` calls the lambda
    // before it returns.
    return store(mutex, field, key, value, property::parse_required_number,
                 [&](std::string_view k, std::optional<double> a, std::optional<double> b) {
                     events.fire_f64_change(k, a, b);
                 });
}
[[nodiscard]] inline CamResult<void> store_optional_number(
    std::mutex& mutex, std::optional<double>& field, std::string_view key,
    const property::OptionalValue& value, const property::PropertyChangeSupport& events) {
    return store(mutex, field, key, value, property::parse_optional_number,
                 [&](std::string_view k, std::optional<double> a, std::optional<double> b) {
                     events.fire_f64_change(k, a, b);
                 });
}
template <typename Field>
[[nodiscard]] CamResult<void> store_required_integer(
    std::mutex& mutex, Field& field, std::string_view key, const property::OptionalValue& value,
    const property::PropertyChangeSupport& events) {
    // As with the required number, a plain int32_t field and an optional one both fit the lambda's
    // optional parameters.
    return store(mutex, field, key, value, property::parse_required_integer,
                 [&](std::string_view k, std::optional<int32_t> a, std::optional<int32_t> b) {
                     events.fire_integer_change(k, a, b);
                 });
}
[[nodiscard]] inline CamResult<void> store_optional_integer(
    std::mutex& mutex, std::optional<int32_t>& field, std::string_view key,
    const property::OptionalValue& value, const property::PropertyChangeSupport& events) {
    return store(mutex, field, key, value, property::parse_optional_integer,
                 [&](std::string_view k, std::optional<int32_t> a, std::optional<int32_t> b) {
                     events.fire_integer_change(k, a, b);
                 });
}
[[nodiscard]] inline CamResult<void> store_required_boolean(
    std::mutex& mutex, bool& field, std::string_view key, const property::OptionalValue& value,
    const property::PropertyChangeSupport& events) {
    // The field is a plain bool, so both sides of this event are set.
    return store(mutex, field, key, value, property::parse_required_boolean,
                 [&](std::string_view k, std::optional<bool> a, std::optional<bool> b) {
                     events.fire_bool_change(k, a, b);
                 });
}
[[nodiscard]] inline CamResult<void> store_optional_text(
    std::mutex& mutex, std::optional<std::string>& field, std::string_view key,
    const property::OptionalValue& value, const property::PropertyChangeSupport& events) {
    return store(
        mutex, field, key, value, property::parse_optional_text,
        [&](std::string_view k, std::optional<std::string> a, std::optional<std::string> b) {
            // Both strings arrive by value and are not used again, so they are handed on without
            // another copy.
            events.fire_text_change(k, std::move(a), std::move(b));
        });
}

// Only builds the error; the caller has to return it. The key is copied into the message, so the
// view need not outlive the call.
inline CamError unknown_key(std::string_view key) {
    return CamError::invalid_argument("unknown property: " + std::string(key));
}

}  // namespace rid_uri::operation::settings
