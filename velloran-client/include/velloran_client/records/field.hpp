#pragma once
// The field tables of client records and the codecs of their field types.
//
// A record is a plain struct; its table (`record_spec`, declared beside the
// record and defined in its source) lists each field's JSON key, absence rule,
// optional alias and codec, in the record's declared order. One table drives
// both readers: of answer text (`TextReader`, one pass over the tokens) and of
// a parsed value (`ValueReader`). The codecs give each field type's reading
// rule once for both:
//
//   std::string             StringCodec     "a string"
//   bool                    BoolCodec       "a boolean"
//   8 to 64-bit integers    IntCodec<T>     "i32", "u64", ...
//   double                  F64Codec        "f64" (any number)
//   std::vector<T>          ListCodec<C>    "a sequence"
//   std::optional<T>        OptionalCodec<C>  null gives none
//   std::map<string,string> StringMapCodec  "a map", held sorted by key
//   JsonValue               JsonCodec (any value) or ValueMapCodec ("a map")
//   a record R              RecordCodec<R>  "struct R"; an object or the
//                                           positional array form
//   Boxed<R>                BoxedCodec<R>   null gives none, else a record
//   an enumeration E        EnumCodec<E>    its names, "string or map"

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velloran_client/records/boxed.hpp"
#include "velloran_client/records/read_error.hpp"
#include "velloran_client/records/text_reader.hpp"
#include "velloran_client/records/value_reader.hpp"

namespace velloran_client::records {

// What an absent key gives. Defaulted: the record's default; null refused
// (an optional field's default is none, and its codec takes null as none).
// NullGivesDefault: absent and null both give the default. Required: absent
// ends the read with "missing field `key`".
enum class Absence : uint8_t { Defaulted, NullGivesDefault, Required };

struct FieldSpec {
    std::string_view key;
    Absence absence = Absence::Defaulted;
    // A second key the field answers to; empty for none.
    std::string_view alias;
    bool (*read_text)(TextReader& in, void* record) = nullptr;
    bool (*read_value)(ValueReader& in, const JsonValue& value, void* record) = nullptr;
    // Sets the field to the record's default.
    void (*reset)(void* record) = nullptr;
};

struct RecordSpec {
    std::string_view name;       // "PathDto": in the callers' messages
    std::string_view expecting;  // "struct PathDto": in type errors
    std::span<const FieldSpec> fields;
};

// The field a key names (its place in the table, from 0), by exact
// comparison with each field's key and alias; none for any other key.
std::optional<size_t> find_field_index(const RecordSpec& spec, std::string_view key);
// The same as a field number, from 1: the named key matchers of records.
std::optional<size_t> field_number(const RecordSpec& spec, std::string_view key);

// Read a record whose fields are already at their defaults.
[[nodiscard]] bool read_record_text(TextReader& in, const RecordSpec& spec, void* record);
[[nodiscard]] bool read_record_value(ValueReader& in, const JsonValue& value,
                                     const RecordSpec& spec, void* record);

// One member of an object set aside for a record whose keys stand at that
// object's own level, beside another record's (the project record in the
// project state, the part in an element of its `parts`).
struct SetAsideEntry {
    std::string_view key;
    const JsonValue* value = nullptr;
};

// Reads a record from set-aside members: those whose keys are its fields, in
// their order; the others are passed over. A field met twice fails naming
// its key. Fields not met keep the values the record holds (its defaults).
[[nodiscard]] bool read_record_entries(ValueReader& in, std::span<const SetAsideEntry> entries,
                                       const RecordSpec& spec, void* record);

// ---- scalar codecs -------------------------------------------------------

struct StringCodec {
    static bool read_text(TextReader& in, std::string& out);
    static bool read_value(ValueReader& in, const JsonValue& value, std::string& out);
};

struct BoolCodec {
    static bool read_text(TextReader& in, bool& out);
    static bool read_value(ValueReader& in, const JsonValue& value, bool& out);
};

struct F64Codec {
    static bool read_text(TextReader& in, double& out);
    static bool read_value(ValueReader& in, const JsonValue& value, double& out);
};

// The accepted range of an integer field and its name in messages.
struct IntRange {
    std::string_view name;
    int64_t min = 0;
    uint64_t max = 0;
};
// On success `out` is a U64 or I64 number within the range.
[[nodiscard]] bool read_integer_text(TextReader& in, const IntRange& range, Number& out);
[[nodiscard]] bool read_integer_value(ValueReader& in, const JsonValue& value,
                                      const IntRange& range, Number& out);

template <std::integral T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

template <std::integral T>
struct IntCodec {
    static constexpr IntRange kRange{integer_name<T>(), std::numeric_limits<T>::min(),
                                     static_cast<uint64_t>(std::numeric_limits<T>::max())};
    static T narrow(const Number& n) {
        return n.kind == Number::Kind::U64 ? static_cast<T>(n.u64) : static_cast<T>(n.i64);
    }
    static bool read_text(TextReader& in, T& out) {
        Number n;
        if (!read_integer_text(in, kRange, n)) {
            return false;
        }
        out = narrow(n);
        return true;
    }
    static bool read_value(ValueReader& in, const JsonValue& value, T& out) {
        Number n;
        if (!read_integer_value(in, value, kRange, n)) {
            return false;
        }
        out = narrow(n);
        return true;
    }
};

// Any JSON value, held as read.
struct JsonCodec {
    static bool read_text(TextReader& in, JsonValue& out);
    static bool read_value(ValueReader& in, const JsonValue& value, JsonValue& out);
};

// A JSON object of any values, keeping the order of its keys.
struct ValueMapCodec {
    static bool read_text(TextReader& in, JsonValue& out);
    static bool read_value(ValueReader& in, const JsonValue& value, JsonValue& out);
};

using StringMap = std::map<std::string, std::string>;

struct StringMapCodec {
    static bool read_text(TextReader& in, StringMap& out);
    static bool read_value(ValueReader& in, const JsonValue& value, StringMap& out);
};

// ---- enumerations --------------------------------------------------------

// Reads one of `names` (exact case) or an object with exactly one such key
// whose value is null; `index` is the name's place in the list.
[[nodiscard]] bool read_enum_text(TextReader& in, std::span<const std::string_view> names,
                                  size_t& index);
[[nodiscard]] bool read_enum_value(ValueReader& in, const JsonValue& value,
                                   std::span<const std::string_view> names, size_t& index);

// An enumeration E takes part through
// `std::span<const std::string_view> enum_names(std::type_identity<E>)`, its
// wire names in the order of its values.
template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
    {
        enum_names(std::type_identity<E>{})
        } -> std::convertible_to<std::span<const std::string_view>>;
};

