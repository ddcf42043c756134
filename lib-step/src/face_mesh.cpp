// A face is meshed in its surface's parameter plane: its bounds are sampled
// in space within the tolerance, carried onto the surface's parameters
// (unwrapped across the seam of a closed surface), and the region they
// enclose is cut by a grid whose steps keep every triangle within the
// tolerance of the surface. Cells wholly inside take two triangles; cells
// the bounds cross are clipped to the region and triangulated.

#include "lib_step/face_mesh.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "face/bounds.hpp"
#include "face/grid.hpp"
#include "face/region.hpp"
#include "face/surface.hpp"
#include "lib_base/number_text.hpp"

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

namespace {

// A face as its surface and its region in the surface's parameter plane,
// with what its bounds tell of its size in space.
struct FaceRegion {
    std::unique_ptr<face::Surface> surface;
    const StepEntity* surface_entity = nullptr;
    bool same_sense = true;
    std::vector<std::vector<face::Vec2>> rings;
    double region_area = 0.0;  // in the parameter plane
    face::Box box;
    // The least area any surface spanning the bounds can have, whichever
    // way the file runs along each: the largest bound's vector area less
    // the others'.
    double spanned_area = 0.0;
    double perimeter = 0.0;
};

void measure_bounds(const std::vector<face::Loop>& loops, FaceRegion& region) {
    double largest = 0.0;
    double total = 0.0;
    for (const face::Loop& l : loops) {
        lib_mesh::Vec3 a{};
        for (size_t i = 0, n = l.points.size(); i < n; ++i) {
            const lib_mesh::Vec3 p = l.points[i];
            const lib_mesh::Vec3 q = l.points[(i + 1) % n];
            a = a + p.cross(q) * 0.5;
            region.perimeter += (q - p).length();
        }
        largest = std::fmax(largest, a.length());
        total += a.length();
    }
    region.spanned_area = std::fmax(0.0, 2.0 * largest - total);
}

StepResult<FaceRegion> read_region(const StepModel& model, const StepRecord& record,
                                   const FaceMeshOptions& options) {
    FaceRegion region;
    auto surface_entity = model.resolve_argument(record, 2);
    if (!surface_entity) {
        return std::unexpected(surface_entity.error());
    }
    region.surface_entity = *surface_entity;
    auto sense = record.argument(3);
    if (!sense) {
        return std::unexpected(sense.error());
    }
    region.same_sense = face::is_true(**sense);
    auto surface = face::make_surface(model, **surface_entity, options.angle_unit);
    if (!surface) {
        return std::unexpected(surface.error());
    }
    region.surface = std::move(*surface);
    const double tolerance = options.tolerance;
    // The bounds are sampled within half the tolerance, the other half
    // left to the surface between them.
    auto loops = face::face_loops(model, record, tolerance / 2.0);
    if (!loops) {
        return std::unexpected(loops.error());
    }
    measure_bounds(*loops, region);
    std::vector<face::ParamLoop> params;
    std::optional<std::string> off;
    // A bound point nearer a pole than a hundredth of the tolerance is
    // taken as at the pole: moving it there changes the bound by less
    // than the chords do.
    const face::Reach reach{std::fmax(10.0 * tolerance, 1e-3), tolerance / 100.0};
    for (const face::Loop& l : *loops) {
        params.push_back(face::to_parameters(*region.surface, l, reach, off));
    }
    if (off) {
        return refuse("a bound of the face " + *off + " (" + named("surface", **surface_entity) +
                      ")");
    }
    // A loop with the face on its left in the parameter plane when the
    // face's normal is the surface's.
    auto rings = face::parameter_region(*region.surface, std::move(params), region.same_sense);
    if (!rings) {
        return std::unexpected(rings.error());
    }
    region.rings = std::move(rings->rings);
    region.region_area = rings->area;
    region.box = face::box_of(region.rings);
    return region;
}

// The grid of the finest tolerance within the budget, doubling from the
// asked one; the result records the tolerance kept and what the asked one
// would have made.
StepResult<Grid> grid_within(const FaceRegion& region, const FaceMeshOptions& options,
                             uint64_t boundary, FaceMeshResult& result) {
    double kept = options.tolerance;
    for (int k = 0;; ++k, kept *= 2.0) {
        const Grid grid = face::grid_for(*region.surface, region.box,
                                         face::steps_for(*region.surface, region.box, kept));
        const double cells = static_cast<double>(grid.u.cells) * static_cast<double>(grid.v.cells);
        const double estimate = 2.0 * cells + 2.0 * static_cast<double>(boundary);
        if (k == 0) {
            result.wanted_triangles = static_cast<uint64_t>(std::fmin(2.0 * cells, 1.8e19));
        }
        if (estimate <= static_cast<double>(options.max_triangles)) {
            result.tolerance = kept;
            return grid;
        }
        if (k > 64 || grid.cells() == 1) {
            return refuse("the face would need " + std::to_string(result.wanted_triangles) +
                          " triangles, more than the " + std::to_string(options.max_triangles) +
                          " the mesh has room for");
        }
    }
}

std::string area_text(double area) {
    return lib_base::format_fixed_half_up(area, 3);
}

// A face whose mesh covers less than its bounds enclose: its region on
// the surface was not found as the bounds draw it.
std::unexpected<StepError> misses_area(const FaceRegion& region, double meshed) {
    return refuse("the face encloses at least " + area_text(region.spanned_area) +
                  " mm² but its region on " + named("surface", *region.surface_entity) + " gives " +
                  area_text(meshed) + " mm²; the face is not meshed as its bounds draw it");
}

}  // namespace

