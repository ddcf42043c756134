// The project state of a large project: built from the engine and written
// by the compact writer, with the operation-record cache cold and warm,
// against the JSON library alone serialising the same records (built once,
// outside the timing).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/stub_operation.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"

namespace {

namespace op = rid_uri::operation;
namespace path = rid_uri::path;
namespace prop = rid_uri::property;
using lib_base::Uuid;
using velloran_server::http::records::ProjectStateDto;

constexpr int kParts = 1000;
constexpr int kPathsPerPart = 10;
constexpr int kOperations = 200;

// A machining kind with a handful of properties, as a contour has.
class BenchKind final : public velloran_server::testing::StubOperation {
  public:
    static std::shared_ptr<BenchKind> create(std::string name) {
        return std::shared_ptr<BenchKind>(new BenchKind(std::move(name)));
    }
    op::SharedNode duplicate() const override { return create(name()); }
    std::vector<prop::PropertyDescriptor> property_descriptors() const override {
        std::vector<prop::PropertyDescriptor> out;
        for (const char* key : {"startDepth", "endDepth", "hFeedRate", "vFeedRate", "depthOfCut",
                                "stepover", "rpm", "direction", "coolant", "finishPass"}) {
            out.push_back(prop::PropertyDescriptor::from_key(key, "double"));
        }
        return out;
    }

  private:
    explicit BenchKind(std::string name) : StubOperation(std::move(name)) {}
};

path::PathPtr square(double x, double y, int index) {
    const rid_uri::Point3D a{x, y, 0}, b{x + 5, y, 0}, c{x + 5, y + 5, 0}, d{x, y + 5, 0};
    return std::make_shared<path::BasePath>(
        Uuid::new_v4(), "pad " + std::to_string(index),
        std::make_shared<const path::SegmentList>(
            path::SegmentList{path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                              path::PathSegment::line(c, d), path::PathSegment::line(d, a)}),
        std::make_shared<const path::AttributeMap>(path::AttributeMap{{"layer", "top"}}), true);
}

struct LargeProject {
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    velloran_server::core::registry::RegisteredProject opened;

    LargeProject() {
        op::register_operation_type_name(typeid(BenchKind), [](const op::OperationNode&) {
            return std::optional<std::string_view>("contour");
        });
        auto project = rid_uri::project::Project::create("Panel", "Birch",
                                                         rid_uri::project::Vec3{2000, 1000, 18},
                                                         rid_uri::project::Machine::create("M"));
        std::vector<Uuid> path_ids;
        for (int p = 0; p < kParts; ++p) {
            rid_uri::part::PathMap paths;
            for (int i = 0; i < kPathsPerPart; ++i) {
                auto added = square(p * 10.0, i * 10.0, i);
                path_ids.push_back(added->id());
                paths.emplace(added->id(), std::move(added));
            }
            project->add_part(std::make_shared<rid_uri::part::BasePart>(
                Uuid::new_v4(), "Part " + std::to_string(p), std::move(paths)));
        }
        auto group = op::OperationGroup::create("Cuts");
        (void)project->root_group()->add_child(group);
        for (int i = 0; i < kOperations; ++i) {
            auto cut = BenchKind::create("Cut " + std::to_string(i));
            cut->core().set_edge_id(path_ids[static_cast<size_t>(i) * 37 % path_ids.size()]);
            cut->core().set_island_ids({path_ids[static_cast<size_t>(i) * 53 % path_ids.size()]});
            // One in twenty picks its paths by a selector over the project.
            if (i % 20 == 0)
                cut->core().set_path_selector(rid_uri::selector::PathSelector{
                    .name_include = "pad " + std::to_string(i % kPathsPerPart)});
            (void)(i % 2 == 0 ? project->root_group() : group)->add_child(cut);
            cut->set_project(project);
        }
        opened = registry->register_new_project(project);
    }

    ProjectStateDto state() {
        return velloran_server::core::session::build_project_state(opened.id, *opened.session);
    }
};

LargeProject& large_project() {
    static LargeProject instance;
    return instance;
}

void BM_StateCold(benchmark::State& state) {
    auto& project = large_project();
    for (auto _ : state) {
        project.opened.session->operation_cache().clear();
        std::string out;
        velloran_server::http::records::project_state_to_json(out, project.state());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StateCold)->Unit(benchmark::kMillisecond);

void BM_StateWarm(benchmark::State& state) {
    auto& project = large_project();
    std::ignore = project.state();
    for (auto _ : state) {
        std::string out;
        velloran_server::http::records::project_state_to_json(out, project.state());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StateWarm)->Unit(benchmark::kMillisecond);

// The baseline: the records already built, only serialised by the JSON
// library from its own value.
void BM_JsonLibrarySerialisesTheRecords(benchmark::State& state) {
    auto& project = large_project();
    const auto value = velloran_server::http::records::project_state_to_value(project.state());
    for (auto _ : state) {
        const std::string out = value.dump();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_JsonLibrarySerialisesTheRecords)->Unit(benchmark::kMillisecond);

}  // namespace
