#pragma once
// Helpers shared by the curve tests.

#include <string>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/polygon.hpp"

namespace lib_polygon::test {

// The path as text, for failure messages.
inline std::string describe(const FittedPath& path) {
    std::string text;
    for (std::size_t i = 0; i < path.vertices.size(); ++i) {
        text += "(" + std::to_string(path.vertices[i].x) + ", " +
                std::to_string(path.vertices[i].y) + ")";
        if (path.edge_arcs[i].is_active()) {
            text += path.edge_arcs[i].clockwise ? " cw" : " ccw";
        }
        text += "\n";
    }
    return text;
}

}  // namespace lib_polygon::test
