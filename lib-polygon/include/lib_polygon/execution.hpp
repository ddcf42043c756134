#pragma once
// How independent work items are spread over threads: a setting the caller
// chooses, and a map that applies a function to every item and returns the
// results in item order. Threads live only inside one call, unless the
// caller's work installed a WorkerPool, whose kept threads then take the
// items.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib_polygon/worker_pool.hpp"

namespace lib_polygon {

struct Execution {
    enum class Kind : uint8_t { Serial = 0, Available = 1, Threads = 2 };

    Kind kind = Kind::Serial;
    // The worker count of Threads, used unchanged (0 is allowed).
    uint64_t threads = 0;

    static constexpr Execution serial() { return {Kind::Serial, 0}; }
    static constexpr Execution available() { return {Kind::Available, 0}; }
    static constexpr Execution with_threads(uint64_t count) { return {Kind::Threads, count}; }

    // "Serial", "Available" or "Threads".
    std::string_view name() const;
    // 1 for Serial, the logical processor count (at least 1) for Available,
    // the payload for Threads.
    uint64_t requested_workers() const;

    // Result i is f(items[i]). f must be callable from several threads at once
    // on different items and must not change shared state. Workers claim one
    // item at a time; the calling thread only waits. With a WorkerPool
    // installed on the calling thread, up to the same number of threads
    // take the items, the caller among them, and none is started or joined
    // here. An exception thrown by f on a worker leaves this call only after
    // every worker has been joined (or, on a pool, has left the call).
    template <class T, class F>
    auto map(std::span<const T> items, F&& f) const
        -> std::vector<std::invoke_result_t<F&, const T&>>;

    template <class T, class F>
    auto map(const std::vector<T>& items, F&& f) const {
        return map(std::span<const T>(items), std::forward<F>(f));
    }

    friend constexpr bool operator==(const Execution&, const Execution&) = default;
};

template <class T, class F>
auto Execution::map(std::span<const T> items, F&& f) const
    -> std::vector<std::invoke_result_t<F&, const T&>> {
    using R = std::invoke_result_t<F&, const T&>;
    const size_t n = items.size();
    const uint64_t requested = requested_workers();
    const size_t workers = requested < n ? static_cast<size_t>(requested) : n;

    std::vector<R> results;
    results.reserve(n);
    if (workers < 2) {
        for (const T& item : items) {
            results.push_back(std::invoke(f, item));
        }
        return results;
    }
    if (WorkerPool* const kept = WorkerPool::current()) {
        std::vector<std::optional<R>> slots(n);
        kept->run(n, workers, [&](size_t i) { slots[i].emplace(std::invoke(f, items[i])); });
        for (auto& slot : slots) {
            results.push_back(std::move(*slot));
        }
        return results;
    }

    struct Worker {
        std::vector<std::pair<size_t, R>> produced;
        std::exception_ptr failure;
        std::thread thread;
    };
    std::atomic<uint64_t> claim{0};
    std::vector<Worker> pool(workers);
    auto run = [&](Worker& worker) {
        try {
            for (;;) {
                const uint64_t i = claim.fetch_add(1, std::memory_order_seq_cst);
                if (i >= n) {
                    return;
                }
                worker.produced.emplace_back(static_cast<size_t>(i),
                                             std::invoke(f, items[static_cast<size_t>(i)]));
            }
        } catch (...) {
            worker.failure = std::current_exception();
            // Let the other workers run out quickly; nothing is returned.
            claim.store(n, std::memory_order_seq_cst);
        }
    };

    std::exception_ptr start_failure;
    size_t started = 0;
    for (; started < workers; ++started) {
        try {
            pool[started].thread = std::thread(run, std::ref(pool[started]));
        } catch (...) {
            start_failure = std::current_exception();
            claim.store(n, std::memory_order_seq_cst);
            break;
        }
    }

    std::vector<std::optional<R>> slots(n);
    std::exception_ptr failure = start_failure;
    for (size_t w = 0; w < started; ++w) {
        pool[w].thread.join();
        if (pool[w].failure && !failure) {
            failure = pool[w].failure;
        }
        for (auto& [index, value] : pool[w].produced) {
            slots[index].emplace(std::move(value));
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    for (auto& slot : slots) {
        results.push_back(std::move(*slot));
    }
    return results;
}

}  // namespace lib_polygon
