#pragma once
// The value of one named property of an operation, group, tool or tool
// preset, the small enumerations a value can carry, and the conversions every
// property write goes through (with the messages clients see).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "rid_uri/error.hpp"

namespace rid_uri::property {

// Each enumeration travels as its upper-case name; the number is its stored code.
enum class CutDirection : uint8_t { Climb = 0, Conventional = 1 };
enum class Coolant : uint8_t { Off = 0, Stream = 1, Mist = 2, Air = 3 };
enum class LeadType : uint8_t { None = 0, Arc = 1, Tangent = 2, Perpendicular = 3 };
// The laser mode of a tool preset, stored as its name.
enum class LaserMode : uint8_t { Cut = 0, Engrave = 1 };

std::string_view to_string(CutDirection value);
std::string_view to_string(Coolant value);
std::string_view to_string(LeadType value);
std::string_view to_string(LaserMode value);
// Exact, case-sensitive names; nothing for any other text.
std::optional<CutDirection> parse_cut_direction(std::string_view name);
std::optional<Coolant> parse_coolant(std::string_view name);
std::optional<LeadType> parse_lead_type(std::string_view name);
std::optional<LaserMode> parse_laser_mode(std::string_view name);

// The names of each enumeration in code order.
std::span<const std::string_view> cut_direction_names();
std::span<const std::string_view> coolant_names();
std::span<const std::string_view> lead_type_names();
std::span<const std::string_view> laser_mode_names();

// How the tool goes down into the material. Ramp, Slot and Helix carry an
// angle in degrees; the other kinds ignore it.
struct EntryStrategy {
    enum class Kind : uint8_t {
        None = 0,  // no entry move: what a laser or drag tool gets
        Plunge = 1,
        Laser = 2,
        Ramp = 3,
        Slot = 4,
        Helix = 5,
    };
    Kind kind = Kind::None;
    double angle = 0.0;

    static EntryStrategy none() { return {Kind::None, 0.0}; }
    static EntryStrategy plunge() { return {Kind::Plunge, 0.0}; }
    static EntryStrategy laser() { return {Kind::Laser, 0.0}; }
    static EntryStrategy ramp(double angle) { return {Kind::Ramp, angle}; }
    static EntryStrategy slot(double angle) { return {Kind::Slot, angle}; }
    static EntryStrategy helix(double angle) { return {Kind::Helix, angle}; }

    bool has_angle() const {
        return kind == Kind::Ramp || kind == Kind::Slot || kind == Kind::Helix;
    }
    friend bool operator==(const EntryStrategy& a, const EntryStrategy& b) {
        return a.kind == b.kind && (!a.has_angle() || a.angle == b.angle);
    }
};

std::string_view to_string(EntryStrategy::Kind kind);

// Ramp, Slot and Helix with an angle in degrees: 3 when none is given; an
// angle not above 0 (NaN included) is refused.
[[nodiscard]] CamResult<EntryStrategy> entry_ramp(std::optional<double> angle);
[[nodiscard]] CamResult<EntryStrategy> entry_slot(std::optional<double> angle);
[[nodiscard]] CamResult<EntryStrategy> entry_helix(std::optional<double> angle);
// "Plunge", "Ramp { angle: 5.0 }".
std::string debug_string(const EntryStrategy& entry);

// The upper-case name of a value of any other enumeration.
struct EnumName {
    std::string name;
    friend bool operator==(const EnumName&, const EnumName&) = default;
};

class PropertyValue {
  public:
    // The variants in declaration order.
    enum class Type : uint8_t {
        Bool = 0,
        Int = 1,
        Double = 2,
        Text = 3,
        Direction = 4,
        Coolant = 5,
        LaserMode = 6,
        Entry = 7,
        Enum = 8,
    };
    using Data = std::variant<bool, int64_t, double, std::string, CutDirection, Coolant, LaserMode,
                              EntryStrategy, EnumName>;

