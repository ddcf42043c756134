#pragma once

// An allocator for the engine's largest working stores. A dense result holds
// a million output points and more, tens of megabytes that a run touches for
// the first time: at 4 KiB per page fault that is tens of thousands of faults
// per run, which on some hosts cost more than the sweep itself. Blocks of
// 32 MiB and more (which the C library would map afresh for every run
// anyway) are mapped on their own and advised to use huge pages where the
// system allows; smaller ones come from the ordinary heap, which keeps them
// for the next run.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lib_polygon::clip {

template <class T>
struct LargeStoreAllocator {
    using value_type = T;

    LargeStoreAllocator() = default;
    template <class U>
    LargeStoreAllocator(const LargeStoreAllocator<U>& /*other*/) {}

    static constexpr size_t kMappedBytes = size_t{32} << 20;

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const size_t bytes = n * sizeof(T);
#if defined(__linux__)
        if (bytes >= kMappedBytes) {
            void* p =
                mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) {
                throw std::bad_alloc();
            }
            // Advice only: without huge pages the block works as it is.
            (void)madvise(p, bytes, MADV_HUGEPAGE);
            return static_cast<T*>(p);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
#if defined(__linux__)
        if (bytes >= kMappedBytes) {
            munmap(p, bytes);
            return;
        }
#endif
        ::operator delete(p, bytes);
    }

    template <class U>
    bool operator==(const LargeStoreAllocator<U>& /*other*/) const {
        return true;
    }
};

// The same advice for a large block that an ordinary container holds (the
// result's rings, which leave as a std::vector): the pages wholly inside it.
template <class T>
void advise_large_store(const std::vector<T>& store) {
#if defined(__linux__)
    const size_t bytes = store.capacity() * sizeof(T);
    if (bytes < LargeStoreAllocator<T>::kMappedBytes) {
        return;
    }
    const size_t page = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(store.data());
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + bytes) / page * page;
    if (last > first) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)store;
#endif
}

template <class T>
using LargeStore = std::vector<T, LargeStoreAllocator<T>>;

}  // namespace lib_polygon::clip
