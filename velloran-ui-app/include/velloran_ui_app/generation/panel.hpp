#pragma once
// What the generation panel shows, built from what the generation control
// knows of the active project: the last job, the toolpath statistics and the
// validation report. Pure functions; the generation bar calls them under its
// result lock and hands the records to the view.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/toolpath.hpp"

namespace velloran_ui_app::generation {

enum class StatMark : uint8_t { None = 0, Good = 1, Warning = 2 };

struct StatRow {
    std::string value;
    std::string label;
    StatMark mark = StatMark::None;
    friend bool operator==(const StatRow&, const StatRow&) = default;
};

struct PanelIssue {
    std::string text;
    bool critical = false;
    // Where the check found it: an operation's name, "Stock", ...; none for
    // the overcut warning of the statistics.
    std::optional<std::string> source;
    friend bool operator==(const PanelIssue&, const PanelIssue&) = default;
};

// The colour of the status line: 0 none, 1 done, 2 attention, 3 error,
// 4 running, 5 muted.
enum class StatusKind : uint8_t {
    None = 0,
    Done = 1,
    Attention = 2,
    Error = 3,
    Running = 4,
    Muted = 5
};

struct GenerationPanel {
    // Empty without statistics.
    std::string summary;
    std::vector<StatRow> rows;
    std::vector<PanelIssue> issues;
    std::optional<std::string> status_line;
    // None exactly when there is no status line.
    StatusKind status_kind = StatusKind::None;
    friend bool operator==(const GenerationPanel&, const GenerationPanel&) = default;
};

// What the bar keeps of the active project between renders.
struct GenerationResults {
    std::optional<velloran_client::records::JobDto> job;
    std::optional<velloran_client::records::ValidationReportDto> report;
    std::optional<velloran_client::records::ToolpathStatsDto> stats;
    // The project changed since the last generation.
    bool out_of_date = false;
};

// "1h 5m", "4m 7s", "42s": the seconds rounded half away from zero
// (NaN gives 0, values beyond 64 bits saturate).
std::string format_duration(double seconds);
// "12.35 m" from 1000 mm up, else "842.0 mm".
std::string format_distance(double millimetres);
// "4.82 cm³" from 1000 mm³ up, else "10.5 mm³".
std::string format_volume(double cubic_millimetres);
// Thousands separated by commas: "1,234,567", "-12,345".
std::string format_count(int32_t count);

struct VolumeCut {
    std::string text;
    StatMark mark = StatMark::None;
    friend bool operator==(const VolumeCut&, const VolumeCut&) = default;
};

// The share of the operations' volume that was cut: "—" when there is no
// such volume, "98.7% ✓" from 90 %, "97.0% ⚠" when part of the overcut went
// into the part.
VolumeCut format_volume_cut(const velloran_client::records::ToolpathStatsDto& stats);

// The overcut into the part: the whole overcut less what went into waste,
// never below 0.
double overcut_into_part(const velloran_client::records::ToolpathStatsDto& stats);

std::vector<StatRow> stat_rows(const velloran_client::records::ToolpathStatsDto& stats);
std::string summary_line(const velloran_client::records::ToolpathStatsDto& stats);
std::vector<PanelIssue> panel_issues(const GenerationResults& results);

struct StatusLine {
    std::optional<std::string> text;
    StatusKind kind = StatusKind::None;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

StatusLine status_line(const std::optional<velloran_client::records::JobDto>& job,
                       bool out_of_date);

GenerationPanel build_generation_panel(const GenerationResults& results);

// A job is busy while it is present and in none of the states "idle",
// "failed", "complete", "cancelled".
bool job_busy(const std::optional<velloran_client::records::JobDto>& job);

// "Generate", or "Cancel (40%)" while the job is busy.
std::string generate_button_text(const std::optional<velloran_client::records::JobDto>& job);

}  // namespace velloran_ui_app::generation
