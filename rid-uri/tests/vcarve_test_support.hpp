#pragma once
// A project holding one V-carve over a rectangle, cut with a 90° V-bit, for
// the V-carve operation tests.

#include <memory>
#include <string>
#include <vector>

#include "operation_test_support.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::operation::vcarve::testing {

using lib_base::Uuid;

inline path::PathPtr rectangle(double x0, double y0, double x1, double y1,
                               const std::string& name = "outline") {
    const Point3D corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    path::SegmentList segments;
    for (size_t i = 0; i < 4; ++i) {
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create(name, std::move(segments), true));
}

// A V-bit of the given cutting height, angle and tip.
inline tool::SharedTool v_bit(double height, double angle = 90.0, double tip = 0.0) {
    return tool::VBit::create(Uuid::new_v4(), "V", tool::EndmillDims{20, height, 40, 6, 2}, angle,
                              tip)
        .value();
}

inline tool::SharedTool flat_mill(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "mill",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

// The V-carve "Sign" of the edge, cutting to `end` with feeds 1000 and 300
// at 18000 rpm with a plunge entry, its preset on the bit (or on the group when
// `preset_on_group`).
struct Carve {
    std::shared_ptr<project::Project> project = project::test_support::new_project(20);
    path::PathPtr edge;
    std::vector<path::PathPtr> holes;
    std::shared_ptr<VCarveOperation> op = VCarveOperation::create(Uuid::new_v4(), "Sign");
    tool::SharedTool bit;
    tool::SharedToolPreset preset;
    std::shared_ptr<OperationGroup> group;

    explicit Carve(path::PathPtr shape = rectangle(0, 0, 40, 10), tool::SharedTool t = v_bit(10),
                   std::optional<double> end = -10.0, std::vector<path::PathPtr> islands = {},
                   bool preset_on_group = false)
        : edge(std::move(shape)), holes(std::move(islands)), bit(std::move(t)) {
        part::PathMap map;
        map.emplace(edge->id(), edge);
        for (const auto& h : holes) {
            map.emplace(h->id(), h);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        project->add_tool(bit);
        preset = project::test_support::preset_for(*project, bit, "p");
        if (preset_on_group) {
            group = OperationGroup::create("G");
            EXPECT_TRUE(project->root_group()->add_child(group));
            EXPECT_TRUE(group->add_child(op));
            group->core().set_tool_preset_id(preset->id());
        } else {
            EXPECT_TRUE(project->root_group()->add_child(op));
            op->core().set_tool_preset_id(preset->id());
        }
        op->set_edge(edge.get());
        for (const auto& h : holes) {
            op->add_island(*h);
        }
        op->core().set_end_depth(end);
        op->core().set_h_feed_rate(1000.0);
        op->core().set_v_feed_rate(300.0);
        op->core().set_rpm(18000);
        op->core().set_entry_strategy(property::EntryStrategy::plunge());
    }
};

}  // namespace rid_uri::operation::vcarve::testing
