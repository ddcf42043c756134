/*
 * Turns Gerber text or a data file into a layer and reduces its shapes to numbers a test can
 * compare. The checks use EXPECT, which records a failure and carries on, so a helper whose check
 * fails still returns something usable, such as an empty layer or list, and the test runs on to
 * its own checks.
 */
#pragma once
// Helpers of the Gerber tests: parsing that must succeed, areas and extents.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "lib_gerber/gerber.hpp"

namespace lib_gerber::test {

inline GerberLayer parse_ok(std::string_view text) {
    auto layer = parse_gerber(text);
    EXPECT_TRUE(layer.has_value()) << (layer ? "" : layer.error().to_string());
    if (!layer) {
        return {};
    }
    return std::move(*layer);
}

inline const std::vector<CopperShape>& copper(const GerberLayer& layer) {
    // Static, so that the reference returned for a layer of another kind stays valid after the
    // call.
    static const std::vector<CopperShape> none;
    const auto* c = layer.items.copper();
    EXPECT_NE(c, nullptr) << "expected a copper layer";
    return c ? c->shapes : none;
}

inline const std::vector<OutlinePath>& outline(const GerberLayer& layer) {
    static const std::vector<OutlinePath> none;
    const auto* o = layer.items.outline();
    EXPECT_NE(o, nullptr) << "expected an outline layer";
    return o ? o->paths : none;
}

// Copper area: outer rings less their holes.
inline double copper_area(const std::vector<CopperShape>& shapes) {
    double area = 0.0;
    for (const CopperShape& shape : shapes) {
        area += shape.polygon.signed_area();
        for (const auto& hole : shape.holes) {
            // Added, not subtracted: a hole is expected to wind against its outer ring and so to
            // have a negative area. A 10 x 10 square with a 2 x 2 hole gives 100 + (-4) = 96.
            area += hole.signed_area();
        }
    }
    return area;
}

struct Extents {
    // Inverted infinities let the first point set all four bounds; with no point added, min stays
    // above max.
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    void add(lib_polygon::Vec2 p) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
};

inline Extents copper_extents(const std::vector<CopperShape>& shapes) {
    Extents e;
    for (const CopperShape& shape : shapes) {
        for (const auto& v : shape.polygon.vertices()) {
            e.add(v);
        }
    }
    return e;
}

inline std::string read_data_file(const std::string& name) {
    // Binary mode keeps the line endings as they are stored.
    std::ifstream in(std::string(VELLORAN_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace lib_gerber::test
