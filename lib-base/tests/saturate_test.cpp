#include "lib_base/saturate.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace lib_base::saturate_test {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Saturate, SignedWidths) {
    EXPECT_EQ(to_i32(kNan), 0);
    EXPECT_EQ(to_i32(kInf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(to_i32(-kInf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(to_i32(2147483647.9), 2147483647);
    EXPECT_EQ(to_i32(2147483648.0), 2147483647);
    EXPECT_EQ(to_i32(-2147483648.9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(to_i32(-2.7), -2);
    EXPECT_EQ(to_i32(2.7), 2);
    EXPECT_EQ(to_i64(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(to_i64(-9.3e18), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(to_i64(9007199254740993.0), 9007199254740992);
    EXPECT_EQ(to_i16(40000.0), 32767);
}

TEST(Saturate, UnsignedWidths) {
    EXPECT_EQ(to_u32(-1.0), 0u);
    EXPECT_EQ(to_u32(-0.5), 0u);
    EXPECT_EQ(to_u32(kNan), 0u);
    EXPECT_EQ(to_u32(4294967296.0), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(to_u64(1.9e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(to_u64(1.8e19), 18000000000000000000ull);
    EXPECT_EQ(to_usize(kInf), std::numeric_limits<size_t>::max());
    EXPECT_EQ(to_u8(255.9), 255);
    EXPECT_EQ(to_u8(256.0), 255);
}

}  // namespace
}  // namespace lib_base::saturate_test
