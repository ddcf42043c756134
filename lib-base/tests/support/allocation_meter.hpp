#pragma once
// What a piece of work allocates, for the tests that hold a reader or a
// model to a memory budget: the bytes it still holds at its end and the
// most it held at once, both relative to its start. Under AddressSanitizer
// the sanitizer's allocator hooks count every allocation; elsewhere the
// process's resident size and its peak (reset first) stand in.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace lib_base::test {

struct Allocation {
    // Frees of blocks older than the work count below zero, so `held` may
    // be negative.
    int64_t held = 0;
    uint64_t peak = 0;
};

#if defined(__SANITIZE_ADDRESS__)
namespace allocation_meter {

inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

inline void on_malloc(const volatile void*, size_t size) {
    if (!counting.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

inline void on_free(const volatile void* pointer) {
    if (counting.load(std::memory_order_relaxed) && pointer != nullptr) {
        live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
    }
}

}  // namespace allocation_meter

// False only where the sanitizer refused the hooks: then nothing is counted.
inline bool allocation_hooks_installed() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      allocation_meter::on_malloc, allocation_meter::on_free) != 0;
    return installed;
}

inline Allocation measure_allocation(const std::function<void()>& work) {
    using namespace allocation_meter;
    allocation_hooks_installed();
    live = 0;
    peak = 0;
    counting = true;
    work();
    counting = false;
    return {live.load(), static_cast<uint64_t>(std::max<int64_t>(peak.load(), 0))};
}
#else
inline bool allocation_hooks_installed() {
    return true;
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
inline uint64_t status_bytes(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kib = 0;
    while (status >> key) {
        if (key == wanted) {
            status >> kib;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kib * 1024;
}

inline Allocation measure_allocation(const std::function<void()>& work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t resident = status_bytes("VmRSS:");
    const uint64_t before = status_bytes("VmHWM:");
    work();
    const uint64_t after = status_bytes("VmHWM:");
    return {static_cast<int64_t>(status_bytes("VmRSS:")) - static_cast<int64_t>(resident),
            after > before ? after - before : 0};
}
#endif

}  // namespace lib_base::test
