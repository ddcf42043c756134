#pragma once
// What every parse of arbitrary bytes must hold, shared by the libFuzzer
// harness and the test that replays its corpus: the statement split leaves
// no separators behind, and a layer that parses is well formed: copper
// shapes counter-clockwise with clockwise holes, finite vertices within
// reach of the coordinate limit, outline slots one per vertex ending
// straight, names numbered per group.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib_gerber/gerber.hpp"

namespace lib_gerber::fuzz {

// Coordinates are at most 100000 mm from the origin and aperture sizes at
// most 100000 mm, so drawn geometry stays within twice that (a stroke's
// cap, a flash's shape about its position).
inline constexpr double kReach = 200000.0 + 1e-6;

// The first broken rule, or the empty text.
inline std::string check_gerber(std::string_view text) {
    for (const std::string& statement : split_statements(text)) {
        if (statement.empty() || statement == "%") {
            return "empty statement";
        }
        if (statement.find_first_of("*\r\n") != std::string::npos ||
            statement.find('%', 1) != std::string::npos) {
            return "separator left in a statement: " + statement;
        }
    }
    auto layer = parse_gerber(text);
    if (!layer) {
        return layer.error().to_string().empty() ? "empty error text" : "";
    }
    auto finite = [](lib_polygon::Vec2 v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= kReach &&
               std::fabs(v.y) <= kReach;
    };
    if (const auto* copper = layer->items.copper()) {
        for (const CopperShape& shape : copper->shapes) {
            if (!(shape.polygon.signed_area() > 0.0)) {
                return "copper shape not counter-clockwise: " + shape.name;
            }
            if (!shape.polygon.edge_arcs().empty()) {
                return "copper shape with arcs: " + shape.name;
            }
            for (const auto& hole : shape.holes) {
                if (!(hole.signed_area() < 0.0)) {
                    return "hole not clockwise: " + shape.name;
                }
            }
            for (auto v : shape.polygon.vertices()) {
                if (!finite(v)) {
                    return "vertex out of reach: " + shape.name;
                }
            }
            if (!shape.name.starts_with("copper-") || shape.attributes.at("role") != "copper") {
                return "copper shape misnamed: " + shape.name;
            }
        }
    } else {
        const auto& paths = layer->items.outline()->paths;
        for (size_t k = 0; k < paths.size(); ++k) {
            const OutlinePath& path = paths[k];
            if (path.name != "outline-" + std::to_string(k)) {
                return "outline misnamed: " + path.name;
            }
            if (path.vertices.size() < 2 || path.edge_arcs.size() != path.vertices.size() ||
                !path.edge_arcs.back().is_straight()) {
                return "outline slots wrong: " + path.name;
            }
            for (auto v : path.vertices) {
                if (!finite(v)) {
                    return "vertex out of reach: " + path.name;
                }
            }
        }
    }
    return "";
}

}  // namespace lib_gerber::fuzz
