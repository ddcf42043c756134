#include "velloran_ui_app/generation/panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"

namespace velloran_ui_app::generation {

namespace {

using velloran_client::records::JobDto;
using velloran_client::records::ToolpathStatsDto;

constexpr const char* kWarningSign = "\u26a0";
constexpr const char* kCheckMark = "\u2713";
constexpr const char* kEmDash = "\u2014";
// Cuts into the part up to this (mm³) are the voxels a cutter resting on a
// surface grazes, not a cut into it: the server's checks let as much pass.
constexpr double kOvercutAllowanceMm3 = 1.0;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

int32_t overall_percent(const JobDto& job) {
    return job.progress ? job.progress->overall_percent : 0;
}

}  // namespace

std::string format_duration(double seconds) {
    // std::round rounds halves away from zero; the cast saturates.
    const int64_t s = lib_base::saturating_cast<int64_t>(std::round(seconds));
    if (s >= 3600)
        return decimal(s / 3600) + "h " + decimal((s % 3600) / 60) + "m";
    if (s % 3600 >= 60)
        return decimal((s % 3600) / 60) + "m " + decimal(s % 60) + "s";
    return decimal(s) + "s";
}

std::string format_distance(double millimetres) {
    if (millimetres >= 1000.0)
        return lib_base::format_fixed_half_up(millimetres / 1000.0, 2) + " m";
    return lib_base::format_fixed_half_up(millimetres, 1) + " mm";
}

std::string format_volume(double cubic_millimetres) {
    if (cubic_millimetres >= 1000.0)
        return lib_base::format_fixed_half_up(cubic_millimetres / 1000.0, 2) + " cm\u00b3";
    return lib_base::format_fixed_half_up(cubic_millimetres, 1) + " mm\u00b3";
}

std::string format_count(int32_t count) {
    // Widened so that the smallest value has a magnitude.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(count));
    const std::string digits = decimal(magnitude);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return count < 0 ? "-" + out : out;
}

double overcut_into_part(const ToolpathStatsDto& stats) {
    return std::max(stats.overcut_volume_mm3 - stats.overcut_waste_volume_mm3, 0.0);
}

VolumeCut format_volume_cut(const ToolpathStatsDto& stats) {
    if (!(stats.operation_volume_mm3 > 0.0))
        return {kEmDash, StatMark::None};
    const double ratio = stats.cut_volume_mm3 / stats.operation_volume_mm3;
    const std::string percent = lib_base::format_fixed_half_up(ratio * 100.0, 1) + "%";
    if (overcut_into_part(stats) > kOvercutAllowanceMm3)
        return {percent + " " + kWarningSign, StatMark::Warning};
    if (ratio >= 0.9)
        return {percent + " " + kCheckMark, StatMark::Good};
    return {percent, StatMark::None};
}

std::vector<StatRow> stat_rows(const ToolpathStatsDto& stats) {
    std::vector<StatRow> rows;
    rows.push_back({"~" + format_duration(stats.estimated_duration_seconds), "Estimated time"});
    rows.push_back({format_distance(stats.total_cutting_distance_mm) + " (" +
                        format_distance(stats.total_rapid_distance_mm) + " rapid)",
                    "Distance"});
    rows.push_back(
        {format_count(stats.total_moves) + " (" + format_count(stats.rapid_moves) + " rapid)",
         "Moves"});
    rows.push_back({decimal(stats.tool_changes), "Tool changes"});
    const VolumeCut cut = format_volume_cut(stats);
    rows.push_back({cut.text, "Volume cut", cut.mark});
    if (stats.overcut_waste_volume_mm3 > 0.0)
        rows.push_back({format_volume(stats.overcut_waste_volume_mm3), "Cut into waste"});
    return rows;
}

std::string summary_line(const ToolpathStatsDto& stats) {
    std::string line = "~" + format_duration(stats.estimated_duration_seconds);
    line += " \u00b7 " + format_distance(stats.total_cutting_distance_mm);
    line += " \u00b7 ";
    line += stats.tool_changes == 1 ? std::string("1 tool change")
                                    : decimal(stats.tool_changes) + " tool changes";
    const VolumeCut cut = format_volume_cut(stats);
    if (cut.text != kEmDash)
        line += " \u00b7 " + cut.text + " cut";
    return line;
}

namespace {

PanelIssue panel_issue(const std::string& message, const std::optional<std::string>& suggestion,
                       bool critical, std::optional<std::string> source) {
    std::string text = std::string(kWarningSign) + " " + message;
    if (suggestion)
        text += std::string(" ") + kEmDash + " " + *suggestion;
    return {std::move(text), critical, std::move(source)};
}

}  // namespace

std::vector<PanelIssue> panel_issues(const GenerationResults& results) {
    std::vector<PanelIssue> issues;
    if (results.stats && results.stats->operation_volume_mm3 > 0.0) {
        const ToolpathStatsDto& stats = *results.stats;
        const double into_part = overcut_into_part(stats);
        if (into_part > kOvercutAllowanceMm3) {
            std::string message = "Overcut: " + format_volume(into_part) +
                                  " removed from the part beyond the target volume.";
            if (stats.overcut_waste_volume_mm3 > 0.0)
                message += " (" + format_volume(stats.overcut_waste_volume_mm3) +
                           " more went into waste.)";
            issues.push_back(panel_issue(
                message, std::string("Check stock alignment, depth of cut, and tool geometry."),
                false, std::nullopt));
        }
    }
    if (results.report) {
        for (const auto& issue : results.report->issues)
            issues.push_back(panel_issue(issue.message, issue.suggestion,
                                         issue.severity == "critical", issue.source));
    }
    return issues;
}

StatusLine status_line(const std::optional<JobDto>& job, bool out_of_date) {
    if (!job)
        return {};
    const std::string& state = job->state;
    if (state == "complete" && out_of_date)
        return {"Out of date: Generate", StatusKind::Attention};
    if (state == "complete")
        return {std::string("Complete ") + kCheckMark, StatusKind::Done};
    if (state == "idle")
        return {};
    if (state == "failed")
        return {"Generation failed: " +
                    (job->error ? job->error->message : std::string("generation failed")),
                StatusKind::Error};
    if (state == "cancelled")
        return {"Cancelled", StatusKind::Muted};
    std::string name = "Generating";
    if (job->progress && job->progress->current_operation_name)
        name = *job->progress->current_operation_name;
    return {name + "\u2026 " + decimal(overall_percent(*job)) + "%", StatusKind::Running};
}

GenerationPanel build_generation_panel(const GenerationResults& results) {
    GenerationPanel panel;
    if (results.stats) {
        panel.summary = summary_line(*results.stats);
        panel.rows = stat_rows(*results.stats);
    }
    panel.issues = panel_issues(results);
    StatusLine status = status_line(results.job, results.out_of_date);
    panel.status_line = std::move(status.text);
    panel.status_kind = status.kind;
    return panel;
}

bool job_busy(const std::optional<JobDto>& job) {
    if (!job)
        return false;
    const std::string& state = job->state;
    return state != "idle" && state != "failed" && state != "complete" && state != "cancelled";
}

std::string generate_button_text(const std::optional<JobDto>& job) {
    if (!job_busy(job))
        return "Generate";
    return "Cancel (" + decimal(overall_percent(*job)) + "%)";
}

}  // namespace velloran_ui_app::generation
