/*
 * Pins the variants of PropertyValue, their debug text, and the conversions that turn an optional
 * value into a number, integer, boolean, text or enum name. A conversion gives back either a
 * result or a CamError, and the messages are compared word for word. Empty input stands for
 * clearing a property: the optional conversions pass it on as an empty result and the required
 * ones refuse it. A value of the wrong variant is refused by both, with the same message.
 */
#include "rid_uri/property/property_value.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace rid_uri::property::property_value_test {
namespace {

using V = PropertyValue;

TEST(PropertyValue, DiagnosticForms) {
    struct Case {
        OptionalValue value;
        std::string text;
    };
    // Whole doubles keep a ".0" (118.0), while very small and very large ones switch to an
    // exponent (1e-5, 1e16). Text and Enum payloads are quoted, with inner quotes escaped;
    // Direction, Coolant and LaserMode names are not.
    const Case cases[] = {
        {V::of_double(1.5), "Some(Double(1.5))"},
        {V::of_double(1e-5), "Some(Double(1e-5))"},
        {V::of_double(118.0), "Some(Double(118.0))"},
        {V::of_double(-2.5), "Some(Double(-2.5))"},
        {V::of_double(1e16), "Some(Double(1e16))"},
        {V::of_double(std::nan("")), "Some(Double(NaN))"},
        {V::of_double(-std::numeric_limits<double>::infinity()), "Some(Double(-inf))"},
        {V::of_int(7), "Some(Int(7))"},
        {V::of_bool(true), "Some(Bool(true))"},
        {V::of_text("o\"k"), "Some(Text(\"o\\\"k\"))"},
        {V::of_direction(CutDirection::Conventional), "Some(Direction(CONVENTIONAL))"},
        {V::of_coolant(Coolant::Mist), "Some(Coolant(MIST))"},
        {V::of_laser_mode(LaserMode::Engrave), "Some(LaserMode(ENGRAVE))"},
        {V::of_entry(EntryStrategy::ramp(3.0)), "Some(Entry(Ramp { angle: 3.0 }))"},
        {V::of_entry(EntryStrategy::plunge()), "Some(Entry(Plunge))"},
        {V::of_enum("ARC"), "Some(Enum(\"ARC\"))"},
        {std::nullopt, "None"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debug_string(c.value), c.text);
    }
    // The Some(...) wrapper belongs to the optional form; a bare value prints without it.
    EXPECT_EQ(debug_string(V::of_double(1.5)), "Double(1.5)");
    EXPECT_EQ(debug_string(V::of_double(1e-5)), "Double(1e-5)");
}

TEST(PropertyValue, VariantsAreTellApartAndComparedByPayload) {
    EXPECT_EQ(V::of_text("NONE").type(), V::Type::Text);
    EXPECT_EQ(V::of_enum("NONE").type(), V::Type::Enum);
    // Equal letters are not enough: the variant takes part in the comparison, as it does for 1 and
    // 1.0 on the next line.
    EXPECT_NE(V::of_text("NONE"), V::of_enum("NONE"));
    EXPECT_NE(V::of_int(1), V::of_double(1.0));
    EXPECT_EQ(V::of_entry(EntryStrategy::helix(2.0)), V::of_entry(EntryStrategy::helix(2.0)));
    // Both hold 2.0, so only the kind of entry move tells them apart.
    EXPECT_NE(V::of_entry(EntryStrategy::helix(2.0)), V::of_entry(EntryStrategy::slot(2.0)));
    // Pins the tag's number as well as its name, so renumbering the types fails here.
    EXPECT_EQ(static_cast<int>(V::of_enum("X").type()), 8);
}

// Each case: a conversion, its input, and the expected value or message.
TEST(PropertyConversions, NumbersAndIntegers) {
    struct Case {
        const char* key;
        OptionalValue value;
        std::optional<double> number;  // expected optional-number result
        // A null message means that the conversion is expected to succeed; the same holds for
        // integer_error.
        const char* number_error;
        std::optional<int32_t> integer;
        const char* integer_error;
    };
    // An Int must fit 32 bits even when a number is wanted: 2147483647 passes, but 2147483648 and
    // 4294967296 are refused although a double could hold them exactly. An Int converts to a
    // number, yet a Double never converts to an integer, not even the whole 18000.0. The lowest
    // integer is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"hFeedRate", V::of_int(1200), 1200.0, nullptr, 1200, nullptr},
        {"hFeedRate", V::of_int(4294967296LL), std::nullopt, "hFeedRate must be a number",
         std::nullopt, "hFeedRate must be an integer"},
        {"hFeedRate", V::of_text("1200"), std::nullopt, "hFeedRate must be a number", std::nullopt,
         "hFeedRate must be an integer"},
        {"rpm", V::of_double(18000.0), 18000.0, nullptr, std::nullopt, "rpm must be an integer"},
        {"rpm", V::of_int(-5), -5.0, nullptr, -5, nullptr},
        {"rpm", V::of_int(2147483647), 2147483647.0, nullptr, 2147483647, nullptr},
        {"rpm", V::of_int(-2147483648LL), -2147483648.0, nullptr, -2147483647 - 1, nullptr},
        {"rpm", V::of_int(2147483648LL), std::nullopt, "rpm must be a number", std::nullopt,
         "rpm must be an integer"},
        {"rpm", V::of_bool(true), std::nullopt, "rpm must be a number", std::nullopt,
         "rpm must be an integer"},
    };
    for (const Case& c : cases) {
        // The keys repeat between rows, so the value is what identifies a failing case.
        SCOPED_TRACE(debug_string(c.value));
        auto number = parse_optional_number(c.key, c.value);
        auto required_number = parse_required_number(c.key, c.value);
        if (c.number_error != nullptr) {
            // Checked first because an error may be read only from a failed result.
            ASSERT_FALSE(number);
            EXPECT_EQ(number.error().kind(), CamError::Kind::InvalidArgument);
            EXPECT_EQ(number.error().message(), c.number_error);
            ASSERT_FALSE(required_number);
            EXPECT_EQ(required_number.error().message(), c.number_error);
        } else {
            ASSERT_TRUE(number);
            // The result holds an optional here, so both sides are optionals, while the required
            // form on the next line gives a plain double.
            EXPECT_EQ(*number, c.number);
            EXPECT_EQ(required_number.value(), *c.number);
        }
        auto integer = parse_optional_integer(c.key, c.value);
        auto required_integer = parse_required_integer(c.key, c.value);
        if (c.integer_error != nullptr) {
            ASSERT_FALSE(integer);
            EXPECT_EQ(integer.error().message(), c.integer_error);
            EXPECT_EQ(required_integer.error().message(), c.integer_error);
        } else {
            EXPECT_EQ(integer.value(), c.integer);
            EXPECT_EQ(required_integer.value(), *c.integer);
        }
    }
}

