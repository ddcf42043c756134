#pragma once
// A large project for the benchmarks of the project's records: parts of
// 5 mm squares and a tree of contour-like operations, each with an edge and
// an island, some picking their paths by a selector over the whole project.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "../tests/stub_operation.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace velloran_server::bench {

// A machining kind with a handful of properties, as a contour has.
class BenchKind final : public velloran_server::testing::StubOperation {
  public:
    static std::shared_ptr<BenchKind> create(std::string name) {
        return std::shared_ptr<BenchKind>(new BenchKind(std::move(name)));
    }
    rid_uri::operation::SharedNode duplicate() const override { return create(name()); }
    std::vector<rid_uri::property::PropertyDescriptor> property_descriptors() const override {
        std::vector<rid_uri::property::PropertyDescriptor> out;
        for (const char* key : {"startDepth", "endDepth", "hFeedRate", "vFeedRate", "depthOfCut",
                                "stepover", "rpm", "direction", "coolant", "finishPass"}) {
            out.push_back(rid_uri::property::PropertyDescriptor::from_key(key, "double"));
        }
        return out;
    }

  private:
    explicit BenchKind(std::string name) : StubOperation(std::move(name)) {}
};

struct LargeProjectShape {
    int parts = 1000;
    int paths_per_part = 10;
    int operations = 200;
    // One operation in this many picks its paths by a selector.
    int selector_every = 20;
    // Whether a selector picks the paths of one part by its name, rather
    // than the paths of one name in every part.
    bool selector_picks_one_part = false;
};

inline rid_uri::path::PathPtr bench_square(double x, double y, int index) {
    namespace path = rid_uri::path;
    const rid_uri::Point3D a{x, y, 0}, b{x + 5, y, 0}, c{x + 5, y + 5, 0}, d{x, y + 5, 0};
    return std::make_shared<path::BasePath>(
        lib_base::Uuid::new_v4(), "pad " + std::to_string(index),
        std::make_shared<const path::SegmentList>(
            path::SegmentList{path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                              path::PathSegment::line(c, d), path::PathSegment::line(d, a)}),
        std::make_shared<const path::AttributeMap>(path::AttributeMap{{"layer", "top"}}), true);
}

// The project of `shape`: half the operations at the root, half in a group
// "Cuts".
inline std::shared_ptr<rid_uri::project::Project> make_large_project(
    const LargeProjectShape& shape) {
    namespace op = rid_uri::operation;
    op::register_operation_type_name(typeid(BenchKind), [](const op::OperationNode&) {
        return std::optional<std::string_view>("contour");
    });
    auto project =
        rid_uri::project::Project::create("Panel", "Birch", rid_uri::project::Vec3{2000, 1000, 18},
                                          rid_uri::project::Machine::create("M"));
    // Built as the server opens a project: no generation runs on the edits
    // (a launched server would generate the whole panel in the background).
    project->set_auto_generate_toolpaths(false);
    std::vector<lib_base::Uuid> path_ids;
    for (int p = 0; p < shape.parts; ++p) {
        rid_uri::part::PathMap paths;
        for (int i = 0; i < shape.paths_per_part; ++i) {
            auto added = bench_square(p * 10.0, i * 10.0, i);
            path_ids.push_back(added->id());
            paths.emplace(added->id(), std::move(added));
        }
        project->add_part(std::make_shared<rid_uri::part::BasePart>(
            lib_base::Uuid::new_v4(), "Part " + std::to_string(p), std::move(paths)));
    }
    auto group = op::OperationGroup::create("Cuts");
    (void)project->root_group()->add_child(group);
    for (int i = 0; i < shape.operations; ++i) {
        auto cut = BenchKind::create("Cut " + std::to_string(i));
        cut->core().set_edge_id(path_ids[static_cast<size_t>(i) * 37 % path_ids.size()]);
        cut->core().set_island_ids({path_ids[static_cast<size_t>(i) * 53 % path_ids.size()]});
        if (i % shape.selector_every == 0 && shape.selector_picks_one_part)
            cut->core().set_path_selector(rid_uri::selector::PathSelector{
                .part_name_include = "Part " + std::to_string(i * 7 % shape.parts)});
        else if (i % shape.selector_every == 0)
            cut->core().set_path_selector(rid_uri::selector::PathSelector{
                .name_include = "pad " + std::to_string(i % shape.paths_per_part)});
        (void)(i % 2 == 0 ? project->root_group() : group)->add_child(cut);
        cut->set_project(project);
    }
    return project;
}

}  // namespace velloran_server::bench
