#include "rid_uri/error.hpp"

#include <gtest/gtest.h>

namespace rid_uri {
namespace {

TEST(CamError, DisplayTextIsTheMessageAndCancelledHasItsOwnWord) {
    EXPECT_EQ(CamError::invalid_argument("Path cannot be empty").to_string(),
              "Path cannot be empty");
    EXPECT_EQ(CamError::storage("disk I/O error").kind(), CamError::Kind::Storage);
    EXPECT_EQ(CamError::cancelled().to_string(), "cancelled");
    EXPECT_TRUE(CamError::cancelled().message().empty());
}

TEST(CamError, DebugTextQuotesAndEscapesTheMessage) {
    EXPECT_EQ(CamError::invalid_state("say \"hi\"\n").debug_string(),
              "InvalidState(\"say \\\"hi\\\"\\n\")");
    EXPECT_EQ(CamError::load("x").debug_string(), "Load(\"x\")");
    EXPECT_EQ(CamError::cancelled().debug_string(), "Cancelled");
}

}  // namespace
}  // namespace rid_uri
