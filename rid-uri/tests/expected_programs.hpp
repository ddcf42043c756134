#pragma once
// A generated job as text files beside the tests: every program of its
// export in the four dialects, whole and split per tool, one file per
// dialect and split, and its statistics, so that a test holds a job's
// output as it was when pinned and a change shows the lines it moved.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode::test_support {

using rid_uri::test_support::expect_same_text;
using rid_uri::test_support::expect_text_as_file;
using rid_uri::test_support::number_text;

// The dialects of a job's exports, with the names of their files.
inline constexpr std::array<std::pair<project::GcodeDialect, std::string_view>, 4> kDialects{{
    {project::GcodeDialect::Grbl, "grbl"},
    {project::GcodeDialect::GrblHal, "grblhal"},
    {project::GcodeDialect::LinuxCnc, "linuxcnc"},
    {project::GcodeDialect::Haas, "haas"},
}};

// Every program the project exports in the dialect, as one program or per
// tool: each program's name on a line "%% <name>", then its lines.
inline std::string programs_text(const project::Project& project, project::GcodeDialect dialect,
                                 bool per_tool) {
    const auto exported = export_gcode_job(
        project, GcodeExportOptions{per_tool, std::nullopt, dialect}, "plate", "2026-12-15 02:00");
    EXPECT_TRUE(exported.has_value()) << exported.error().message();
    if (!exported) {
        return {};
    }
    std::string text;
    for (const GcodeProgram& program : exported->programs) {
        text += "%% " + program.name + "\n";
        for (const std::string& line : program.gcode) {
            text += line + "\n";
        }
    }
    return text;
}

// Every field of the statistics, one a line, in the record's order.
inline std::string stats_text(const generation::ToolpathStats& s) {
    const std::pair<const char*, double> fields[] = {
        {"total_cutting_distance_mm", s.total_cutting_distance_mm},
        {"total_rapid_distance_mm", s.total_rapid_distance_mm},
        {"total_traverse_distance_mm", s.total_traverse_distance_mm},
        {"estimated_duration_seconds", s.estimated_duration_seconds},
        {"estimated_cutting_time_seconds", s.estimated_cutting_time_seconds},
        {"estimated_rapid_time_seconds", s.estimated_rapid_time_seconds},
        {"total_moves", static_cast<double>(s.total_moves)},
        {"cutting_moves", static_cast<double>(s.cutting_moves)},
        {"rapid_moves", static_cast<double>(s.rapid_moves)},
        {"tool_changes", static_cast<double>(s.tool_changes)},
        {"operation_volume_mm3", s.operation_volume_mm3},
        {"cut_volume_mm3", s.cut_volume_mm3},
        {"overcut_volume_mm3", s.overcut_volume_mm3},
        {"overcut_waste_volume_mm3", s.overcut_waste_volume_mm3},
        {"resolution_limited", s.resolution_limited ? 1.0 : 0.0},
    };
    std::string text;
    for (const auto& [name, value] : fields) {
        text += std::string(name) + " " + number_text(value) + "\n";
    }
    return text;
}

// A job's whole output: the file name under its folder and the text.
using JobFiles = std::vector<std::pair<std::string, std::string>>;

inline JobFiles job_files(const project::Project& project, const generation::ToolpathStats& stats) {
    JobFiles files;
    for (const auto& [dialect, name] : kDialects) {
        for (const bool per_tool : {false, true}) {
            files.emplace_back(std::string(name) + (per_tool ? "-per-tool" : "") + ".ngc",
                               programs_text(project, dialect, per_tool));
        }
    }
    files.emplace_back("stats.txt", stats_text(stats));
    return files;
}

// The job's output against the files of `folder` under tests/data.
inline void expect_job_as_files(const JobFiles& files, const std::string& folder) {
    for (const auto& [name, text] : files) {
        expect_text_as_file(text, folder + "/" + name);
    }
}

// Two runs' output that must be the same, file by file.
inline void expect_same_job(const JobFiles& first, const JobFiles& second) {
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        expect_same_text(first[i].second, second[i].second, first[i].first);
    }
}

}  // namespace rid_uri::gcode::test_support
