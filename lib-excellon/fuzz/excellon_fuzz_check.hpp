#pragma once
// What every read of arbitrary bytes as a drill program must hold, shared by
// the libFuzzer harness and the test that replays its corpus: holes are three
// vertices joined by two counter-clockwise half circles, slots are open runs
// of straight edges without repeated points, names count drills and slots
// together, every vertex is finite and within reach of the limits, a
// refusal names its line and every warning counts what it skipped (after
// the one of a program read in inches because it states no unit).

#include <cmath>
#include <string>
#include <string_view>

#include "lib_excellon/excellon.hpp"

namespace lib_excellon::fuzz {

// Positions are at most 100000 mm from the origin and diameters at most
// 100000 mm, so a hole's vertices lie within 150000 mm.
inline constexpr double kReach = 150000.0 + 1e-6;

// The first broken rule, or the empty text.
inline std::string check_excellon(std::string_view text) {
    auto program = parse_excellon_program(text);
    if (!program) {
        const std::string& message = program.error().message;
        if (!message.starts_with("line ") || message.find(": ") == std::string::npos) {
            return "refusal without its line: " + message;
        }
        return "";
    }
    for (size_t k = 0; k < program->warnings.size(); ++k) {
        const std::string& warning = program->warnings[k];
        // A program that states no unit says so first.
        if (k == 0 && warning == kNoUnitWarning) {
            continue;
        }
        if (warning.find(" skipped: ") == std::string::npos || warning.starts_with("0 ")) {
            return "malformed warning: " + warning;
        }
    }
    const auto* paths = &program->paths;
    for (size_t k = 0; k < paths->size(); ++k) {
        const DrillPath& path = (*paths)[k];
        const std::string number = "mm-" + std::to_string(k);
        if (!path.name.ends_with(number)) {
            return "misnumbered: " + path.name;
        }
        if (path.edge_arcs.size() != path.vertices.size() || !path.edge_arcs.back().is_straight()) {
            return "slots wrong: " + path.name;
        }
        for (auto v : path.vertices) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > kReach ||
                std::fabs(v.y) > kReach) {
                return "vertex out of reach: " + path.name;
            }
        }
        if (path.closed) {
            if (!path.name.starts_with("drill-") || path.vertices.size() != 3 ||
                !path.edge_arcs[0].is_active() || path.edge_arcs[0].clockwise ||
                path.vertices[0] != path.vertices[2]) {
                return "malformed hole: " + path.name;
            }
        } else {
            if (!path.name.starts_with("slot-") || path.vertices.size() < 2) {
                return "malformed slot: " + path.name;
            }
            for (size_t i = 1; i < path.vertices.size(); ++i) {
                if (lib_polygon::length(path.vertices[i] - path.vertices[i - 1]) < 1e-9) {
                    return "repeated slot point: " + path.name;
                }
            }
        }
    }
    return "";
}

}  // namespace lib_excellon::fuzz
