/*
 * Checks severity-tagged issue records, the pass verdict over a list of them, the text form of
 * severities and two number formatters. The formatter cases sit in tables, and each loop streams
 * the input so that a failing row can be found.
 */
#include "rid_uri/check/validation_issue.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::check::validation_issue_test {
namespace {

TEST(ValidationIssue, RecordsAndPassing) {
    auto issue = ValidationIssue::create(Severity::Warning, "Stock", "Too thin");
    EXPECT_EQ(issue.suggestion, std::nullopt);
    auto suggested = issue.with_suggestion("Use thicker stock");
    EXPECT_EQ(suggested.suggestion, "Use thicker stock");
    // Called on an expiring value, a second suggestion replaces the first.
    EXPECT_EQ(std::move(suggested).with_suggestion("Other").suggestion, "Other");
    std::vector<ValidationIssue> list = {
        issue, ValidationIssue::create(Severity::Info, "Leads", "Shorter")};
    EXPECT_TRUE(passes(list));
    list.push_back(ValidationIssue::create(Severity::Critical, "Op", "No tool"));
    EXPECT_FALSE(passes(list));
    EXPECT_TRUE(passes({}));
    EXPECT_EQ(to_string(Severity::Critical), "critical");
    EXPECT_EQ(parse_severity("warning"), Severity::Warning);
    // Parsing is case-sensitive.
    EXPECT_EQ(parse_severity("Warning"), std::nullopt);
}

TEST(ValidationIssue, NumberFormatters) {
    // Rounding comes before the choice of notation: 999.6 at three digits becomes 1000, which
    // needs four, so it prints as 1.00e+03, while 99.96 prints as 100.
    const struct {
        double x;
        int n;
        const char* significant;
    } sig[] = {
        {0, 3, "0.00"},           {-0.5, 3, "-0.500"},
        {1000, 3, "1.00e+03"},    {0.0001, 3, "0.000100"},
        {0.00001, 3, "1.00e-05"}, {12.345, 3, "12.3"},
        {0.5, 3, "0.500"},        {99.96, 3, "100"},
        {1234.5, 3, "1.23e+03"},  {0.00001234, 3, "1.23e-05"},
        {std::nan(""), 3, "NaN"}, {-INFINITY, 3, "-inf"},
        {999.6, 3, "1.00e+03"},
    };
    for (const auto& c : sig) {
        EXPECT_EQ(format_significant(c.x, c.n), c.significant) << c.x;
    }
    // Ties round away from zero: 0.125 gives 0.13 and -2.5 gives -3.
    const struct {
        double x;
        int d;
        const char* fixed;
    } fixed[] = {
        {0.125, 2, "0.13"}, {-2.5, 0, "-3"},
        {12.4, 0, "12"},    {2.675, 2, "2.68"} /* 2.675 * 100 rounds to the tie 267.5 */,
        {1.5, 0, "2"},      {0.0, 2, "0.00"},
        {-1.25, 1, "-1.3"}, {3.14159, 4, "3.1416"},
    };
    for (const auto& c : fixed) {
        EXPECT_EQ(format_fixed(c.x, c.d), c.fixed) << c.x;
    }
}

}  // namespace
}  // namespace rid_uri::check::validation_issue_test
