// The generation panel's texts: number formats, statistics rows, summary,
// issues, status line and the Generate button.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velloran_ui_app/generation/panel.hpp"

namespace velloran_ui_app::generation_panel_test {
namespace {

using namespace velloran_ui_app::generation;
using velloran_client::records::JobDto;
using velloran_client::records::JobError;
using velloran_client::records::JobProgress;
using velloran_client::records::ToolpathStatsDto;
using velloran_client::records::ValidationIssueDto;
using velloran_client::records::ValidationReportDto;

TEST(GenerationPanelFormats, DurationDistanceVolumeAndCount) {
    const std::pair<double, std::string> durations[] = {
        {3599.5, "1h 0m"}, {59.4, "59s"},
        {60.0, "1m 0s"},   {3900.0, "1h 5m"},
        {247.0, "4m 7s"},  {42.0, "42s"},
        {0.5, "1s"},       {std::nan(""), "0s"},
        {7200.0, "2h 0m"}, {1e300, "2562047788015215h 30m"},
    };
    for (const auto& [seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(format_duration(seconds), text);
    }
    const std::pair<double, std::string> distances[] = {
        {1000.0, "1.00 m"},  {999.96, "1000.0 mm"}, {12345.0, "12.35 m"},
        {842.0, "842.0 mm"}, {0.0, "0.0 mm"},
    };
    for (const auto& [mm, text] : distances) {
        SCOPED_TRACE(mm);
        EXPECT_EQ(format_distance(mm), text);
    }
    EXPECT_EQ(format_volume(4821.0), "4.82 cm\u00b3");
    EXPECT_EQ(format_volume(10.5), "10.5 mm\u00b3");
    const std::pair<int32_t, std::string> counts[] = {
        {1234567, "1,234,567"},
        {-12345, "-12,345"},
        {999, "999"},
        {1000, "1,000"},
        {0, "0"},
        {std::numeric_limits<int32_t>::min(), "-2,147,483,648"},
    };
    for (const auto& [count, text] : counts) {
        SCOPED_TRACE(count);
        EXPECT_EQ(format_count(count), text);
    }
}

ToolpathStatsDto sample_stats() {
    ToolpathStatsDto stats;
    stats.estimated_duration_seconds = 3900.0;
    stats.total_cutting_distance_mm = 12345.0;
    stats.total_rapid_distance_mm = 842.0;
    stats.total_moves = 1234;
    stats.rapid_moves = 38;
    stats.tool_changes = 3;
    stats.operation_volume_mm3 = 1000.0;
    stats.cut_volume_mm3 = 987.0;
    return stats;
}

TEST(GenerationPanelFormats, VolumeCutMarks) {
    struct Case {
        double operation, cut, overcut, waste;
        VolumeCut expected;
    };
    const Case cases[] = {
        {0.0, 5.0, 10.0, 0.0, {"\u2014", StatMark::None}},
        {1000.0, 900.0, 0.0, 0.0, {"90.0% \u2713", StatMark::Good}},
        {1000.0, 899.0, 0.0, 0.0, {"89.9%", StatMark::None}},
        // The whole overcut went into waste: the mark follows the ratio.
        {1000.0, 970.0, 8.0, 8.0, {"97.0% \u2713", StatMark::Good}},
        {1000.0, 970.0, 10.5, 8.0, {"97.0% \u26a0", StatMark::Warning}},
    };
    for (const Case& c : cases) {
        ToolpathStatsDto stats;
        stats.operation_volume_mm3 = c.operation;
        stats.cut_volume_mm3 = c.cut;
        stats.overcut_volume_mm3 = c.overcut;
        stats.overcut_waste_volume_mm3 = c.waste;
        SCOPED_TRACE(c.expected.text);
        EXPECT_EQ(format_volume_cut(stats), c.expected);
    }
}

TEST(GenerationPanel, StatisticsRowsSummaryAndOvercutWarning) {
    ToolpathStatsDto stats = sample_stats();
    stats.overcut_volume_mm3 = 10.5;
    stats.overcut_waste_volume_mm3 = 8.0;
    GenerationResults results;
    results.stats = stats;
    ValidationReportDto report;
    report.issues.push_back(
        {"critical", "Stock", "Stock is too thin", std::string("Raise the stock.")});
    report.issues.push_back({"info", "Pocket", "Nothing to cut", std::nullopt});
    results.report = report;

    const GenerationPanel panel = build_generation_panel(results);
    EXPECT_EQ(panel.summary, "~1h 5m \u00b7 12.35 m \u00b7 3 tool changes \u00b7 98.7% \u26a0 cut");
    const std::vector<StatRow> rows = {
        {"~1h 5m", "Estimated time", StatMark::None},
        {"12.35 m (842.0 mm rapid)", "Distance", StatMark::None},
        {"1,234 (38 rapid)", "Moves", StatMark::None},
        {"3", "Tool changes", StatMark::None},
        {"98.7% \u26a0", "Volume cut", StatMark::Warning},
        {"8.0 mm\u00b3", "Cut into waste", StatMark::None},
    };
    EXPECT_EQ(panel.rows, rows);
    const std::vector<PanelIssue> issues = {
        {"\u26a0 Overcut: 2.5 mm\u00b3 removed from the part beyond the target volume. (8.0 "
         "mm\u00b3 more went "
         "into waste.) \u2014 Check stock alignment, depth of cut, and tool geometry.",
         false, std::nullopt},
        {"\u26a0 Stock is too thin \u2014 Raise the stock.", true, "Stock"},
        {"\u26a0 Nothing to cut", false, "Pocket"},
    };
    EXPECT_EQ(panel.issues, issues);
    EXPECT_FALSE(panel.status_line);
    EXPECT_EQ(panel.status_kind, StatusKind::None);
}

TEST(GenerationPanel, SummaryLeavesOutAMissingVolumeAndCountsOneToolChange) {
    ToolpathStatsDto stats = sample_stats();
    stats.operation_volume_mm3 = 0.0;
    stats.overcut_volume_mm3 = 50.0;  // no warning without an operation volume
    stats.tool_changes = 1;
    GenerationResults results;
    results.stats = stats;
    const GenerationPanel panel = build_generation_panel(results);
    EXPECT_EQ(panel.summary, "~1h 5m \u00b7 12.35 m \u00b7 1 tool change");
    EXPECT_TRUE(panel.issues.empty());
    stats.tool_changes = 0;
    EXPECT_EQ(summary_line(stats), "~1h 5m \u00b7 12.35 m \u00b7 0 tool changes");
    // Without statistics there is neither summary nor rows.
    EXPECT_EQ(build_generation_panel({}), GenerationPanel{});
}

JobDto job_in(std::string state, std::optional<JobProgress> progress = std::nullopt) {
    JobDto job;
    job.id = "job-1";
    job.state = std::move(state);
    job.progress = std::move(progress);
    return job;
}

TEST(GenerationPanel, StatusLineAndButtonPerJobState) {
    JobDto failed_with_error = job_in("failed");
    failed_with_error.error = JobError{"planner", "Tool too large"};
    // The expected line as a plain text (empty: no text) and its kind: an
    // optional text inside this table trips GCC's maybe-uninitialized
    // warning in the ThreadSanitizer build.
    struct Case {
        std::optional<JobDto> job;
        bool out_of_date;
        std::string text;
        StatusKind kind;
        std::string button;
    };
    const Case cases[] = {
        {std::nullopt, false, "", StatusKind::None, "Generate"},
        {job_in("complete"), true, "Out of date: Generate", StatusKind::Attention, "Generate"},
        {job_in("complete"), false, "Complete \u2713", StatusKind::Done, "Generate"},
        {job_in("idle"), false, "", StatusKind::None, "Generate"},
        {job_in("failed"), false, "Generation failed: generation failed", StatusKind::Error,
         "Generate"},
        {failed_with_error, false, "Generation failed: Tool too large", StatusKind::Error,
         "Generate"},
        {job_in("cancelled"), true, "Cancelled", StatusKind::Muted, "Generate"},
        {job_in("planning_toolpath", JobProgress{std::nullopt, 1, 4, 40}), false,
         "Generating\u2026 40%", StatusKind::Running, "Cancel (40%)"},
        {job_in("planning_toolpath", JobProgress{std::string("Pocket 1"), 1, 4, 55}), false,
         "Pocket 1\u2026 55%", StatusKind::Running, "Cancel (55%)"},
        {job_in("collecting_operations"), false, "Generating\u2026 0%", StatusKind::Running,
         "Cancel (0%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job ? c.job->state : "no job");
        StatusLine expected{std::nullopt, c.kind};
        if (!c.text.empty())
            expected.text = c.text;
        EXPECT_EQ(status_line(c.job, c.out_of_date), expected);
        EXPECT_EQ(generate_button_text(c.job), c.button);
    }
}

}  // namespace
}  // namespace velloran_ui_app::generation_panel_test