template <WireEnum E>
struct EnumCodec {
    static bool read_text(TextReader& in, E& out) {
        size_t index = 0;
        if (!read_enum_text(in, enum_names(std::type_identity<E>{}), index)) {
            return false;
        }
        out = static_cast<E>(index);
        return true;
    }
    static bool read_value(ValueReader& in, const JsonValue& value, E& out) {
        size_t index = 0;
        if (!read_enum_value(in, value, enum_names(std::type_identity<E>{}), index)) {
            return false;
        }
        out = static_cast<E>(index);
        return true;
    }
};

// ---- records -------------------------------------------------------------

// A record R takes part through `const RecordSpec& record_spec(std::type_identity<R>)`.
template <class R>
concept Record = requires {
    { record_spec(std::type_identity<R>{}) } -> std::same_as<const RecordSpec&>;
};

template <Record R>
const RecordSpec& spec_of() {
    return record_spec(std::type_identity<R>{});
}

template <Record R>
struct RecordCodec {
    static bool read_text(TextReader& in, R& out) {
        return read_record_text(in, spec_of<R>(), &out);
    }
    static bool read_value(ValueReader& in, const JsonValue& value, R& out) {
        return read_record_value(in, value, spec_of<R>(), &out);
    }
};

template <Record R>
struct BoxedCodec {
    static bool read_text(TextReader& in, Boxed<R>& out) {
        if (in.take_null()) {
            out.reset();
            return true;
        }
        return !in.failed() && RecordCodec<R>::read_text(in, out.emplace());
    }
    static bool read_value(ValueReader& in, const JsonValue& value, Boxed<R>& out) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return RecordCodec<R>::read_value(in, value, out.emplace());
    }
};

// ---- containers ----------------------------------------------------------

