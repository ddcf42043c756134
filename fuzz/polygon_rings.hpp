#pragma once
// Rings of the polygon harnesses, read from fuzzer bytes: grid coordinates
// under a decimal scale, optionally raw doubles (NaN, infinities, values
// near the double range), and optionally exact arcs.

#include <cmath>
#include <vector>

#include "fuzz_input.hpp"
#include "lib_polygon/polygon.hpp"

namespace velloran_fuzz {

struct FuzzRings {
    std::vector<lib_polygon::Polygon> rings;
    std::vector<bool> is_clip;
    bool non_finite = false;  // some vertex or arc centre is NaN or infinite
    double extent = 0;        // the largest finite |coordinate| or arc reach
};

inline FuzzRings read_rings(FuzzInput& in, int max_rings) {
    FuzzRings out;
    const std::uint8_t mode = in.byte();
    const double scale = kScales[mode % 8];
    const bool raw = (mode & 0x80) != 0;
    const int ring_count = 1 + in.byte() % max_rings;
    for (int r = 0; r < ring_count && !in.empty(); ++r) {
        const std::uint8_t head = in.byte();
        const int n = 2 + head % 15;
        const bool arcs = (head & 0x40) != 0;
        std::vector<lib_polygon::Vec2> v;
        for (int i = 0; i < n; ++i) {
            double x = in.int16() / 8.0 * scale;
            double y = in.int16() / 8.0 * scale;
            if (raw && (in.byte() & 7) == 0) {
                x = in.raw_double();
                y = in.raw_double();
            }
            v.push_back({x, y});
        }
        std::vector<lib_polygon::EdgeArc> slots;
        if (arcs) {
            for (int i = 0; i < n; ++i) {
                const std::uint8_t k = in.byte();
                if ((k & 3) != 0) {
                    slots.push_back(lib_polygon::EdgeArc::straight());
                    continue;
                }
                // The centre off the chord's midpoint along its normal.
                const lib_polygon::Vec2 a = v[i];
                const lib_polygon::Vec2 b = v[(i + 1) % n];
                const double t = (static_cast<int>(k >> 2) - 32) / 16.0;
                const lib_polygon::Vec2 c{(a.x + b.x) / 2 - (b.y - a.y) * t,
                                          (a.y + b.y) / 2 + (b.x - a.x) * t};
                slots.push_back(lib_polygon::EdgeArc::active(c, (k & 0x80) != 0));
            }
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) {
                out.non_finite = true;
            } else {
                out.extent = std::fmax(out.extent, std::fmax(std::fabs(v[i].x), std::fabs(v[i].y)));
            }
            if (!slots.empty() && slots[i].is_active()) {
                const lib_polygon::Vec2 c = slots[i].center;
                if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
                    out.non_finite = true;
                } else {
                    const double reach = std::hypot(v[i].x - c.x, v[i].y - c.y);
                    out.extent =
                        std::fmax(out.extent, std::fmax(std::fabs(c.x), std::fabs(c.y)) + reach);
                }
            }
        }
        out.is_clip.push_back((head & 0x80) != 0);
        // The module's own constructor refuses non-finite values; the
        // unchecked one lets them reach the operations' own refusal.
        out.rings.push_back(
            lib_polygon::Polygon::from_parts_unchecked(std::move(v), std::move(slots)));
    }
    return out;
}

// Whether every vertex and arc centre of the set is finite.
template <class Set>
bool all_finite(const Set& set) {
    for (const lib_polygon::Polygon& p : set.polygons()) {
        for (std::size_t i = 0; i < p.vertices().size(); ++i) {
            const lib_polygon::Vec2 v = p.vertices()[i];
            const lib_polygon::EdgeArc a = p.edge_arc(i);
            if (!std::isfinite(v.x) || !std::isfinite(v.y) ||
                (a.is_active() && (!std::isfinite(a.center.x) || !std::isfinite(a.center.y)))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace velloran_fuzz
