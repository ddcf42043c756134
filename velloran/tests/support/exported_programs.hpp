#pragma once
// Reading the programs an export wrote, as the executable's tests judge
// them through LinuxCNC's interpreter: the files in the order they run,
// their lines, the tool each asks for first, and points along the moves
// the interpreter commands.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "rs274.hpp"

namespace velloran::test_support {

// The programs (".nc") in the folder, in the order they run: as their
// names number them.
inline std::vector<std::filesystem::path> nc_programs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> programs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".nc")
            programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The tool the program's header asks the operator to put in before the
// start ("Install tool T<n>"); none where it names none.
inline std::optional<int> first_tool(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (const size_t at = line.find("Install tool T"); at != std::string::npos)
            return std::stoi(line.substr(at + 14));
    }
    return std::nullopt;
}

// Points along a canonical move from `from` to `to`, ends included, at
// most `step` apart: straight in space, or an arc in XY over its whole
// sweep (its full turns too) with Z and the radius changing evenly.
// visit(x, y, z) sees each.
template <typename Visit>
void sample_move(const rid_uri::test_support::CanonMove& from,
                 const rid_uri::test_support::CanonMove& to, double step, Visit&& visit) {
    if (to.kind == rid_uri::test_support::CanonMove::Kind::Arc) {
        const double r0 = std::hypot(from.x - to.cx, from.y - to.cy);
        const double r1 = std::hypot(to.x - to.cx, to.y - to.cy);
        const double a0 = std::atan2(from.y - to.cy, from.x - to.cx);
        const double a1 = std::atan2(to.y - to.cy, to.x - to.cx);
        const bool ccw = to.rotation > 0;
        double sweep = ccw ? a1 - a0 : a0 - a1;
        while (sweep <= 1e-9)
            sweep += 2.0 * std::numbers::pi;
        sweep += 2.0 * std::numbers::pi * (std::abs(to.rotation) - 1);
        const int n = std::max(1, static_cast<int>(std::ceil(std::max(r0, r1) * sweep / step)));
        for (int k = 0; k <= n; ++k) {
            const double f = static_cast<double>(k) / n;
            const double a = ccw ? a0 + sweep * f : a0 - sweep * f;
            const double r = r0 + (r1 - r0) * f;
            visit(to.cx + r * std::cos(a), to.cy + r * std::sin(a), from.z + (to.z - from.z) * f);
        }
        return;
    }
    const double l = std::hypot(to.x - from.x, to.y - from.y, to.z - from.z);
    const int n = std::max(1, static_cast<int>(std::ceil(l / step)));
    for (int k = 0; k <= n; ++k) {
        const double f = static_cast<double>(k) / n;
        visit(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f,
              from.z + (to.z - from.z) * f);
    }
}

}  // namespace velloran::test_support
