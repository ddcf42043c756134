// A face is meshed in its surface's parameter plane: its bounds are sampled
// in space within the tolerance, carried onto the surface's parameters
// (unwrapped across the seam of a closed surface), and the region they
// enclose is cut by a grid whose steps keep every triangle within the
// tolerance of the surface. Cells wholly inside take two triangles; cells
// the bounds cross are clipped to the region and triangulated.

#include "lib_step/face_mesh.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "face/bounds.hpp"
#include "face/grid.hpp"
#include "face/region.hpp"
#include "face/surface.hpp"

namespace lib_step {

using face::Grid;
using face::kPi;
using face::named;
using face::refuse;
using lib_mesh::Triangle;

double plane_angle_unit(const StepModel& model) {
    for (const auto& [id, e] : model.entities()) {
        if (!e.has_record("PLANE_ANGLE_UNIT") || !e.has_record("CONVERSION_BASED_UNIT")) {
            continue;
        }
        auto name = (*e.record("CONVERSION_BASED_UNIT"))->argument(0);
        if (!name) {
            continue;
        }
        const auto* text = (*name)->get<StepValue::String>();
        if (text == nullptr) {
            continue;
        }
        std::string upper;
        for (const char c : text->text) {
            upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
        }
        if (upper.find("DEG") != std::string::npos) {
            return kPi / 180.0;
        }
    }
    return 1.0;
}

StepResult<FaceMeshResult> mesh_face(const StepModel& model, const StepEntity& face,
                                     const FaceMeshOptions& options, std::vector<Triangle>& out) {
    auto record = face.record("ADVANCED_FACE");
    if (!record) {
        return refuse(named("face", face) + " is not supported; faces are read as ADVANCED_FACE");
    }
    auto surface_entity = model.resolve_argument(**record, 2);
    if (!surface_entity) {
        return std::unexpected(surface_entity.error());
    }
    auto sense = (*record)->argument(3);
    if (!sense) {
        return std::unexpected(sense.error());
    }
    const bool same_sense = face::is_true(**sense);
    auto surface = face::make_surface(model, **surface_entity, options.angle_unit);
    if (!surface) {
        return std::unexpected(surface.error());
    }
    const double tolerance = options.tolerance;
    // The bounds are sampled within half the tolerance, the other half
    // left to the surface between them.
    auto loops = face::face_loops(model, **record, tolerance / 2.0);
    if (!loops) {
        return std::unexpected(loops.error());
    }
    std::vector<face::ParamLoop> params;
    std::optional<std::string> off;
    for (const face::Loop& l : *loops) {
        params.push_back(face::to_parameters(**surface, l, std::fmax(10.0 * tolerance, 1e-3), off));
    }
    if (off) {
        return refuse("a bound of the face " + *off + " (" + named("surface", **surface_entity) +
                      ")");
    }
    // A loop with the face on its left in the parameter plane when the
    // face's normal is the surface's.
    auto rings = face::parameter_region(**surface, std::move(params), same_sense);
    if (!rings) {
        return std::unexpected(rings.error());
    }
    double area = 0.0;
    for (const auto& r : *rings) {
        area += face::signed_area(r);
    }
    const face::Box box = face::box_of(*rings);
    const double scale = std::fmax(box.u1 - box.u0, box.v1 - box.v0);
    FaceMeshResult result;
    if (!(area > 1e-12 * scale * scale) || !(scale > 0.0)) {
        result.degenerate = true;
        return result;
    }
    uint64_t boundary = 0;
    for (const auto& r : *rings) {
        boundary += r.size();
    }
    // The finest tolerance within the budget, doubling from the asked one.
    double kept = tolerance;
    Grid grid;
    for (int k = 0;; ++k, kept *= 2.0) {
        grid = face::grid_for(**surface, box, face::steps_for(**surface, box, kept));
        const double cells = static_cast<double>(grid.u.cells) * static_cast<double>(grid.v.cells);
        const double estimate = 2.0 * cells + 2.0 * static_cast<double>(boundary);
        if (k == 0) {
            result.wanted_triangles = static_cast<uint64_t>(std::fmin(2.0 * cells, 1.8e19));
        }
        if (estimate <= static_cast<double>(options.max_triangles)) {
            break;
        }
        if (k > 64 || grid.cells() == 1) {
            return refuse("the face would need " + std::to_string(result.wanted_triangles) +
                          " triangles, more than the " + std::to_string(options.max_triangles) +
                          " the mesh has room for");
        }
    }
    result.tolerance = kept;
    const size_t first = out.size();
    // Room once for what the grid makes, so that the triangles are not
    // copied as they grow.
    {
        const double cells = static_cast<double>(grid.u.cells) * static_cast<double>(grid.v.cells);
        const double estimate = std::fmin(2.0 * cells + 2.0 * static_cast<double>(boundary),
                                          static_cast<double>(options.max_triangles));
        if (out.capacity() < first + static_cast<size_t>(estimate)) {
            out.reserve(first + static_cast<size_t>(estimate));
        }
    }
    auto meshed =
        face::mesh_region(**surface, face::densified(*rings, grid), grid, !same_sense, out);
    if (!meshed) {
        out.resize(first);
        return std::unexpected(meshed.error());
    }
    if (face::area_of(std::span(out).subspan(first)) <= 1e-12 * std::fmax(1.0, scale * scale)) {
        out.resize(first);
        result.degenerate = true;
        return result;
    }
    result.triangles = out.size() - first;
    return result;
}

}  // namespace lib_step
