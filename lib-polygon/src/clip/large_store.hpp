#pragma once

// An allocator for the engine's largest working stores. A dense result holds
// a million output points and more: tens to hundreds of megabytes, and on
// some hosts a page touched for the first time costs tens of microseconds,
// more than the sweep spends on it. The C library gives such blocks back to
// the system after every run (it maps the largest afresh, and trims its heap
// once the freed top is large), so the next run faults them in again. The
// engine keeps its own instead: blocks of kPooledBytes and more are mapped in
// whole huge pages (used as such where the system allows), and a freed block
// is kept by the thread that frees it for a later store of about its size,
// up to kKeptBytes per thread; a thread's blocks go back to the system when
// it ends. Smaller blocks come from the ordinary heap.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace lib_polygon::clip {

namespace large_store_detail {

// Blocks of at least this many bytes are pooled.
inline constexpr size_t kPooledBytes = size_t{1} << 20;
// What one thread keeps of its freed blocks for later runs at most: about
// the working stores of a run with a million output points.
inline constexpr size_t kKeptBytes = size_t{256} << 20;

// A pooled block of at least `bytes` (at least kPooledBytes), and its
// return.
void* take_block(size_t bytes);
void give_block(void* p, size_t bytes);

}  // namespace large_store_detail

template <class T>
struct LargeStoreAllocator {
    using value_type = T;

    LargeStoreAllocator() = default;
    template <class U>
    LargeStoreAllocator(const LargeStoreAllocator<U>& /*other*/) {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T) / 2) {
            throw std::bad_array_new_length();
        }
        const size_t bytes = n * sizeof(T);
        if (bytes >= large_store_detail::kPooledBytes) {
            return static_cast<T*>(large_store_detail::take_block(bytes));
        }
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= large_store_detail::kPooledBytes) {
            large_store_detail::give_block(p, bytes);
            return;
        }
        ::operator delete(p, bytes);
    }

    template <class U>
    bool operator==(const LargeStoreAllocator<U>& /*other*/) const {
        return true;
    }
};

// The huge-page advice for a large block that an ordinary container holds
// (the result's rings, which leave as a std::vector): the pages wholly
// inside it.
void advise_huge_pages(const void* data, size_t bytes);
template <class T>
void advise_large_store(const std::vector<T>& store) {
    advise_huge_pages(store.data(), store.capacity() * sizeof(T));
}

template <class T>
using LargeStore = std::vector<T, LargeStoreAllocator<T>>;

}  // namespace lib_polygon::clip
