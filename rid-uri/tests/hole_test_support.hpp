/*
 * Builds in-memory fixtures for operation tests: closed or open outlines at z = 0, cutters, and a
 * project in which operation, part, tool and feeds are already wired together. The edge helpers
 * return shared paths, and HoleJob registers those paths in a part and points the operation at
 * them. A test then runs the operation itself and reads the resulting cut back as points or as
 * bare z values.
 */
#pragma once
// Edges and jobs the bore, drill, engrave and chamfer tests share: a project
// holding one part with the edge (and islands), one tool with a preset and
// the feeds set.

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "operation_test_support.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::project::test_support {

// List each corner once: with closed set, the step from the last corner to the first is added
// here. Four corners thus give four segments closed and three open. A closed edge needs at least
// one corner, since back() and front() are read.
inline path::PathPtr polygon_edge(const std::vector<Point3D>& corners, bool closed = true) {
    path::SegmentList s;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        s.push_back(path::PathSegment::line(corners[i], corners[i + 1]));
    }
    if (closed) {
        s.push_back(path::PathSegment::line(corners.back(), corners.front()));
    }
    return std::make_shared<path::BasePath>(path::BasePath::create("edge", std::move(s), closed));
}

inline path::PathPtr square_edge(double x, double y, double side, bool ccw = true) {
    std::vector<Point3D> c{{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}};
    if (!ccw) {
        // Reverses the direction but keeps corner 0 as the start, so both senses begin at (x, y).
        c = {c[0], c[3], c[2], c[1]};
    }
    return polygon_edge(c);
}

inline path::PathPtr regular_polygon(double cx, double cy, double r, int sides) {
    std::vector<Point3D> c;
    for (int i = 0; i < sides; ++i) {
        // Corner 0 sits at (cx + r, cy) and the rest follow counter-clockwise. r reaches the
        // corners, not the flats: a hexagon with r = 10 has its flats at 10 * cos(30°), about
        // 8.66.
        const double a = 2.0 * std::numbers::pi * i / sides;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    }
    return polygon_edge(c);
}

// A circle of two counter-clockwise half arcs.
inline path::PathPtr circle_edge(double cx, double cy, double r) {
    const Point3D e{cx + r, cy, 0}, w{cx - r, cy, 0}, c{cx, cy, 0};
    path::SegmentList s{path::PathSegment::arc_from_end_points(e, w, c, false),
                        path::PathSegment::arc_from_end_points(w, e, c, false)};
    return std::make_shared<path::BasePath>(path::BasePath::create("circle", std::move(s), true));
}

inline tool::SharedTool flat_tool(double diameter, double height = 30) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, height, 50, 6, 2})
        .value();
}

inline tool::SharedTool vbit_tool(double angle, double height = 10, std::string name = "V") {
    return tool::VBit::create(Uuid::new_v4(), std::move(name),
                              tool::EndmillDims{20, height, 50, 6, 2}, angle, 0.0)
        .value();
}

// One operation in a project with one part holding the edge and islands.
template <typename Op>
struct HoleJob {
    std::shared_ptr<Project> project;
    std::shared_ptr<Op> op;

    // The operation is moved into op, so the body must use op and not the parameter. A null edge
    // or cutter is allowed and skips its step, which lets tests cover a missing edge or tool;
    // islands are dereferenced and must not be null.
    HoleJob(std::shared_ptr<Op> operation, const path::PathPtr& edge,
            const tool::SharedTool& cutter, double thickness = 12,
            const std::vector<path::PathPtr>& islands = {})
        : project(new_project(thickness)), op(std::move(operation)) {
        EXPECT_TRUE(project->root_group()->add_child(op));
        part::PathMap map;
        if (edge) {
            map.emplace(edge->id(), edge);
            op->set_edge(edge.get());
        }
        for (const auto& island : islands) {
            map.emplace(island->id(), island);
            op->add_island(*island);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        if (cutter) {
            project->add_tool(cutter);
            op->core().set_tool_preset_id(preset_for(*project, cutter, "P")->id());
        }
        op->core().set_h_feed_rate(1000);
        op->core().set_v_feed_rate(300);
    }
};

// The points of a cut: every segment's start, then the last end.
inline std::vector<Point3D> cut_points(const toolpath::plan::CuttingPath& cut) {
    return toolpath::plan::plan_segments_points(cut.segments());
}

// Heights come in cutting order with repeats kept, one for each point of cut_points.
inline std::vector<double> cut_zs(const toolpath::plan::CuttingPath& cut) {
    std::vector<double> out;
    for (const Point3D& p : cut_points(cut)) {
        out.push_back(p.z);
    }
    return out;
}

}  // namespace rid_uri::project::test_support
