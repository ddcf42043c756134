// Fuzz harness of the STEP reader: the bytes as an exchange file's text,
// then every solid's faces and every advanced face as the import reads
// them. Checks: a parsed model keys each entity by its own number and no
// entity is empty; a planar face whose rings are finite flattens into rings
// of the promised winding and triangulates into finite counter-clockwise
// triangles; a B-spline surface read from the file meshes inside its
// control points' box, and within a chord of 1 at the counts chosen for it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib_mesh/bspline.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/planar_mesh.hpp"
#include "lib_step/step_model.hpp"
#include "surface_checks.hpp"

namespace {

bool finite(lib_polygon::Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool finite_rings(const lib_step::FlatFace& face) {
    for (const lib_polygon::Vec2 p : face.outer.vertices()) {
        if (!finite(p)) {
            return false;
        }
    }
    for (const lib_polygon::Polygon& hole : face.holes) {
        for (const lib_polygon::Vec2 p : hole.vertices()) {
            if (!finite(p)) {
                return false;
            }
        }
    }
    return true;
}

void check_planar_face(const lib_step::StepModel& model, const lib_step::StepEntity& face) {
    const auto planar = lib_step::planar_face(model, face);
    if (!planar || !*planar) {
        return;
    }
    const auto flat = (*planar)->flatten(0.5);
    if (!flat) {
        return;
    }
    if (flat->outer.signed_area() < 0) {
        std::abort();  // the outer ring comes back counter-clockwise
    }
    for (const lib_polygon::Polygon& hole : flat->holes) {
        if (hole.signed_area() > 0) {
            std::abort();  // and every hole clockwise
        }
    }
    const bool finite_input = finite_rings(*flat);
    const auto triangles = lib_step::triangulate_polygon(flat->outer.vertices(), flat->holes);
    if (!finite_input) {
        if (!triangles.empty()) {
            std::abort();  // non-finite rings give no triangles
        }
        return;
    }
    for (const lib_step::PlaneTriangle& t : triangles) {
        if (!finite(t[0]) || !finite(t[1]) || !finite(t[2])) {
            std::abort();
        }
        if (lib_polygon::cross(t[1] - t[0], t[2] - t[0]) < 0) {
            std::abort();  // every ear is cut counter-clockwise
        }
    }
}

void check_bspline_face(const lib_step::StepModel& model, const lib_step::StepEntity& face) {
    const auto surface_entity = lib_step::face_surface(model, face);
    if (!surface_entity) {
        return;
    }
    const auto record = (*surface_entity)->record("B_SPLINE_SURFACE_WITH_KNOTS");
    if (!record) {
        return;
    }
    const auto& args = (*record)->args;
    if (args.size() < 12) {
        return;
    }
    const auto* du = args[1].get<int64_t>();
    const auto* dv = args[2].get<int64_t>();
    if (!du || !dv || *du < 0 || *dv < 0 || *du > 16 || *dv > 16) {
        return;
    }
    const auto grid = lib_step::bspline_control_grid(model, args[3]);
    const auto knots_u = lib_step::bspline_knots(args[10], args[8]);
    const auto knots_v = lib_step::bspline_knots(args[11], args[9]);
    if (!grid || !knots_u || !knots_v) {
        return;
    }
    const auto surface = lib_mesh::BSplineSurface::create(
        *grid, static_cast<size_t>(*du), static_cast<size_t>(*dv), *knots_u, *knots_v);
    if (surface) {
        velloran_fuzz::check_surface_mesh(*surface, *grid, *knots_u, *knots_v);
        velloran_fuzz::check_sample_counts(*surface, *grid, 1.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto model = lib_step::parse_step_data(text);
    if (!model) {
        if (model.error().message.empty()) {
            std::abort();  // a refusal says why
        }
        return 0;
    }
    for (const auto& [id, entity] : model->entities()) {
        if (entity.id != id || entity.records.empty()) {
            std::abort();
        }
    }
    for (const lib_step::StepEntity* solid : lib_step::solids(*model)) {
        const auto faces = lib_step::solid_faces(*model, *solid);
        if (!faces) {
            continue;
        }
        for (const lib_step::StepEntity* face : *faces) {
            check_planar_face(*model, *face);
        }
    }
    for (const auto& [id, entity] : model->entities()) {
        if (entity.has_record("ADVANCED_FACE")) {
            check_planar_face(*model, entity);
            check_bspline_face(*model, entity);
        }
    }
    return 0;
}
