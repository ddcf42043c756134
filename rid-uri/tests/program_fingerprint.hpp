#pragma once
// Fingerprints of a generated job: every program of its export in the four
// dialects, whole and split per tool, and its statistics, each folded into
// one number, so that a test can hold a job's output as it was when pinned.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode::test_support {

// FNV-1a over bytes.
struct Fingerprint {
    uint64_t value = 14695981039346656037ull;
    void add(std::string_view text) {
        for (const char c : text) {
            value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
    }
    // A number as its shortest round-trip text.
    void add(double number) {
        std::array<char, 32> text{};
        const auto end = std::to_chars(text.data(), text.data() + text.size(), number).ptr;
        add(std::string_view(text.data(), static_cast<size_t>(end - text.data())));
        add(";");
    }
};

// Every program the project exports in GRBL, grblHAL, LinuxCNC and Haas, as
// one program and per tool, names and lines, in that order.
inline uint64_t programs_fingerprint(const project::Project& project) {
    Fingerprint programs;
    for (const project::GcodeDialect dialect :
         {project::GcodeDialect::Grbl, project::GcodeDialect::GrblHal,
          project::GcodeDialect::LinuxCnc, project::GcodeDialect::Haas}) {
        for (const bool per_tool : {false, true}) {
            const auto exported =
                export_gcode_job(project, GcodeExportOptions{per_tool, std::nullopt, dialect},
                                 "plate", "2026-12-15 02:00");
            EXPECT_TRUE(exported.has_value()) << exported.error().message();
            if (!exported) {
                return 0;
            }
            for (const GcodeProgram& program : exported->programs) {
                programs.add(program.name);
                programs.add("\n");
                for (const std::string& line : program.gcode) {
                    programs.add(line);
                    programs.add("\n");
                }
            }
        }
    }
    return programs.value;
}

// Every field of the statistics, in the record's order.
inline uint64_t stats_fingerprint(const generation::ToolpathStats& s) {
    Fingerprint stats;
    for (const double v :
         {s.total_cutting_distance_mm, s.total_rapid_distance_mm, s.total_traverse_distance_mm,
          s.estimated_duration_seconds, s.estimated_cutting_time_seconds,
          s.estimated_rapid_time_seconds, static_cast<double>(s.total_moves),
          static_cast<double>(s.cutting_moves), static_cast<double>(s.rapid_moves),
          static_cast<double>(s.tool_changes), s.operation_volume_mm3, s.cut_volume_mm3,
          s.overcut_volume_mm3, s.overcut_waste_volume_mm3, s.resolution_limited ? 1.0 : 0.0}) {
        stats.add(v);
    }
    return stats.value;
}

}  // namespace rid_uri::gcode::test_support
