// The engine's pool of large blocks (see large_store.hpp).

#include "clip/large_store.hpp"

#include <cstdlib>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lib_polygon::clip::large_store_detail {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Blocks are mapped in whole huge pages, so that a kept block can serve any
// later store of up to its size.
size_t block_bytes(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* map_block(size_t bytes) {
#if defined(__linux__)
    // Mapped with room to start on a huge-page boundary, the rest unmapped.
    const size_t slack = bytes >= kHugePage ? kHugePage : 0;
    void* raw =
        mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = slack == 0 ? begin : (begin + slack - 1) / slack * slack;
    if (aligned > begin) {
        munmap(raw, aligned - begin);
    }
    if (begin + slack > aligned) {
        munmap(reinterpret_cast<void*>(aligned + bytes), begin + slack - aligned);
    }
    void* p = reinterpret_cast<void*>(aligned);
    // Advice only: without huge pages the block works as it is.
    (void)madvise(p, bytes, MADV_HUGEPAGE);
    return p;
#else
    void* p = std::aligned_alloc(4096, bytes);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
#endif
}

void unmap_block(void* p, size_t bytes) {
#if defined(__linux__)
    munmap(p, bytes);
#else
    (void)bytes;
    std::free(p);
#endif
}

// The freed blocks a thread keeps. A store takes the smallest kept block
// that holds it and wastes at most a quarter of it; a freed block beyond the
// limit is given back, or takes the place of a smaller one.
// Set when the thread's pool is gone (at the thread's end, before objects
// destroyed later free their stores): blocks are then mapped and unmapped
// directly.
thread_local bool pool_gone = false;

class Pool {
  public:
    ~Pool() {
        pool_gone = true;
        for (const Block& b : free_) {
            unmap_block(b.p, b.bytes);
        }
    }

    void* take(size_t bytes) {
        const size_t want = block_bytes(bytes);
        size_t best = free_.size();
        for (size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].bytes >= want && free_[i].bytes - free_[i].bytes / 4 <= want &&
                (best == free_.size() || free_[i].bytes < free_[best].bytes)) {
                best = i;
            }
        }
        if (best < free_.size()) {
            void* p = free_[best].p;
            kept_ -= free_[best].bytes;
            free_[best] = free_.back();
            free_.pop_back();
            return p;
        }
        return map_block(want);
    }

    void give(void* p, size_t bytes) {
        const size_t have = block_bytes(bytes);
        while (kept_ + have > kKeptBytes && !free_.empty()) {
            // The smallest kept block makes room for a larger one.
            size_t smallest = 0;
            for (size_t i = 1; i < free_.size(); ++i) {
                if (free_[i].bytes < free_[smallest].bytes) {
                    smallest = i;
                }
            }
            if (free_[smallest].bytes >= have) {
                break;
            }
            unmap_block(free_[smallest].p, free_[smallest].bytes);
            kept_ -= free_[smallest].bytes;
            free_[smallest] = free_.back();
            free_.pop_back();
        }
        if (kept_ + have > kKeptBytes) {
            unmap_block(p, have);
            return;
        }
        free_.push_back({p, have});
        kept_ += have;
    }

  private:
    struct Block {
        void* p;
        size_t bytes;
    };
    std::vector<Block> free_;
    size_t kept_ = 0;
};

Pool& pool() {
    thread_local Pool p;
    return p;
}

}  // namespace

void* take_block(size_t bytes) {
    if (pool_gone) {
        return map_block(block_bytes(bytes));
    }
    return pool().take(bytes);
}

void give_block(void* p, size_t bytes) {
    if (pool_gone) {
        unmap_block(p, block_bytes(bytes));
        return;
    }
    pool().give(p, bytes);
}

}  // namespace lib_polygon::clip::large_store_detail

namespace lib_polygon::clip {

void advise_huge_pages(const void* data, size_t bytes) {
#if defined(__linux__)
    if (bytes < (size_t{32} << 20)) {
        return;
    }
    const size_t page = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + bytes) / page * page;
    if (last > first) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace lib_polygon::clip
