#pragma once
// A record's reader table built from its wire declaration
// (velloran_wire/): one `field<member>(key)` per declared field, in
// the declared order. `Wire` is the declared table over the client's
// struct, held in a constant of static storage.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "velloran_client/records/field.hpp"
#include "velloran_wire/field.hpp"

namespace velloran_client::records {

template <const auto& Wire>
constexpr auto wire_field_specs() {
    using Table = std::remove_cvref_t<decltype(Wire)>;
    return []<size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldSpec, sizeof...(I)>{
            field<std::get<I>(Wire).member>(std::get<I>(Wire).info.name)...};
    }
    (std::make_index_sequence<std::tuple_size_v<Table>>{});
}

// The same with a second key for the field `key` names.
template <const auto& Wire>
constexpr auto wire_field_specs(std::string_view key, std::string_view alias) {
    auto specs = wire_field_specs<Wire>();
    for (FieldSpec& spec : specs) {
        if (spec.key == key) {
            spec.alias = alias;
        }
    }
    return specs;
}

// The key the declaration `Wire` gives the field `Member` holds; a member
// no field declares does not compile.
template <const auto& Wire, auto Member>
inline constexpr std::string_view wire_key = velloran_wire::find_field<Member>(Wire).name;

// `specs` with the fields of the same keys as `changed` replaced by them: the
// fields whose reading rule (a codec) or absence rule is not their type's.
// A key the specs do not hold does not compile.
template <size_t N, size_t M>
constexpr std::array<FieldSpec, N> with_fields(std::array<FieldSpec, N> specs,
                                               const std::array<FieldSpec, M>& changed) {
    for (const FieldSpec& one : changed) {
        bool found = false;
        for (FieldSpec& spec : specs) {
            if (spec.key == one.key) {
                spec = one;
                found = true;
            }
        }
        if (!found) {
            throw "a changed field that the declaration does not hold";
        }
    }
    return specs;
}

}  // namespace velloran_client::records
