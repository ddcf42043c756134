// Coordinate formats, units and the deprecated forms of older files.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coords.hpp"

namespace lib_gerber::coords_test {
namespace {

double read_x(std::initializer_list<std::string_view> commands, std::string_view word) {
    CoordinateFormat format;
    for (std::string_view command : commands) {
        if (command.starts_with("FS")) {
            EXPECT_TRUE(read_format_spec(command, format).has_value());
        } else {
            read_unit_mode(command, format);
        }
    }
    auto value = parse_coordinate(word, word.front(), format);
    EXPECT_TRUE(value.has_value());
    EXPECT_TRUE(value && value->has_value()) << word;
    return value && *value ? **value : NAN;
}

TEST(Coordinates, FormatsAndUnits) {
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24"}, "X15000"), 1.5);
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24"}, "X-15000"), -1.5);
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24"}, "X+5"), 0.0005);
    EXPECT_DOUBLE_EQ(read_x({"FSTAX24Y24"}, "X15"), 15.0);
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24", "MOIN"}, "X15000"), 38.1);
    EXPECT_DOUBLE_EQ(read_x({}, "X1000000"), 1.0);
    EXPECT_DOUBLE_EQ(read_x({"FSTAX33Y33"}, "X1234567"), 1234.567);
    // The Y digits of FS are not kept; incremental notation reads the same
    // digits (the statement layer adds them to the current point).
    EXPECT_DOUBLE_EQ(read_x({"FSLAX26Y25"}, "Y1000000"), 1.0);
    EXPECT_DOUBLE_EQ(read_x({"FSLIX24Y24"}, "X15000"), 1.5);
    // Malformed FS leaves the format.
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24", "FSLAX2.6Y2.6"}, "X15000"), 1.5);
    EXPECT_DOUBLE_EQ(read_x({"FSLAX24Y24", "MOIN", "MOMM"}, "X15000"), 1.5);
}

TEST(Coordinates, DeprecatedFormatForms) {
    // Without the zero letter: leading zeros omitted.
    EXPECT_DOUBLE_EQ(read_x({"FSAX24Y24"}, "X15000"), 1.5);
    // With an N field and with both letters missing.
    EXPECT_DOUBLE_EQ(read_x({"FSLAN2X34Y34"}, "X15000"), 1.5);
    EXPECT_DOUBLE_EQ(read_x({"FSTN2G2X23Y23D2M2"}, "X15"), 15.0);
    EXPECT_DOUBLE_EQ(read_x({"FSX23Y23"}, "X15000"), 15.0);
}

TEST(Coordinates, WordsOfAStatement) {
    const CoordinateFormat format;  // 6.6, millimetres
    const std::string_view statement = "G01X100Y200I-50J0D01";
    EXPECT_DOUBLE_EQ(parse_coordinate(statement, 'X', format)->value(), 0.0001);
    EXPECT_DOUBLE_EQ(parse_coordinate(statement, 'Y', format)->value(), 0.0002);
    EXPECT_DOUBLE_EQ(parse_coordinate(statement, 'I', format)->value(), -0.00005);
    EXPECT_DOUBLE_EQ(parse_coordinate(statement, 'J', format)->value(), 0.0);
    EXPECT_FALSE(parse_coordinate("Y200D02", 'X', format)->has_value());
    EXPECT_FALSE(parse_coordinate("X-Y2D02", 'X', format)->has_value());
}

TEST(Coordinates, OutOfRangeAfterTheUnitScale) {
    CoordinateFormat format;
    format.unit_scale = 25.4;
    auto value = parse_coordinate("X4000000000", 'X', format);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().to_string(),
              "Invalid numeric value: coordinate out of range: 101600.0");
    // A digit run too long for a double is infinite.
    auto huge = parse_coordinate("X" + std::string(400, '9'), 'X', CoordinateFormat{});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().text, "coordinate out of range: inf");
}

}  // namespace
}  // namespace lib_gerber::coords_test
