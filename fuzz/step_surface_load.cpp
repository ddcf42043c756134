// Fuzz harness of loading a project whose surface operation stores a STEP
// file, which the load tessellates again: the first byte picks the chord,
// the rest is the stored file. A project is saved with that source and
// opened again. Oracles: the load never fails on the stored file (a file
// that does not mesh leaves the operation with its source and no surface);
// the source comes back byte for byte with its chord; and the operation has
// a surface exactly when the file meshes on its own, with the same number
// of triangles.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "lib_base/uuid.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "surface_checks.hpp"

namespace {

namespace fs = std::filesystem;
using rid_uri::operation::SharedNode;
using rid_uri::operation::SurfaceFinishOperation;

// The operation of that id anywhere under `node`.
SharedNode find(const SharedNode& node, const lib_base::Uuid& id) {
    if (node->id() == id) {
        return node;
    }
    if (const auto* group = node->as_group()) {
        for (const SharedNode& child : group->children()) {
            if (SharedNode found = find(child, id)) {
                return found;
            }
        }
    }
    return nullptr;
}

void remove_file(const fs::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::remove(path.string() + suffix, ignored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Chords from 0.05 to 6.4 mm; a file whose mesh would pass the
    // harness's budget (refused, or meshed coarser with a warning) is not
    // loaded, since the load meshes it within the project's larger budget,
    // out of the time-out's reach.
    const double chord = 0.05 * (1 + data[0] / 2);
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const auto mesh =
        rid_uri::operation::tessellate_step(file, chord, velloran_fuzz::kStepMeshBudget);
    if (mesh ? !mesh->warnings.empty()
             : velloran_fuzz::over_budget(mesh.error().message(), velloran_fuzz::kStepMeshBudget)) {
        return 0;
    }
    auto source = rid_uri::operation::SurfaceSource::create(rid_uri::operation::SurfaceFormat::Step,
                                                            file, chord);
    if (!source) {
        std::abort();  // bytes and a positive chord always make a source
    }
    const auto id = lib_base::Uuid::parse("00000000-0000-4000-8000-0000000000a1").value();
    auto project = rid_uri::project::Project::create("Fuzz", "Oak", {300, 200, 18},
                                                     rid_uri::project::Machine::create("Router"));
    auto op = SurfaceFinishOperation::create(id, "Surface");
    op->set_source(*source);
    if (!project->add_operation(op)) {
        std::abort();
    }
    const fs::path path = fs::temp_directory_path() /
                          ("velloran-fuzz-step-load-" + std::to_string(::getpid()) + ".vlrn");
    remove_file(path);
    if (!rid_uri::project::save_project_file(project, path)) {
        std::abort();
    }
    const auto loaded = rid_uri::loader::open_project_file(path);
    remove_file(path);
    if (!loaded) {
        std::abort();  // a stored file that does not mesh must not fail the load
    }
    const SharedNode node = find((*loaded)->root_group(), id);
    const auto* surface = dynamic_cast<const SurfaceFinishOperation*>(node.get());
    if (surface == nullptr) {
        std::abort();
    }
    const auto kept = surface->source();
    if (!kept || kept->data != source->data || kept->chord != chord) {
        std::abort();
    }
    const auto state = surface->surface_record().snapshot();
    const bool meshes = mesh && !mesh->triangles.empty();
    if (state.surface && (!meshes || state.surface->triangles().size() != mesh->triangles.size())) {
        std::abort();
    }
    // A mesh can still go without a surface when its height field would
    // index more entries than the limit; the surface source harness checks
    // that refusal.
    return 0;
}
