#pragma once
// The application every test of this module runs under: created by the
// module's own start_application on Qt's offscreen platform, torn down with
// shutdown_application at the end of each test.

#include <gtest/gtest.h>

#include "lib_qt/application.hpp"

namespace lib_qt::testing {

inline constexpr const char* kTestAppName = "velloran-lib-qt-test";

class QtApp : public ::testing::Test {
  protected:
    void SetUp() override {
        start_application(kTestAppName, "velloran-lib-qt-test", "", "offscreen");
    }
    void TearDown() override { shutdown_application(); }
};

}  // namespace lib_qt::testing
