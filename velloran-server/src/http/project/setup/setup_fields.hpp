#pragma once
// The setup routes' keys and list entries as the wire declaration
// (velloran_wire/setup.hpp) gives them: the key of a setup member,
// which its route's body and its setup event carry it under, and the
// reading of a keep-out's or a waste area's members into a struct whose
// members the declaration names, by their types and within their ranges.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::http::project::setup {

// The record's key of a setup member, as declared.
template <auto Member>
inline constexpr std::string_view setup_key = velloran_wire::setup_field<Member>().name;

namespace read_detail {

inline std::optional<std::string> read_member(const nlohmann::ordered_json& value,
                                              std::string& out) {
    auto text = operations::fields::read_string(value);
    if (!text)
        return std::move(text.error());
    out = std::move(*text);
    return std::nullopt;
}

inline std::optional<std::string> read_member(const nlohmann::ordered_json& value, double& out) {
    auto number = operations::fields::read_f64(value);
    if (!number)
        return std::move(number.error());
    out = *number;
    return std::nullopt;
}

// Null gives none.
inline std::optional<std::string> read_member(const nlohmann::ordered_json& value,
                                              std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::string text;
    if (auto refusal = read_member(value, text))
        return refusal;
    out = std::move(text);
    return std::nullopt;
}

inline std::optional<std::string> read_member(const nlohmann::ordered_json& value,
                                              std::vector<std::string>& out) {
    if (!value.is_array())
        return operations::invalid_type(value, "a sequence");
    for (const auto& item : value) {
        std::string text;
        if (auto refusal = read_member(item, text))
            return refusal;
        out.push_back(std::move(text));
    }
    return std::nullopt;
}

// A number outside its declared range is refused, naming the member and
// the range; other members have no range to keep.
inline std::optional<std::string> check_range(const velloran_wire::FieldInfo& info, double value) {
    return support::number_out_of_range(info.name, value, info.range.min, info.range.max);
}
template <class T>
std::optional<std::string> check_range(const velloran_wire::FieldInfo&, const T&) {
    return std::nullopt;
}

}  // namespace read_detail

// A list entry (an object or the field-order array) into `R`, whose
// members `fields` declares: each member by its type, the first refusal
// the message; a member left out keeps its default.
template <class R, class Fields>
std::expected<R, std::string> read_declared_entry(const nlohmann::ordered_json& value,
                                                  const Fields& fields, std::string_view record) {
    static constexpr size_t kCount = std::tuple_size_v<Fields>;
    const std::array<std::string_view, kCount> keys =
        std::apply([](const auto&... f) { return std::array{f.info.name...}; }, fields);
    R out;
    auto refusal = operations::fields::read_record(
        value, keys, record,
        [&](size_t index, const nlohmann::ordered_json& member) -> std::optional<std::string> {
            std::optional<std::string> refused;
            size_t at = 0;
            std::apply(
                [&](const auto&... f) {
                    const auto read_one = [&](const auto& one) {
                        refused = read_detail::read_member(member, out.*one.member);
                        if (!refused)
                            refused = read_detail::check_range(one.info, out.*one.member);
                    };
                    ((at++ == index ? read_one(f) : (void)0), ...);
                },
                fields);
            return refused;
        });
    if (refusal)
        return std::unexpected(std::move(*refusal));
    return out;
}

}  // namespace velloran_server::http::project::setup
