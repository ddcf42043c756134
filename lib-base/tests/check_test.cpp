#include "lib_base/check.hpp"

#include <gtest/gtest.h>

namespace lib_base::check_test {
namespace {

TEST(SanitizerCheck, StopsOnlyWhereChecksAreBuilt) {
    int evaluated = 0;
    VELLORAN_SANITIZER_CHECK((++evaluated, true), "never fails");
#if defined(VELLORAN_CHECKS)
    EXPECT_EQ(evaluated, 1);
    EXPECT_DEATH(VELLORAN_SANITIZER_CHECK(evaluated == 0, "the count moved"),
                 "check failed: evaluated == 0: the count moved");
#else
    EXPECT_EQ(evaluated, 0);
#endif
}

}  // namespace
}  // namespace lib_base::check_test
