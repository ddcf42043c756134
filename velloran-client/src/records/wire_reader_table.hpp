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

}  // namespace velloran_client::records
