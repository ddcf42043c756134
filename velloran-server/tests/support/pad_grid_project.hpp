#pragma once
// A board of many pads, as a PCB layer gives one: `columns` × `rows` closed
// 2 mm squares 3 mm apart in one part, and a pocket "All pads" whose path
// selector matches every one of them. The pads do not touch, so the
// pocket's region is one square per pad.

#include <memory>
#include <string>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace velloran_server::testing {

inline std::shared_ptr<rid_uri::project::Project> make_pad_grid_project(int columns, int rows) {
    namespace path = rid_uri::path;
    const double width = columns * 3.0 + 10.0;
    const double height = rows * 3.0 + 10.0;
    auto project = rid_uri::project::Project::create("Pads", "FR4", {width, height, 1.6},
                                                     rid_uri::project::Machine::create("Router"));
    project->set_auto_generate_toolpaths(false);
    rid_uri::part::PathMap pads;
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            const double x = 5.0 + column * 3.0;
            const double y = 5.0 + row * 3.0;
            const rid_uri::Point3D a{x, y, 0}, b{x + 2, y, 0}, c{x + 2, y + 2, 0}, d{x, y + 2, 0};
            auto pad = std::make_shared<path::BasePath>(
                lib_base::Uuid::new_v4(),
                "pad " + std::to_string(column) + "," + std::to_string(row),
                std::make_shared<const path::SegmentList>(path::SegmentList{
                    path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                    path::PathSegment::line(c, d), path::PathSegment::line(d, a)}),
                std::make_shared<const path::AttributeMap>(path::AttributeMap{{"layer", "top"}}),
                true);
            pads.emplace(pad->id(), std::move(pad));
        }
    }
    project->add_part(std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), "Copper",
                                                                std::move(pads)));
    auto pocket =
        rid_uri::operation::create_operation("pocket", lib_base::Uuid::new_v4(), "All pads");
    pocket->core().set_path_selector(rid_uri::selector::PathSelector{});
    (void)project->root_group()->add_child(pocket);
    pocket->set_project(project);
    return project;
}

}  // namespace velloran_server::testing
