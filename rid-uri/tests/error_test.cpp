/*
 * Pins the two texts of a CamError, the plain one for display and the quoted one for debugging,
 * and the conversion of polygon errors into it. The tests are independent and share no state.
 */
#include "rid_uri/error.hpp"

#include <gtest/gtest.h>

namespace rid_uri::error_test {
namespace {

TEST(CamError, DisplayTextIsTheMessageAndCancelledHasItsOwnWord) {
    EXPECT_EQ(CamError::invalid_argument("Path cannot be empty").to_string(),
              "Path cannot be empty");
    EXPECT_EQ(CamError::storage("disk I/O error").kind(), CamError::Kind::Storage);
    EXPECT_EQ(CamError::cancelled().to_string(), "cancelled");
    EXPECT_TRUE(CamError::cancelled().message().empty());
}

TEST(CamError, DebugTextQuotesAndEscapesTheMessage) {
    // The message's quotes and line break must come out as backslash sequences, so the debug text
    // stays on one line.
    EXPECT_EQ(CamError::invalid_state("say \"hi\"\n").debug_string(),
              "InvalidState(\"say \\\"hi\\\"\\n\")");
    EXPECT_EQ(CamError::load("x").debug_string(), "Load(\"x\")");
    EXPECT_EQ(CamError::cancelled().debug_string(), "Cancelled");
}

TEST(CamError, PolygonErrorsBecomeInvalidStateWithTheirDisplayText) {
    const lib_polygon::PolygonError cases[] = {
        lib_polygon::PolygonError::invalid_argument("ring has 1 vertex"),
        lib_polygon::PolygonError::degenerate("the union could not be completed"),
        lib_polygon::PolygonError::offset_overshoot(0.5, 1.0, {2.0, 3.0}),
    };
    for (const auto& polygon_error : cases) {
        const CamError error = CamError::from_polygon_error(polygon_error);
        EXPECT_EQ(error.kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(error.message(), polygon_error.to_string());
    }
    // The loop compares with to_string() itself and would accept whatever wording that gives, so
    // one case also spells out the text with its prefix.
    EXPECT_EQ(CamError::from_polygon_error(cases[1]).to_string(),
              "degenerate input: the union could not be completed");
}

}  // namespace
}  // namespace rid_uri::error_test
