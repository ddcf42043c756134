// GET /projects/{id} and GET /projects/{id}/operations of a project of
// 10,000 paths and 500 operations, every one with a path selector, through
// the launched server on loopback (one keep-alive client), against the
// builders those routes run called in-process with their compact writers:
// build_project_state with project_state_to_json, and cache_operation_dtos
// with operations_to_json. Cold empties the session's operation-record
// cache before each read, warm keeps it.

#include <benchmark/benchmark.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "large_project.hpp"
#include "loopback_server.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/operation_records.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace {

namespace bhttp = boost::beast::http;
using velloran_server::bench::LargeProjectShape;
using velloran_server::bench::LoopbackClient;
using velloran_server::bench::LoopbackServer;
using velloran_server::core::registry::RegisteredProject;

// 1,000 parts of 10 paths; each operation's selector picks the paths of one
// part by its name.
constexpr LargeProjectShape kShape{.parts = 1000,
                                   .paths_per_part = 10,
                                   .operations = 500,
                                   .selector_every = 1,
                                   .selector_picks_one_part = true};

struct ServedProject {
    LoopbackServer server;
    RegisteredProject opened = server.parts().registry->register_new_project(
        velloran_server::bench::make_large_project(kShape));
    LoopbackClient client{server.port()};
};

ServedProject& served_project() {
    static ServedProject instance;
    return instance;
}

enum class Cache { Cold, Warm };

void read_route(benchmark::State& state, const std::string& suffix, Cache cache) {
    ServedProject& s = served_project();
    const auto request = s.client.request(bhttp::verb::get, "/projects/" + s.opened.id + suffix);
    if (cache == Cache::Warm)
        (void)s.client.send(request);
    size_t bytes = 0;
    for (auto _ : state) {
        if (cache == Cache::Cold)
            s.opened.session->operation_cache().clear();
        const auto response = s.client.send(request);
        if (response.result_int() != 200) {
            state.SkipWithError("the route did not answer 200");
            break;
        }
        bytes = response.body().size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GetProjectRoute(benchmark::State& state, Cache cache) {
    read_route(state, "", cache);
}

void BM_ListOperationsRoute(benchmark::State& state, Cache cache) {
    read_route(state, "/operations", cache);
}

void BM_ProjectStateBuilder(benchmark::State& state, Cache cache) {
    ServedProject& s = served_project();
    auto& session = *s.opened.session;
    if (cache == Cache::Warm)
        (void)velloran_server::core::session::build_project_state(s.opened.id, session);
    size_t bytes = 0;
    for (auto _ : state) {
        if (cache == Cache::Cold)
            session.operation_cache().clear();
        std::string out;
        velloran_server::records::project_state_to_json(
            out, velloran_server::core::session::build_project_state(s.opened.id, session));
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_OperationRecordsBuilder(benchmark::State& state, Cache cache) {
    ServedProject& s = served_project();
    auto& session = *s.opened.session;
    const auto collect = [&] {
        std::vector<velloran_server::records::SharedOperationDto> list;
        std::shared_lock read(session.write_lock);
        velloran_server::core::session::cache_operation_dtos(
            nullptr, *session.project()->root_group(), *session.project(),
            session.operation_cache(), list);
        return list;
    };
    if (cache == Cache::Warm)
        (void)collect();
    size_t bytes = 0;
    for (auto _ : state) {
        if (cache == Cache::Cold)
            session.operation_cache().clear();
        std::string out;
        velloran_server::records::operations_to_json(out, collect());
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(BM_ProjectStateBuilder, cold, Cache::Cold)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetProjectRoute, cold, Cache::Cold)
    ->UseRealTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProjectStateBuilder, warm, Cache::Warm)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetProjectRoute, warm, Cache::Warm)
    ->UseRealTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OperationRecordsBuilder, cold, Cache::Cold)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListOperationsRoute, cold, Cache::Cold)
    ->UseRealTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OperationRecordsBuilder, warm, Cache::Warm)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListOperationsRoute, warm, Cache::Warm)
    ->UseRealTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
