#include "lib_base/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

namespace lib_base {
namespace {

TEST(Uuid, NewV4HasVersionAndVariantAndIsUnique) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::new_v4();
        EXPECT_EQ(id.version(), 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Uuid, TextFormsRoundTrip) {
    const char* text = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    auto id = Uuid::parse(text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->to_string(), text);
    EXPECT_EQ(id->simple(), "67e5504410b1426f9247bb680e5fe0c8");
    EXPECT_EQ(Uuid::parse("67E5504410B1426F9247BB680E5FE0C8"), id);
    EXPECT_EQ(Uuid::parse("{67e55044-10b1-426f-9247-bb680e5fe0c8}"), id);
    EXPECT_EQ(Uuid::parse("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"), id);
    EXPECT_EQ(id->high(), 0x67e5504410b1426full);
    EXPECT_EQ(id->low(), 0x9247bb680e5fe0c8ull);
    EXPECT_EQ(Uuid::from_u64_pair(id->high(), id->low()), *id);
}

TEST(Uuid, RejectsMalformedText) {
    const char* bad[] = {
        "", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044_10b1-426f-9247-bb680e5fe0c8",
        "67e5504410b1-426f-9247-bb680e5fe0c8-", "g7e55044-10b1-426f-9247-bb680e5fe0c8"};
    for (const char* text : bad) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace lib_base
