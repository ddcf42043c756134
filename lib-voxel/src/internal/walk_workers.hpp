#pragma once
// Threads kept for the split walks of marking passes. A stock update walks
// its chunks thousands of times a run, each walk a few hundred microseconds
// of work; starting and joining a thread per worker per walk cost about as
// much as the work. These threads are started the first time a walk asks
// for them, wait between walks and end after a short idle time; every call
// still returns only when each of its items is done. Work that installed a
// lib_polygon::WorkerPool (a generation run) walks on that pool's threads
// instead, the ones its other loops use.

#include <cstddef>
#include <functional>

namespace lib_voxel {

// Calls `each(i)` once for every i below `count`, on the calling thread and up
// to `workers - 1` kept threads, each claiming one index at a time; returns
// when every call has returned. `each` must be callable from several threads
// at once on different indices. Without an installed pool, while another
// caller's items are running on the kept threads, or with fewer than two
// workers, every call runs on the calling thread. An exception from `each`
// leaves this call after the other threads have stopped claiming and left
// it.
void run_on_walk_workers(size_t count, size_t workers, const std::function<void(size_t)>& each);

}  // namespace lib_voxel
