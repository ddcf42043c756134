/*
 * Adds up the bytes of the surface meshes still alive and compares them with a settable limit,
 * without keeping a mesh alive itself. Entries whose mesh has expired are purged under the mutex
 * before the entries are counted, searched or added to, so room comes back once the last owner
 * lets go. The text helpers word a refusal.
 */
#include "rid_uri/operation/surface/mesh_budget.hpp"

#include <algorithm>

namespace rid_uri::operation {

uint64_t SurfaceMeshBudget::limit() const {
    const std::lock_guard lock(mutex_);
    return limit_;
}

void SurfaceMeshBudget::set_limit(uint64_t limit) {
    const std::lock_guard lock(mutex_);
    limit_ = limit;
}

// The caller passes its own lock as proof, and it is checked against this object's mutex; locking
// here again would deadlock.
void SurfaceMeshBudget::purge(lib_base::Held<std::mutex> held) const {
    held.check(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.surface.expired(); });
}

uint64_t SurfaceMeshBudget::held_bytes() const {
    const std::unique_lock lock(mutex_);
    purge(lock);
    uint64_t bytes = 0;
    for (const Entry& entry : entries_) {
        bytes += entry.bytes;
    }
    return bytes;
}

// The two calls lock one after the other, so this must run without the mutex held, and the result
// is a snapshot. A cap of 100 with 130 held gives 0 instead of an unsigned wrap.
uint64_t SurfaceMeshBudget::room() const {
    const uint64_t held = held_bytes();
    const uint64_t cap = limit();
    return cap > held ? cap - held : 0;
}

bool SurfaceMeshBudget::holds(const lib_mesh::Heightfield& surface) const {
    const std::unique_lock lock(mutex_);
    purge(lock);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.address == &surface; });
}

void SurfaceMeshBudget::keep(const std::shared_ptr<const lib_mesh::Heightfield>& surface) {
    if (!surface) {
        return;
    }
    const std::unique_lock lock(mutex_);
    purge(lock);
    // An address whose mesh is gone was purged above, so an equal address
    // here is this very mesh.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const Entry& entry) { return entry.address == surface.get(); })) {
        return;
    }
    entries_.push_back(Entry{surface, surface.get(), surface->bytes()});
}

// Rounds up without adding to `bytes` first, which could overflow: 0 gives 0, 1 gives 1, 1048577
// gives 2.
std::string mebibytes(uint64_t bytes) {
    return std::to_string((bytes >> 20) + ((bytes & ((uint64_t{1} << 20) - 1)) != 0 ? 1 : 0)) +
           " MiB";
}

std::string surface_budget_refusal(uint64_t needed, bool at_least, uint64_t held, uint64_t limit) {
    return "the surface's mesh would take " + std::string(at_least ? "more than " : "") +
           mebibytes(needed) + " beside the " + mebibytes(held) +
           " the project's surface meshes already take (its operations' and its undo steps'), "
           "more than the project's budget of " +
           mebibytes(limit) +
           " for surface meshes; use a larger chord, or save and reopen the project to let go of "
           "the meshes only its undo steps hold";
}

}  // namespace rid_uri::operation
