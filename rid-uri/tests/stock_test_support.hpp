#pragma once
// Projects with parts of plain paths for the stock and waste tests.

#include <memory>
#include <string>
#include <vector>

#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project::stock_testing {

using lib_base::Uuid;

inline path::PathPtr polygon_path(const std::vector<Point3D>& points, bool closed = true,
                                  std::string name = "outline") {
    path::SegmentList segments;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(path::PathSegment::line(points[i], points[i + 1]));
    }
    if (closed) {
        segments.push_back(path::PathSegment::line(points.back(), points.front()));
    }
    return std::make_shared<path::BasePath>(Uuid::new_v4(), std::move(name), std::move(segments),
                                            closed);
}

// The counter-clockwise rectangle [x0, x1] × [y0, y1].
inline path::PathPtr rect_path(double x0, double y0, double x1, double y1, bool closed = true) {
    return polygon_path({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, closed);
}

inline std::shared_ptr<Project> project_with(Vec3 stock, const std::vector<path::PathPtr>& paths,
                                             double resolution = 0.5) {
    auto p = Project::create("P", "Oak", stock, Machine::create("M"));
    OptimizationConfig config;
    config.voxel_resolution = resolution;
    p->set_optimization(config);
    part::PathMap map;
    for (const path::PathPtr& path : paths) {
        map.emplace(path->id(), path);
    }
    p->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", std::move(map)));
    return p;
}

// Pins at (140, 100) and (160, 100): turned end for end about x = 150.
inline TwoSided end_for_end() {
    return *TwoSided::create(Turn::EndForEnd, {140, 100}, {160, 100}, 6, 0);
}

}  // namespace rid_uri::project::stock_testing