    // The special members, the factories and the comparison are defined in
    // the source: inline, every includer would instantiate the variant's
    // copy, move, destruction and comparison machinery again.
    PropertyValue(const PropertyValue& other);
    PropertyValue(PropertyValue&& other) noexcept;
    PropertyValue& operator=(const PropertyValue& other);
    PropertyValue& operator=(PropertyValue&& other) noexcept;
    ~PropertyValue();

    static PropertyValue of_bool(bool v);
    static PropertyValue of_int(int64_t v);
    static PropertyValue of_double(double v);
    static PropertyValue of_text(std::string v);
    static PropertyValue of_direction(CutDirection v);
    static PropertyValue of_coolant(Coolant v);
    static PropertyValue of_laser_mode(LaserMode v);
    static PropertyValue of_entry(EntryStrategy v);
    static PropertyValue of_enum(std::string name);

    Type type() const { return static_cast<Type>(data_.index()); }
    const Data& data() const { return data_; }

    // The payload when the value is of that variant, else nothing.
    const bool* if_bool() const;
    const int64_t* if_int() const;
    const double* if_double() const;
    const std::string* if_text() const;
    const CutDirection* if_direction() const;
    const Coolant* if_coolant() const;
    const LaserMode* if_laser_mode() const;
    const EntryStrategy* if_entry() const;
    // The name held by an Enum value.
    const std::string* if_enum() const;

    friend bool operator==(const PropertyValue& a, const PropertyValue& b);

  private:
    explicit PropertyValue(Data data);
    Data data_;
};

using OptionalValue = std::optional<PropertyValue>;

std::string_view to_string(PropertyValue::Type type);
// The diagnostic form used in messages: the variant name and the payload in
// parentheses (Double(1.5), Int(7), Text("oak"), Direction(CLIMB)).
std::string debug_string(const PropertyValue& value);
// None, or Some( ) around the value's diagnostic form.
std::string debug_string(const OptionalValue& value);

// Conversions used by every property write. A wrong kind of value fails with
// the key, " must be " and the kind's phrase; a required conversion given no
// value fails with the key and " cannot be cleared". An optional conversion
// given no value answers nothing (the caller clears the property).
[[nodiscard]] CamResult<std::optional<double>> parse_optional_number(std::string_view key,
                                                                     const OptionalValue& value);
[[nodiscard]] CamResult<double> parse_required_number(std::string_view key,
                                                      const OptionalValue& value);
[[nodiscard]] CamResult<std::optional<int32_t>> parse_optional_integer(std::string_view key,
                                                                       const OptionalValue& value);
[[nodiscard]] CamResult<int32_t> parse_required_integer(std::string_view key,
                                                        const OptionalValue& value);
[[nodiscard]] CamResult<std::optional<bool>> parse_optional_boolean(std::string_view key,
                                                                    const OptionalValue& value);
[[nodiscard]] CamResult<bool> parse_required_boolean(std::string_view key,
                                                     const OptionalValue& value);
[[nodiscard]] CamResult<std::optional<std::string>> parse_optional_text(std::string_view key,
                                                                        const OptionalValue& value);
[[nodiscard]] CamResult<std::string> parse_required_text(std::string_view key,
                                                         const OptionalValue& value);
// Text and Enum by their text, Direction and Coolant by their names.
[[nodiscard]] CamResult<std::string> parse_enum_name(std::string_view key,
                                                     const OptionalValue& value);

// "set", the key with its first letter in upper case, " does not accept enum
// value " and the name (setCoolant does not accept enum value FLOOD).
CamError enum_value_not_accepted(std::string_view key, std::string_view name);
// "cannot be cleared" and "must be" errors, for setters with rules of their own.
CamError cannot_be_cleared(std::string_view key);
CamError must_be(std::string_view key, std::string_view phrase);

// parse_enum_name, then an exact match among `names`: the index of the name.
[[nodiscard]] CamResult<size_t> parse_enum_choice(std::string_view key, const OptionalValue& value,
                                                  std::span<const std::string_view> names);

}  // namespace rid_uri::property
