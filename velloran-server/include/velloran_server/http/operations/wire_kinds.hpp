#pragma once
// A request body's members held against their wire declaration
// (velloran_wire/): a member the table declares must be of the declared
// kind, so that "supports_laser": "yes" is refused instead of read as false.
// Null and an absent member pass (the reader's own rule for them applies:
// a default, or a refusal of a required member); a value of the right kind
// is then read by its field's own rules (ranges, words, integers cut toward
// zero). An object may also come as an array of its fields in order, the
// form the record readers here take (fields::read_record).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_wire/field.hpp"

namespace velloran_server::http::operations {

// Whether `value` (not null) is of `kind`.
bool is_wire_kind(const nlohmann::ordered_json& value, velloran_wire::Kind kind);
// The kind as the wording's "expected" part: "a string", "a boolean", ...
std::string_view wire_kind_words(velloran_wire::Kind kind);

// The refusal of the first declared member of `body`, in the table's order,
// whose value is of another kind: "<key>: invalid type: <found>, expected
// <kind>"; none when every one fits (or `body` is no object).
template <class Fields>
std::optional<std::string> wrong_wire_kind(const nlohmann::ordered_json& body,
                                           const Fields& fields) {
    std::optional<std::string> refusal;
    if (!body.is_object())
        return refusal;
    std::apply(
        [&](const auto&... field) {
            (
                [&](const velloran_wire::FieldInfo& info) {
                    if (refusal)
                        return;
                    const auto found = body.find(info.name);
                    if (found == body.end() || found->is_null() || is_wire_kind(*found, info.kind))
                        return;
                    refusal = std::string(info.name) + ": " +
                              invalid_type(*found, wire_kind_words(info.kind));
                }(field.info),
                ...);
        },
        fields);
    return refusal;
}

}  // namespace velloran_server::http::operations