TEST(PropertyConversions, NoneClearsOptionalAndIsRefusedByRequired) {
    const OptionalValue none;
    // A success that holds an empty optional, not a failure: the caller can tell "clear this
    // property" from "bad input".
    EXPECT_EQ(parse_optional_number("depthOfCut", none).value(), std::nullopt);
    EXPECT_EQ(parse_optional_integer("rpm", none).value(), std::nullopt);
    EXPECT_EQ(parse_optional_boolean("springPass", none).value(), std::nullopt);
    EXPECT_EQ(parse_optional_text("message", none).value(), std::nullopt);
    EXPECT_EQ(parse_required_number("depthOfCut", none).error().message(),
              "depthOfCut cannot be cleared");
    EXPECT_EQ(parse_required_integer("rpm", none).error().message(), "rpm cannot be cleared");
    EXPECT_EQ(parse_required_boolean("springPass", none).error().message(),
              "springPass cannot be cleared");
    EXPECT_EQ(parse_required_text("message", none).error().message(), "message cannot be cleared");
    // Enum names have no optional form in these tests; parse_enum_name itself refuses empty input,
    // in the same words as the required conversions.
    EXPECT_EQ(parse_enum_name("direction", none).error().message(), "direction cannot be cleared");
}

TEST(PropertyConversions, BooleansAndTexts) {
    EXPECT_EQ(parse_optional_boolean("springPass", V::of_bool(true)).value(), true);
    // Nothing is coerced to a boolean: neither the integer 1 nor, below, the text "true" is
    // accepted.
    EXPECT_EQ(parse_optional_boolean("springPass", V::of_int(1)).error().message(),
              "springPass must be a boolean");
    EXPECT_EQ(parse_required_boolean("springPass", V::of_text("true")).error().message(),
              "springPass must be a boolean");
    EXPECT_EQ(parse_optional_text("message", V::of_text("Turn over")).value(), "Turn over");
    // An Enum value is not text here, although parse_enum_name accepts both variants.
    EXPECT_EQ(parse_optional_text("message", V::of_enum("X")).error().message(),
              "message must be text");
}

