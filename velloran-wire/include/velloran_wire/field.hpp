#pragma once
// The parts every wire record's declaration is made of: a field's JSON key,
// kind, nullability and range, bound to the member of a struct that holds
// it. A record's table (machine.hpp, tool.hpp) is a template of the struct,
// whose members carry the keys' names, so the server's structs and the
// client's walk one declaration; find_field gives the declaration of one
// member at compile time.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace velloran_wire {

// The JSON kind of a field's value (besides null, where it may be null).
enum class Kind : uint8_t { String, Integer, Number, Boolean, Object, Array };

// The values a field takes: a number within [min, max] (above min, not at
// it, where min_exclusive); a text among the words of an enumeration (the
// case as written); an object of the API document's schema of that name
// (none: an object of any members); an array whose items are of the kind
// `items` (for numbers, within [min, max] each).
struct Range {
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    std::span<const std::string_view> words = {};
    std::string_view schema = {};
    Kind items = Kind::String;
    bool min_exclusive = false;
};

struct FieldInfo {
    std::string_view name;
    Kind kind = Kind::String;
    bool nullable = false;
    Range range = {};
};

template <class R, class T>
struct Field {
    FieldInfo info;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(T R::*member, FieldInfo info) {
    return {info, member};
}

template <class P>
struct MemberClass;
template <class R, class T>
struct MemberClass<T R::*> {
    using type = R;
};

// The declaration among `fields` (a record's table) of the field `Member`
// holds. A member that no field declares stops the build.
template <auto Member, class Fields>
consteval FieldInfo find_field(const Fields& fields) {
    FieldInfo found;
    std::apply(
        [&](const auto&... f) {
            (
                [&](const auto& one) {
                    if constexpr (std::is_same_v<decltype(one.member), decltype(Member)>) {
                        if (one.member == Member)
                            found = one.info;
                    }
                }(f),
                ...);
        },
        fields);
    // Reached only by a member no field declares: it stops the build.
    if (found.name.empty())
        throw "not a field of the record";
    return found;
}

// The keys of a table, in its order: the positions of a record's array
// form.
template <class Fields>
constexpr auto field_names(const Fields& fields) {
    return std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.info.name...}; },
        fields);
}

// The `meta` object that every library record (machine, tool, preset,
// material) ends with, and its members.
inline constexpr FieldInfo kLibraryMeta{"meta", Kind::Object, false, {.schema = "LibraryMeta"}};

template <class M>
constexpr auto library_meta_fields() {
    using enum Kind;
    return std::tuple{field(&M::is_default, {"is_default", Boolean}),
                      field(&M::is_user_modified, {"is_user_modified", Boolean})};
}

}  // namespace velloran_wire
