/*
 * Holds one property value as a tagged variant and turns loosely typed input into the exact type a
 * setter wants. Values enter through the of_ factories and are read back through the if_ getters,
 * which the parse_ functions use to accept a type or answer with an invalid-argument error naming
 * the key. An empty OptionalValue means the property is being cleared, which the optional parsers
 * pass on and the required ones refuse. The name tables at the top serve both directions, from
 * enumerator to text and from text to enumerator.
 */
#include "rid_uri/property/property_value.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"

namespace rid_uri::property {
namespace {

// The tables are indexed by the enumerator's numeric value, so their order must follow the enum
// declarations. A swapped pair would still compile, yet change what is printed and what is parsed.
constexpr std::array<std::string_view, 2> kCutDirectionNames = {"CLIMB", "CONVENTIONAL"};
constexpr std::array<std::string_view, 4> kCoolantNames = {"OFF", "STREAM", "MIST", "AIR"};
constexpr std::array<std::string_view, 4> kLeadTypeNames = {"NONE", "ARC", "TANGENT",
                                                            "PERPENDICULAR"};
constexpr std::array<std::string_view, 2> kLaserModeNames = {"CUT", "ENGRAVE"};
constexpr std::array<std::string_view, 6> kEntryKindNames = {"None", "Plunge", "Laser",
                                                             "Ramp", "Slot",   "Helix"};
constexpr std::array<std::string_view, 9> kTypeNames = {
    "Bool", "Int", "Double", "Text", "Direction", "Coolant", "LaserMode", "Entry", "Enum"};

// The enumerator becomes an array index. A value beyond the table, such as 2 for the two laser
// modes, yields "?" instead of reading out of bounds.
template <typename E, size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : std::string_view("?");
}

// Inverse of name_of: the position of the match is cast back to the enum. The comparison is exact,
// so "climb" does not find "CLIMB".
template <typename E, size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Both ends are included: 2147483647 fits, 2147483648 does not.
bool fits_i32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Optional number: Double unchanged, an Int within the 32-bit range as a double.
std::optional<double> as_number(const PropertyValue& value) {
    if (const double* d = value.if_double()) {
        return *d;
    }
    // The range check applies to Int only: 2147483648 is refused as an Int but passes as a Double.
    // Every 32-bit integer has an exact double, so the cast loses nothing.
    if (const int64_t* i = value.if_int(); i != nullptr && fits_i32(*i)) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

// A Double is refused even when it is whole, so 3.0 does not count as 3. The range check has to
// come before the narrowing cast.
std::optional<int32_t> as_integer(const PropertyValue& value) {
    if (const int64_t* i = value.if_int(); i != nullptr && fits_i32(*i)) {
        return static_cast<int32_t>(*i);
    }
    return std::nullopt;
}

// These phrases complete the sentence "<key> must be ..." built by must_be.
constexpr std::string_view kNumber = "a number";
constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kBoolean = "a boolean";
constexpr std::string_view kText = "text";
constexpr std::string_view kEnumName = "an enum name string";

}  // namespace

PropertyValue::PropertyValue(Data data) : data_(std::move(data)) {}
PropertyValue::PropertyValue(const PropertyValue& other) = default;
// Being noexcept lets standard containers move values instead of copying them when they grow.
PropertyValue::PropertyValue(PropertyValue&& other) noexcept = default;
PropertyValue& PropertyValue::operator=(const PropertyValue& other) = default;
PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept = default;
PropertyValue::~PropertyValue() = default;

// Each factory picks its alternative by index, so no implicit conversion can choose another one.
// The indices here, in the if_ getters and in the Data variant have to stay in step.
PropertyValue PropertyValue::of_bool(bool v) {
    return PropertyValue(Data(std::in_place_index<0>, v));
}
PropertyValue PropertyValue::of_int(int64_t v) {
    return PropertyValue(Data(std::in_place_index<1>, v));
}
PropertyValue PropertyValue::of_double(double v) {
    return PropertyValue(Data(std::in_place_index<2>, v));
}
PropertyValue PropertyValue::of_text(std::string v) {
    return PropertyValue(Data(std::in_place_index<3>, std::move(v)));
}
PropertyValue PropertyValue::of_direction(CutDirection v) {
    return PropertyValue(Data(std::in_place_index<4>, v));
}
PropertyValue PropertyValue::of_coolant(Coolant v) {
    return PropertyValue(Data(std::in_place_index<5>, v));
}
PropertyValue PropertyValue::of_laser_mode(LaserMode v) {
    return PropertyValue(Data(std::in_place_index<6>, v));
}
PropertyValue PropertyValue::of_entry(EntryStrategy v) {
    return PropertyValue(Data(std::in_place_index<7>, v));
}
// The name is wrapped in EnumName, which keeps it a separate alternative from plain text:
// of_text("MIST") and of_enum("MIST") are not equal.
PropertyValue PropertyValue::of_enum(std::string name) {
    return PropertyValue(Data(std::in_place_index<8>, EnumName{std::move(name)}));
}

// The getters return null when another alternative is held. Otherwise the pointer refers into this
// object, and must not be used after the value is reassigned or destroyed.
const bool* PropertyValue::if_bool() const {
    return std::get_if<0>(&data_);
}
const int64_t* PropertyValue::if_int() const {
    return std::get_if<1>(&data_);
}
const double* PropertyValue::if_double() const {
    return std::get_if<2>(&data_);
}
const std::string* PropertyValue::if_text() const {
    return std::get_if<3>(&data_);
}
const CutDirection* PropertyValue::if_direction() const {
    return std::get_if<4>(&data_);
}
const Coolant* PropertyValue::if_coolant() const {
    return std::get_if<5>(&data_);
}
const LaserMode* PropertyValue::if_laser_mode() const {
    return std::get_if<6>(&data_);
}
const EntryStrategy* PropertyValue::if_entry() const {
    return std::get_if<7>(&data_);
}
// Looks through the EnumName wrapper, so callers get a plain string pointer as they do from
// if_text.
const std::string* PropertyValue::if_enum() const {
    const EnumName* e = std::get_if<8>(&data_);
    return e != nullptr ? &e->name : nullptr;
}

// Variants are equal only if they hold the same alternative, so Int 1 differs from Double 1.0. A
// Double holding NaN is not equal even to itself.
bool operator==(const PropertyValue& a, const PropertyValue& b) {
    return a.data_ == b.data_;
}

// The returned views point at string literals, so they stay valid for the whole run of the
// program.
std::string_view to_string(CutDirection value) {
    return name_of(kCutDirectionNames, value);
}
std::string_view to_string(Coolant value) {
    return name_of(kCoolantNames, value);
}
std::string_view to_string(LeadType value) {
    return name_of(kLeadTypeNames, value);
}
std::string_view to_string(LaserMode value) {
    return name_of(kLaserModeNames, value);
}
std::string_view to_string(EntryStrategy::Kind kind) {
    return name_of(kEntryKindNames, kind);
}
std::string_view to_string(PropertyValue::Type type) {
    return name_of(kTypeNames, type);
}

std::optional<CutDirection> parse_cut_direction(std::string_view name) {
    return find_name<CutDirection>(kCutDirectionNames, name);
}
std::optional<Coolant> parse_coolant(std::string_view name) {
    return find_name<Coolant>(kCoolantNames, name);
}
std::optional<LeadType> parse_lead_type(std::string_view name) {
    return find_name<LeadType>(kLeadTypeNames, name);
}
std::optional<LaserMode> parse_laser_mode(std::string_view name) {
    return find_name<LaserMode>(kLaserModeNames, name);
}

// A name's position in these spans equals its enumerator's value, so an index from
// parse_enum_choice can be cast back to the enum.
std::span<const std::string_view> cut_direction_names() {
    return kCutDirectionNames;
}
std::span<const std::string_view> coolant_names() {
    return kCoolantNames;
}
std::span<const std::string_view> lead_type_names() {
    return kLeadTypeNames;
}
std::span<const std::string_view> laser_mode_names() {
    return kLaserModeNames;
}

std::string debug_string(const EntryStrategy& entry) {
    std::string out(to_string(entry.kind));
    // The doubled braces print as single ones. A kind without an angle prints as its bare name.
    if (entry.has_angle()) {
        out += fmt::format(" {{ angle: {} }}", lib_base::format_short(entry.angle));
    }
    return out;
}

// Writes the type name around the payload, as in Bool(true) or Direction(CLIMB). The getters are
// dereferenced without a null check, which relies on type() naming the alternative that is held.
std::string debug_string(const PropertyValue& value) {
    std::string payload;
    switch (value.type()) {
        case PropertyValue::Type::Bool:
            payload = *value.if_bool() ? "true" : "false";
            break;
        case PropertyValue::Type::Int:
            payload = fmt::format("{}", *value.if_int());
            break;
        case PropertyValue::Type::Double:
            payload = lib_base::format_short(*value.if_double());
            break;
        case PropertyValue::Type::Text:
            payload = debug_quoted(*value.if_text());
            break;
        case PropertyValue::Type::Direction:
            payload = to_string(*value.if_direction());
            break;
        case PropertyValue::Type::Coolant:
            payload = to_string(*value.if_coolant());
            break;
        case PropertyValue::Type::LaserMode:
            payload = to_string(*value.if_laser_mode());
            break;
        case PropertyValue::Type::Entry:
            payload = debug_string(*value.if_entry());
            break;
        case PropertyValue::Type::Enum:
            payload = debug_quoted(*value.if_enum());
            break;
    }
    return fmt::format("{}({})", to_string(value.type()), payload);
}

// An empty value prints as None, and Int 5 as Some(Int(5)).
std::string debug_string(const OptionalValue& value) {
    if (!value) {
        return "None";
    }
    return fmt::format("Some({})", debug_string(*value));
}

CamError cannot_be_cleared(std::string_view key) {
    return CamError::invalid_argument(fmt::format("{} cannot be cleared", key));
}

CamError must_be(std::string_view key, std::string_view phrase) {
    return CamError::invalid_argument(fmt::format("{} must be {}", key, phrase));
}

// Builds a setter-like name from the key: "coolant" with "FOG" gives "setCoolant does not accept
// enum value FOG". Only a leading ASCII letter is raised, independent of the locale, and an empty
// key is left as it is.
CamError enum_value_not_accepted(std::string_view key, std::string_view name) {
    std::string capitalised(key);
    if (!capitalised.empty() && capitalised[0] >= 'a' && capitalised[0] <= 'z') {
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    }
    return CamError::invalid_argument(
        fmt::format("set{} does not accept enum value {}", capitalised, name));
}

CamResult<std::optional<double>> parse_optional_number(std::string_view key,
                                                       const OptionalValue& value) {
    if (!value) {
        // An empty optional is a success here and tells the caller to clear the property. Failure
        // travels in the error side of the result, so the two cannot be confused.
        return std::optional<double>();
    }
    if (auto number = as_number(*value)) {
        return number;
    }
    return std::unexpected(must_be(key, kNumber));
}

// Differs from the optional form in one case: an empty value is an error, with its own message so
// that clearing is not reported as a wrong type.
CamResult<double> parse_required_number(std::string_view key, const OptionalValue& value) {
    if (!value) {
        return std::unexpected(cannot_be_cleared(key));
    }
    if (auto number = as_number(*value)) {
        return *number;
    }
    return std::unexpected(must_be(key, kNumber));
}

CamResult<std::optional<int32_t>> parse_optional_integer(std::string_view key,
                                                         const OptionalValue& value) {
    if (!value) {
        return std::optional<int32_t>();
    }
    // An Int outside the 32-bit range ends in the same "must be an integer" error as a value of
    // another type.
    if (auto integer = as_integer(*value)) {
        return integer;
    }
    return std::unexpected(must_be(key, kInteger));
}

CamResult<int32_t> parse_required_integer(std::string_view key, const OptionalValue& value) {
    if (!value) {
        return std::unexpected(cannot_be_cleared(key));
    }
    if (auto integer = as_integer(*value)) {
        return *integer;
    }
    return std::unexpected(must_be(key, kInteger));
}

CamResult<std::optional<bool>> parse_optional_boolean(std::string_view key,
                                                      const OptionalValue& value) {
    if (!value) {
        return std::optional<bool>();
    }
    // Only a Bool is accepted; neither Int 1 nor the text "true" is converted.
    if (const bool* b = value->if_bool()) {
        return std::optional<bool>(*b);
    }
    return std::unexpected(must_be(key, kBoolean));
}

CamResult<bool> parse_required_boolean(std::string_view key, const OptionalValue& value) {
    if (!value) {
        return std::unexpected(cannot_be_cleared(key));
    }
    if (const bool* b = value->if_bool()) {
        return *b;
    }
    return std::unexpected(must_be(key, kBoolean));
}

CamResult<std::optional<std::string>> parse_optional_text(std::string_view key,
                                                          const OptionalValue& value) {
    if (!value) {
        return std::optional<std::string>();
    }
    // An empty string is still text and is returned as a value, not taken as clearing. An Enum
    // value is refused here, though parse_enum_name takes both.
    if (const std::string* t = value->if_text()) {
        return std::optional<std::string>(*t);
    }
    return std::unexpected(must_be(key, kText));
}

CamResult<std::string> parse_required_text(std::string_view key, const OptionalValue& value) {
    if (!value) {
        return std::unexpected(cannot_be_cleared(key));
    }
    if (const std::string* t = value->if_text()) {
        return *t;
    }
    return std::unexpected(must_be(key, kText));
}

// Accepts a name as Text or Enum, or a Direction or Coolant value turned back into its table name.
// A LaserMode or Entry value falls through to the error. Whether the name is a known one is not
// checked here.
CamResult<std::string> parse_enum_name(std::string_view key, const OptionalValue& value) {
    if (!value) {
        return std::unexpected(cannot_be_cleared(key));
    }
    if (const std::string* t = value->if_text()) {
        return *t;
    }
    if (const std::string* e = value->if_enum()) {
        return *e;
    }
    if (const CutDirection* d = value->if_direction()) {
        return std::string(to_string(*d));
    }
    if (const Coolant* c = value->if_coolant()) {
        return std::string(to_string(*c));
    }
    return std::unexpected(must_be(key, kEnumName));
}

// Gets the name first, passing on any error from that step, then returns its index in `names`.
// With the coolant names, "MIST" gives 2; a name that is not listed gives the "does not accept"
// error.
CamResult<size_t> parse_enum_choice(std::string_view key, const OptionalValue& value,
                                    std::span<const std::string_view> names) {
    auto name = parse_enum_name(key, value);
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *name) {
            return i;
        }
    }
    return std::unexpected(enum_value_not_accepted(key, *name));
}

namespace {

[[nodiscard]] CamResult<EntryStrategy> entry_with_angle(EntryStrategy::Kind kind,
                                                        std::optional<double> angle) {
    // An omitted angle becomes 3.0, while an explicit one is used as given.
    const double value = angle.value_or(3.0);
    // Written as a negated comparison so that NaN is refused along with zero and negative angles;
    // `value <= 0.0` would let NaN through.
    if (!(value > 0.0)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Ramp angle must be positive, got: {}", lib_base::format_short(value))));
    }
    return EntryStrategy{kind, value};
}

}  // namespace

// The three public builders differ only in the kind they pass, so they share one default angle and
// one check.
CamResult<EntryStrategy> entry_ramp(std::optional<double> angle) {
    return entry_with_angle(EntryStrategy::Kind::Ramp, angle);
}
CamResult<EntryStrategy> entry_slot(std::optional<double> angle) {
    return entry_with_angle(EntryStrategy::Kind::Slot, angle);
}
CamResult<EntryStrategy> entry_helix(std::optional<double> angle) {
    return entry_with_angle(EntryStrategy::Kind::Helix, angle);
}

}  // namespace rid_uri::property