TEST(PropertyConversions, EnumNames) {
    struct Case {
        OptionalValue value;
        const char* name;  // nullptr: refused with "an enum name string"
    };
    // Direction and Coolant values give their names, but a LaserMode is refused although it has
    // one. The key is used only for the message, so "CLIMB" passes under leadType; whether a name
    // suits the property is left to parse_enum_choice.
    const Case cases[] = {
        {V::of_text("ARC"), "ARC"},
        {V::of_enum("TANGENT"), "TANGENT"},
        {V::of_direction(CutDirection::Climb), "CLIMB"},
        {V::of_coolant(Coolant::Air), "AIR"},
        {V::of_int(1), nullptr},
        {V::of_laser_mode(LaserMode::Cut), nullptr},
        {V::of_entry(EntryStrategy::plunge()), nullptr},
        {V::of_bool(false), nullptr},
    };
    for (const Case& c : cases) {
        auto name = parse_enum_name("leadType", c.value);
        if (c.name == nullptr) {
            ASSERT_FALSE(name);
            EXPECT_EQ(name.error().message(), "leadType must be an enum name string");
        } else {
            EXPECT_EQ(name.value(), c.name);
        }
    }
}

TEST(PropertyConversions, EnumChoiceMatchesExactly) {
    // The result is the zero-based place in the name list: OFF 0, STREAM 1, MIST 2.
    EXPECT_EQ(parse_enum_choice("coolant", V::of_text("MIST"), coolant_names()).value(), 2u);
    // For an unlisted name the message is built from the key as a setter name: "coolant" becomes
    // "setCoolant".
    EXPECT_EQ(parse_enum_choice("coolant", V::of_text("FLOOD"), coolant_names()).error().message(),
              "setCoolant does not accept enum value FLOOD");
    EXPECT_EQ(parse_enum_choice("direction", V::of_text("climb"), cut_direction_names())
                  .error()
                  .message(),
              "setDirection does not accept enum value climb");
    // A Direction yields the name CLIMB, so it gets past the variant check and fails only at the
    // list.
    EXPECT_EQ(parse_enum_choice("coolant", V::of_direction(CutDirection::Climb), coolant_names())
                  .error()
                  .message(),
              "setCoolant does not accept enum value CLIMB");
    // The variant is checked before the list, so an Int gets the message of parse_enum_name and
    // not the setter one.
    EXPECT_EQ(parse_enum_choice("leadType", V::of_int(1), lead_type_names()).error().message(),
              "leadType must be an enum name string");
}

TEST(PropertyEnums, NamesRoundTripAndAreCaseSensitive) {
    for (size_t i = 0; i < lead_type_names().size(); ++i) {
        auto parsed = parse_lead_type(lead_type_names()[i]);
        ASSERT_TRUE(parsed);
        // The enum's number must equal its place in the name list. Reordering either one alone
        // breaks the match between an index from parse_enum_choice and the enum.
        EXPECT_EQ(static_cast<size_t>(*parsed), i);
        EXPECT_EQ(to_string(*parsed), lead_type_names()[i]);
    }
    EXPECT_EQ(parse_coolant("STREAM"), Coolant::Stream);
    // An unknown spelling gives an empty optional, without a message, unlike the conversions
    // above.
    EXPECT_EQ(parse_coolant("stream"), std::nullopt);
    EXPECT_EQ(parse_laser_mode("ENGRAVE"), LaserMode::Engrave);
    EXPECT_EQ(parse_cut_direction("CONVENTIONAL"), CutDirection::Conventional);
}

}  // namespace
}  // namespace rid_uri::property::property_value_test
