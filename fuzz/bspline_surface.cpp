// Fuzz harness of B-spline surfaces as a STEP file gives them: a control
// grid, two degrees and two knot vectors from the bytes (grid values under
// decimal scales, or raw doubles), validated, then meshed. Refusals name
// the fault; an accepted surface with finite numbers meshes inside its
// control points' box.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"
#include "lib_mesh/bspline.hpp"
#include "surface_checks.hpp"

namespace {

double number(velloran_fuzz::FuzzInput& in, double scale, bool raw) {
    if (raw && (in.byte() & 7) == 0) {
        return in.raw_double();
    }
    return in.int16() / 8.0 * scale;
}

// Knots that mostly rise: each one the previous plus a step of 0 to 3
// (sometimes a fall, which validation must refuse).
std::vector<double> knots(velloran_fuzz::FuzzInput& in, std::size_t count, double scale, bool raw) {
    std::vector<double> out;
    double k = number(in, scale, raw);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(k);
        const std::uint8_t step = in.byte();
        k += step == 0xFF ? -1.0 : static_cast<double>(step % 4) * scale;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velloran_fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    const double scale = velloran_fuzz::kScales[mode % 8];
    const bool raw = (mode & 0x80) != 0;
    const std::size_t rows = 1 + in.byte() % 6;
    const std::size_t columns = 1 + in.byte() % 6;
    const std::size_t degree_u = in.byte() % 6;
    const std::size_t degree_v = in.byte() % 6;
    std::vector<std::vector<lib_mesh::Vec3>> grid(rows);
    for (auto& row : grid) {
        for (std::size_t j = 0; j < columns; ++j) {
            row.push_back({number(in, scale, raw), number(in, scale, raw), number(in, scale, raw)});
        }
    }
    // Usually the count validation asks for, sometimes one off.
    const std::uint8_t off = in.byte();
    const auto count = [&](std::size_t n, std::size_t p) {
        const std::size_t right = n + p + 1;
        return off == 1 ? right + 1 : off == 2 && right > 0 ? right - 1 : right;
    };
    const std::vector<double> knots_u = knots(in, count(rows, degree_u), scale, raw);
    const std::vector<double> knots_v = knots(in, count(columns, degree_v), scale, raw);
    const auto surface =
        lib_mesh::BSplineSurface::create(grid, degree_u, degree_v, knots_u, knots_v);
    if (!surface) {
        if (surface.error().empty()) {
            std::abort();
        }
        return 0;
    }
    velloran_fuzz::check_surface_mesh(*surface, grid, knots_u, knots_v);
    // Tolerances of a hundredth to ten times the grid's scale.
    velloran_fuzz::check_sample_counts(*surface, grid, scale * std::ldexp(0.01, in.byte() % 10));
    return 0;
}
