// Fuzz harness of the surface readers: the first byte picks STL or STEP
// (and the STEP chord), the rest is the file. Oracles: a file whose size is
// 84 + 50 × its count reads as that many finite triangles; an ASCII file
// never gives more triangles than a third of its lines; an STL file read
// without an error has a triangle (one without is refused); every failure is a
// Load error with its reader's prefix (a chord error aside); every triangle
// is finite; and a mesh that attaches answers height queries over its
// bounds without leaving them. STEP files are meshed within a budget of
// triangles the time-out allows.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "lib_mesh/bspline.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "surface_checks.hpp"

namespace {

using rid_uri::CamError;
using rid_uri::operation::SurfaceFormat;
using rid_uri::operation::SurfaceMesh;
using rid_uri::operation::SurfaceSource;

bool finite(const lib_mesh::Triangle& t) {
    for (const lib_mesh::Vec3& v : t) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return false;
        }
    }
    return true;
}

void check_mesh(const rid_uri::CamResult<SurfaceMesh>& mesh, std::string_view prefix) {
    if (!mesh) {
        if (mesh.error().kind() != CamError::Kind::Load ||
            !mesh.error().message().starts_with(prefix)) {
            std::abort();
        }
        return;
    }
    if (mesh->triangles.size() > lib_mesh::kMaxMeshTriangles) {
        std::abort();
    }
}

void check_stl(std::span<const uint8_t> file) {
    const auto mesh = rid_uri::operation::read_stl_surface(file);
    check_mesh(mesh, "Failed to read STL data: ");
    if (!mesh) {
        return;
    }
    if (mesh->triangles.empty()) {
        std::abort();
    }
    for (const auto& t : mesh->triangles) {
        if (!finite(t)) {
            std::abort();
        }
    }
    if (file.size() >= 84) {
        uint32_t count = 0;
        for (int i = 0; i < 4; ++i) {
            count |= uint32_t{file[80 + i]} << (8 * i);
        }
        if (file.size() == 84 + 50 * uint64_t{count}) {
            if (mesh->triangles.size() != count) {
                std::abort();
            }
            return;
        }
    }
    size_t lines = 1;
    for (uint8_t b : file) {
        lines += b == '\n' || b == '\v' || b == '\f' || b == '\r';
    }
    if (mesh->triangles.size() > lines / 3) {
        std::abort();
    }
}

void check_attach(SurfaceFormat format, std::span<const uint8_t> file, double chord) {
    auto source = SurfaceSource::create(format, file, chord);
    if (!source) {
        return;
    }
    auto op = rid_uri::operation::SurfaceFinishOperation::create(lib_base::Uuid::nil(), "f");
    const auto attached = rid_uri::operation::attach_surface_source(*op, *source);
    if (!attached || !*attached) {
        return;
    }
    const auto state = op->surface_record().snapshot();
    if (!state.surface || !state.bounds) {
        std::abort();
    }
    const double x = state.bounds->min.x / 2 + state.bounds->max.x / 2;
    const double y = state.bounds->min.y / 2 + state.bounds->max.y / 2;
    const double h = state.surface->height_at(x, y);
    if (!std::isnan(h) && (h < state.bounds->min.z - 1e-6 * (1 + std::abs(h)) ||
                           h > state.bounds->max.z + 1e-6 * (1 + std::abs(h)))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const uint8_t> file(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        check_stl(file);
        check_attach(SurfaceFormat::Stl, file, 0.0);
    } else {
        // Chords from 0.05 to 6.4 mm; a face that asks for more triangles
        // than the harness's budget (a control point metres out at a
        // 0.05 mm chord) is meshed coarser or refused, and not attached,
        // since attaching meshes it within the project's larger budget.
        const double chord = 0.05 * (1 + data[0] / 2);
        const auto mesh =
            rid_uri::operation::tessellate_step(file, chord, velloran_fuzz::kStepMeshBudget);
        check_mesh(mesh, "Failed to ");
        if (mesh && mesh->triangles.size() > velloran_fuzz::kStepMeshBudget) {
            std::abort();
        }
        const bool within_budget =
            mesh ? mesh->warnings.empty()
                 : !velloran_fuzz::over_budget(mesh.error().message(),
                                               velloran_fuzz::kStepMeshBudget);
        if (within_budget) {
            check_attach(SurfaceFormat::Step, file, chord);
        }
    }
    return 0;
}
