#pragma once
// What one project's surface meshes may take together, and the account of
// the meshes it holds: each distinct mesh counted once, whether operations
// or undo steps hold it, for as long as anything holds it.
//
// Concurrency: every call takes the account's mutex for its own work only;
// `meshing` is a second mutex that the attach steps hold while they make a
// mesh, so that two meshes of one project are never made at once and the
// room one is checked against is not taken meanwhile by the other.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_mesh/heightfield.hpp"

namespace rid_uri::operation {

// The bytes one project's surface meshes (triangles and grid index) may
// take at once; a mesh is counted at the most it takes while it is built.
inline constexpr uint64_t kMaxProjectMeshBytes = uint64_t{1} << 30;

class SurfaceMeshBudget {
  public:
    explicit SurfaceMeshBudget(uint64_t limit = kMaxProjectMeshBytes) : limit_(limit) {}
    SurfaceMeshBudget(const SurfaceMeshBudget&) = delete;
    SurfaceMeshBudget& operator=(const SurfaceMeshBudget&) = delete;

    uint64_t limit() const;
    // Tests and benches lower it to keep their meshes small.
    void set_limit(uint64_t limit);
    // The bytes of the distinct meshes that something still holds.
    uint64_t held_bytes() const;
    // What is left of the limit beside them (0 when they fill it).
    uint64_t room() const;
    bool holds(const lib_mesh::Heightfield& surface) const;
    // Counts the mesh from now on, once however often it is kept, until the
    // last holder lets it go.
    void keep(const std::shared_ptr<const lib_mesh::Heightfield>& surface);

    std::mutex& meshing() { return meshing_; }

  private:
    struct Entry {
        std::weak_ptr<const lib_mesh::Heightfield> surface;
        const lib_mesh::Heightfield* address = nullptr;
        uint64_t bytes = 0;
    };
    // Drops the meshes nothing holds any more, under `mutex_`.
    void purge(lib_base::Held<std::mutex> held) const;

    mutable std::mutex mutex_;
    uint64_t limit_;
    mutable std::vector<Entry> entries_;
    std::mutex meshing_;
};

// The refusal of a mesh that does not fit beside what the project holds:
// "the surface's mesh would take 412 MiB beside the 800 MiB the project's
// surface meshes already take (…), more than the project's budget of
// 1024 MiB for surface meshes; …". With `at_least`, `needed` is a lower
// bound ("more than 120 MiB").
std::string surface_budget_refusal(uint64_t needed, bool at_least, uint64_t held, uint64_t limit);

// Bytes as whole MiB, rounded up: "412 MiB".
std::string mebibytes(uint64_t bytes);

}  // namespace rid_uri::operation