template <class Elem>
struct ListCodec {
    template <class T>
    static bool read_text(TextReader& in, std::vector<T>& out) {
        if (!in.begin_array()) {
            return false;
        }
        out.clear();
        bool more = true;
        for (bool first = true;; first = false) {
            if (!in.next_element(first, more)) {
                return false;
            }
            if (!more) {
                return true;
            }
            if (!Elem::read_text(in, out.emplace_back())) {
                return false;
            }
        }
    }
    template <class T>
    static bool read_value(ValueReader& in, const JsonValue& value, std::vector<T>& out) {
        if (!value.is_array()) {
            return in.invalid_type(value, "a sequence");
        }
        if (!in.enter()) {
            return false;
        }
        out.clear();
        out.reserve(value.size());
        for (const JsonValue& item : value) {
            if (!Elem::read_value(in, item, out.emplace_back())) {
                return false;
            }
        }
        in.leave();
        return true;
    }
};

template <class Inner>
struct OptionalCodec {
    template <class T>
    static bool read_text(TextReader& in, std::optional<T>& out) {
        if (in.take_null()) {
            out.reset();
            return true;
        }
        return !in.failed() && Inner::read_text(in, out.emplace());
    }
    template <class T>
    static bool read_value(ValueReader& in, const JsonValue& value, std::optional<T>& out) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return Inner::read_value(in, value, out.emplace());
    }
};

// ---- the codec of a field type -------------------------------------------

template <class T>
struct DefaultCodec;

template <>
struct DefaultCodec<std::string> {
    using type = StringCodec;
};
template <>
struct DefaultCodec<bool> {
    using type = BoolCodec;
};
template <>
struct DefaultCodec<double> {
    using type = F64Codec;
};
template <std::integral T>
requires(!std::same_as<T, bool>) struct DefaultCodec<T> {
    using type = IntCodec<T>;
};
template <>
struct DefaultCodec<JsonValue> {
    using type = JsonCodec;
};
template <>
struct DefaultCodec<StringMap> {
    using type = StringMapCodec;
};
template <WireEnum E>
struct DefaultCodec<E> {
    using type = EnumCodec<E>;
};
template <Record R>
struct DefaultCodec<R> {
    using type = RecordCodec<R>;
};
template <Record R>
struct DefaultCodec<Boxed<R>> {
    using type = BoxedCodec<R>;
};
template <class T>
struct DefaultCodec<std::vector<T>> {
    using type = ListCodec<typename DefaultCodec<T>::type>;
};
template <class T>
struct DefaultCodec<std::optional<T>> {
    using type = OptionalCodec<typename DefaultCodec<T>::type>;
};

template <class T>
using CodecFor = typename DefaultCodec<T>::type;

template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
    using record = R;
    using type = T;
};

// One row of a record's table: `field<&PathDto::id>("id")`; a field type
// with a reading rule other than its type's names the codec second.
template <auto Member, class Codec = CodecFor<typename MemberTraits<decltype(Member)>::type>>
constexpr FieldSpec field(std::string_view key, Absence absence = Absence::Defaulted,
                          std::string_view alias = {}) {
    using R = typename MemberTraits<decltype(Member)>::record;
    return FieldSpec{
        key,
        absence,
        alias,
        [](TextReader& in, void* record) {
            return Codec::read_text(in, static_cast<R*>(record)->*Member);
        },
        [](ValueReader& in, const JsonValue& value, void* record) {
            return Codec::read_value(in, value, static_cast<R*>(record)->*Member);
        },
        [](void* record) {
            static const R defaults{};
            static_cast<R*>(record)->*Member = defaults.*Member;
        },
    };
}

// ---- entry points --------------------------------------------------------

// Reads a T from the whole text of an answer body: optional white space, the
// value, optional white space, nothing else.
template <class T, class Codec = CodecFor<T>>
[[nodiscard]] ReadResult<T> read_text(std::string_view text) {
    TextReader in(text);
    T out{};
    if (!Codec::read_text(in, out) || !in.finish()) {
        return std::unexpected(in.error());
    }
    return out;
}

// Reads a T from the value a text reader stands at (inside a larger answer).
template <class T, class Codec = CodecFor<T>>
[[nodiscard]] bool read_from(TextReader& in, T& out) {
    return Codec::read_text(in, out);
}

// Reads a T from a parsed JSON value.
template <class T, class Codec = CodecFor<T>>
[[nodiscard]] ReadResult<T> read_value(const JsonValue& value) {
    ValueReader in;
    T out{};
    if (!Codec::read_value(in, value, out)) {
        return std::unexpected(in.error());
    }
    return out;
}

// Reads any JSON value from the whole text of an answer body, by the rules of
// the records' readers (numbers, nesting limit, repeated keys).
[[nodiscard]] ReadResult<JsonValue> read_json_text(std::string_view text);

}  // namespace velloran_client::records
