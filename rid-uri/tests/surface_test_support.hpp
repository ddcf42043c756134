#pragma once
// Height fields built from height functions, and a project with a tool for
// the surface kinds' generate tests.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::operation::surface_test {

using lib_mesh::Triangle;
using lib_mesh::Vec3;

// A height field over [x0, x1] × [y0, y1] triangulated every `step` mm.
inline std::vector<Triangle> mesh_of(double x0, double y0, double x1, double y1, double step,
                                     const std::function<double(double, double)>& f) {
    std::vector<Triangle> t;
    const int nx = static_cast<int>(std::lround((x1 - x0) / step));
    const int ny = static_cast<int>(std::lround((y1 - y0) / step));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const double xa = x0 + i * step;
            const double xb = x0 + (i + 1) * step;
            const double ya = y0 + j * step;
            const double yb = y0 + (j + 1) * step;
            const Vec3 a{xa, ya, f(xa, ya)};
            const Vec3 b{xb, ya, f(xb, ya)};
            const Vec3 c{xb, yb, f(xb, yb)};
            const Vec3 d{xa, yb, f(xa, yb)};
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    }
    return t;
}

// The surface state of the triangles, bounds from their corners.
inline SurfaceState state_of(const std::vector<Triangle>& triangles, double translate_z = 0.0) {
    const auto box = lib_mesh::triangle_bounds(triangles).value();
    SurfaceState s;
    s.surface = std::make_shared<const lib_mesh::Heightfield>(triangles);
    s.bounds = SurfaceBounds{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
    s.translate_z = translate_z;
    return s;
}

// The Chebyshev distance of (x, y) from (cx, cy).
inline double square_distance(double x, double y, double cx, double cy) {
    return std::max(std::fabs(x - cx), std::fabs(y - cy));
}

// A square frustum centred at (20, 20) on a plate over [0, 40]²: its top at
// −2 out to half-width 8, its walls going down to the plate at −10 over a
// horizontal run of `run` mm.
inline std::vector<Triangle> frustum_on_plate(double run, double mesh_step) {
    return mesh_of(0, 0, 40, 40, mesh_step, [run](double x, double y) {
        const double d = square_distance(x, y, 20, 20);
        return std::clamp(-2.0 - (d - 8.0) * 8.0 / run, -10.0, -2.0);
    });
}

inline tool::SharedTool flat_endmill(double diameter) {
    return tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "mill",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

inline tool::SharedTool ball_endmill(double diameter) {
    return tool::BallEndmill::create(lib_base::Uuid::new_v4(), "ball",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

inline tool::SharedTool vbit(double tip_diameter) {
    return tool::VBit::create(lib_base::Uuid::new_v4(), "vee", tool::EndmillDims{6, 10, 40, 6, 2},
                              90.0, tip_diameter)
        .value();
}

// The operation in a project, cutting with `t`.
inline std::shared_ptr<project::Project> give_tool(Operation& op, const tool::SharedTool& t) {
    auto project = project::test_support::new_project(30);
    project->add_tool(t);
    op.core().set_tool_preset_id(project::test_support::preset_for(*project, t, "p")->id());
    op.set_project(project);
    return project;
}

}  // namespace rid_uri::operation::surface_test
