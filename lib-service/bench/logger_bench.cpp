// Log lines per second with several threads writing, and the cost of a
// record that the filter drops.

#include <cstdio>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "lib_base/log.hpp"
#include "lib_service/logger.hpp"

namespace {

using lib_base::log::Level;

std::filesystem::path bench_log_path() {
    return std::filesystem::temp_directory_path() / "lib_service_bench_velloran.log";
}

// Lines also go to stderr; keep the terminal out of the measurement.
void quiet_stderr() {
    static const bool done = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)done;
}

std::shared_ptr<lib_service::Logger> g_logger;

void install(const benchmark::State& state) {
    if (state.thread_index() != 0)
        return;
    quiet_stderr();
    std::filesystem::remove(bench_log_path());
    g_logger = std::make_shared<lib_service::Logger>(bench_log_path(), Level::Debug);
    lib_base::log::set_sink(g_logger, Level::Debug);
}

void uninstall(const benchmark::State& state) {
    if (state.thread_index() != 0)
        return;
    lib_base::log::set_sink(nullptr, Level::Info);
    g_logger.reset();
    std::filesystem::remove(bench_log_path());
}

void BM_LogLinesWritten(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        lib_base::log::info("velloran_server::core::session", "project {} saved at revision {}",
                            "p_0123456789ab", ++n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLinesWritten)
    ->Setup(install)
    ->Teardown(uninstall)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// A debug record of a framework target: passes the process-wide level, and
// the logger's own-target filter drops it before it is formatted.
void BM_LogRecordFilteredByTarget(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        lib_base::log::debug("lib_service::serve", "accepted connection {}", ++n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecordFilteredByTarget)
    ->Setup(install)
    ->Teardown(uninstall)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// A trace record: dropped by the process-wide level alone.
void BM_LogRecordAboveTheLevel(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        lib_base::log::trace("velloran_server::core::session", "state {}", ++n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecordAboveTheLevel)->Setup(install)->Teardown(uninstall);

// The logger's filter alone.
void BM_LoggerEnabledCheck(benchmark::State& state) {
    lib_service::Logger logger("", Level::Debug);
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger.enabled(Level::Debug, "lib_service::serve"));
    }
}
BENCHMARK(BM_LoggerEnabledCheck);

}  // namespace
