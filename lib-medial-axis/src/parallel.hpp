#pragma once
// The parallel stages of the medial axis: one contiguous chunk per logical
// processor, one scoped worker per chunk, results in item order. A worker
// that throws stops its own chunk; once every worker is joined, the first
// chunk's exception (in chunk order) is raised again in the caller. Under a
// lib_polygon::WorkerPool installed by the caller's work (a generation run)
// the chunks run on the pool's kept threads and the caller instead.

#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "lib_polygon/worker_pool.hpp"

namespace lib_medial_axis {

inline constexpr size_t kParallelMinItems = 64;

// The processor count the system reports (0 when unknown).
size_t logical_processors();

template <typename T, typename F>
auto parallel_map(std::span<const T> items, bool parallel, F&& f)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
    using R = std::invoke_result_t<F&, const T&>;
    const size_t m = items.size();
    const size_t p = parallel ? logical_processors() : 0;
    std::vector<R> results;
    results.reserve(m);
    if (!parallel || p < 2 || m < kParallelMinItems) {
        for (const T& item : items) {
            results.push_back(f(item));
        }
        return results;
    }
    const size_t chunk = (m + p - 1) / p;
    const size_t chunks = (m + chunk - 1) / chunk;
    std::vector<std::vector<R>> parts(chunks);
    std::vector<std::exception_ptr> failures(chunks);
    const auto run_chunk = [&](size_t c) {
        const size_t lo = c * chunk;
        const size_t hi = std::min(m, lo + chunk);
        try {
            parts[c].reserve(hi - lo);
            for (size_t i = lo; i < hi; ++i) {
                parts[c].push_back(f(items[i]));
            }
        } catch (...) {
            failures[c] = std::current_exception();
        }
    };
    if (lib_polygon::WorkerPool* const pool = lib_polygon::WorkerPool::current()) {
        pool->run(chunks, chunks, run_chunk);
    } else {
        std::vector<std::jthread> workers;
        workers.reserve(chunks);
        for (size_t c = 0; c < chunks; ++c) {
            workers.emplace_back([&, c] { run_chunk(c); });
        }
        for (std::jthread& w : workers) {
            w.join();
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    for (auto& part : parts) {
        for (auto& r : part) {
            results.push_back(std::move(r));
        }
    }
    return results;
}

}  // namespace lib_medial_axis