StepResult<FaceMeshResult> mesh_face(const StepModel& model, const StepEntity& face,
                                     const FaceMeshOptions& options, std::vector<Triangle>& out) {
    auto record = face.record("ADVANCED_FACE");
    if (!record) {
        return refuse(named("face", face) + " is not supported; faces are read as ADVANCED_FACE");
    }
    auto region = read_region(model, **record, options);
    if (!region) {
        return std::unexpected(region.error());
    }
    const double tolerance = options.tolerance;
    // A face is skipped as having no area only when nothing of it is as
    // large as a square of the tolerance; a face with area whose region is
    // lost is refused.
    const double least = tolerance * tolerance;
    const double scale =
        std::fmax(region->box.u1 - region->box.u0, region->box.v1 - region->box.v0);
    FaceMeshResult result;
    if (!(region->region_area > 1e-12 * scale * scale) || !(scale > 0.0)) {
        if (region->spanned_area >= least) {
            return misses_area(*region, 0.0);
        }
        result.degenerate = true;
        return result;
    }
    uint64_t boundary = 0;
    for (const auto& r : region->rings) {
        boundary += r.size();
    }
    auto grid = grid_within(*region, options, boundary, result);
    if (!grid) {
        return std::unexpected(grid.error());
    }
    const size_t first = out.size();
    // Room once for what the grid makes, so that the triangles are not
    // copied as they grow.
    const double cells = static_cast<double>(grid->u.cells) * static_cast<double>(grid->v.cells);
    const double estimate = std::fmin(2.0 * cells + 2.0 * static_cast<double>(boundary),
                                      static_cast<double>(options.max_triangles));
    if (out.capacity() < first + static_cast<size_t>(estimate)) {
        out.reserve(first + static_cast<size_t>(estimate));
    }
    auto meshed = face::mesh_region(*region->surface, face::densified(region->rings, *grid), *grid,
                                    !region->same_sense, out);
    if (!meshed) {
        out.resize(first);
        return std::unexpected(meshed.error());
    }
    const double area = face::area_of(std::span(out).subspan(first));
    // The chords along the bounds and across the surface cut a little of
    // the area off; more than that is a region lost.
    const double cut = 0.1 * region->spanned_area + region->perimeter * result.tolerance;
    if (area < region->spanned_area - cut) {
        out.resize(first);
        return misses_area(*region, area);
    }
    if (area < least && region->spanned_area < least) {
        out.resize(first);
        result.degenerate = true;
        return result;
    }
    result.triangles = out.size() - first;
    return result;
}

}  // namespace lib_step
