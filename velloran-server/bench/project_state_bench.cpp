// The project state of a large project: built from the engine and written
// by the compact writer, with the operation-record cache cold and warm,
// against the JSON library alone serialising the same records (built once,
// outside the timing).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "large_project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"

namespace {

using velloran_server::records::ProjectStateDto;

struct LargeProject {
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    velloran_server::core::registry::RegisteredProject opened;

    LargeProject() {
        // 1,000 parts of 10 paths, 200 operations, one in twenty with a
        // selector.
        opened = registry->register_new_project(velloran_server::bench::make_large_project(
            velloran_server::bench::LargeProjectShape{}));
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
        velloran_server::records::project_state_to_json(out, project.state());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StateCold)->Unit(benchmark::kMillisecond);

void BM_StateWarm(benchmark::State& state) {
    auto& project = large_project();
    std::ignore = project.state();
    for (auto _ : state) {
        std::string out;
        velloran_server::records::project_state_to_json(out, project.state());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StateWarm)->Unit(benchmark::kMillisecond);

// The baseline: the records already built, only serialised by the JSON
// library from its own value.
void BM_JsonLibrarySerialisesTheRecords(benchmark::State& state) {
    auto& project = large_project();
    const auto value = velloran_server::records::project_state_to_value(project.state());
    for (auto _ : state) {
        const std::string out = value.dump();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_JsonLibrarySerialisesTheRecords)->Unit(benchmark::kMillisecond);

}  // namespace
