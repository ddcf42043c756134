#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "lib_mesh/bspline.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/planar_mesh.hpp"
#include "lib_step/step_model.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"

namespace rid_uri::operation {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using lib_step::PlanarFace;
using lib_step::StepEntity;
using lib_step::StepError;
using lib_step::StepModel;

// What ends the meshing of a solid: a reader error, or a mesh over the
// limit, as the text after the file prefix.
using MeshResult = std::expected<void, std::string>;

std::string reader_text(const StepError& error) {
    return error.to_string();
}

// Whether `more` triangles still fit beside `have`.
MeshResult room_for(size_t have, uint64_t more) {
    if (more >
        lib_mesh::kMaxMeshTriangles - std::min<uint64_t>(have, lib_mesh::kMaxMeshTriangles)) {
        return std::unexpected("the mesh would have " + std::to_string(uint64_t{have} + more) +
                               " triangles, more than the limit of " +
                               std::to_string(lib_mesh::kMaxMeshTriangles) +
                               "; use a larger chord");
    }
    return {};
}

// The point of plane coordinates (u, v) in a face's frame.
Vec3 on_plane(const PlanarFace& face, lib_polygon::Vec2 p) {
    const Vec3 y_axis = face.normal.cross(face.x_axis);
    return face.origin + p.x * face.x_axis + p.y * y_axis;
}

MeshResult mesh_planar_face(const StepModel& model, const StepEntity& face, double chord,
                            std::vector<Triangle>& out) {
    auto planar = lib_step::planar_face(model, face);
    if (!planar) {
        return std::unexpected(reader_text(planar.error()));
    }
    if (!*planar) {
        return {};
    }
    auto flat = (*planar)->flatten(chord);
    if (!flat) {
        return std::unexpected(reader_text(flat.error()));
    }
    const auto triangles = lib_step::triangulate_polygon(flat->outer.vertices(), flat->holes);
    if (auto room = room_for(out.size(), triangles.size()); !room) {
        return room;
    }
    for (const auto& t : triangles) {
        out.push_back(
            {on_plane(**planar, t[0]), on_plane(**planar, t[1]), on_plane(**planar, t[2])});
    }
    return {};
}

lib_step::StepResult<size_t> degree_argument(const lib_step::StepRecord& record, size_t index) {
    auto value = record.argument(index);
    if (!value) {
        return std::unexpected(value.error());
    }
    const int64_t* degree = (*value)->get<int64_t>();
    if (!degree) {
        return std::unexpected(StepError::parse("expected an integer"));
    }
    if (*degree < 0) {
        return std::unexpected(lib_step::invalid_argument_error("a degree must not be negative"));
    }
    return static_cast<size_t>(*degree);
}

lib_step::StepResult<std::vector<double>> knots_argument(const lib_step::StepRecord& record,
                                                         size_t knots, size_t multiplicities) {
    auto k = record.argument(knots);
    if (!k) {
        return std::unexpected(k.error());
    }
    auto m = record.argument(multiplicities);
    if (!m) {
        return std::unexpected(m.error());
    }
    return lib_step::bspline_knots(**k, **m);
}

// Samples per direction: the longer of the two straight distances between
// the corner points over the chord, 1 to 2147483647.
uint32_t samples_over(double distance, double chord) {
    const double n = std::ceil(distance / chord);
    if (!(n >= 1.0)) {
        return 1;
    }
    return static_cast<uint32_t>(std::min(n, 2147483647.0));
}

MeshResult mesh_bspline_face(const StepModel& model, const StepEntity& face,
                             const StepEntity& surface, double chord, std::vector<Triangle>& out) {
    auto advanced = face.record("ADVANCED_FACE");
    if (!advanced) {
        return std::unexpected(reader_text(advanced.error()));
    }
    auto sense = (*advanced)->argument(3);
    if (!sense) {
        return std::unexpected(reader_text(sense.error()));
    }
    const std::string* sense_text = (*sense)->enumeration();
    const bool same_sense = sense_text && *sense_text == "T";

    auto record = surface.record("B_SPLINE_SURFACE_WITH_KNOTS");
    if (!record) {
        return std::unexpected(reader_text(record.error()));
    }
    const lib_step::StepRecord& r = **record;
    auto degree_u = degree_argument(r, 1);
    if (!degree_u) {
        return std::unexpected(reader_text(degree_u.error()));
    }
    auto degree_v = degree_argument(r, 2);
    if (!degree_v) {
        return std::unexpected(reader_text(degree_v.error()));
    }
    auto points = r.argument(3);
    if (!points) {
        return std::unexpected(reader_text(points.error()));
    }
    auto grid = lib_step::bspline_control_grid(model, **points);
    if (!grid) {
        return std::unexpected(reader_text(grid.error()));
    }
    auto knots_u = knots_argument(r, 10, 8);
    if (!knots_u) {
        return std::unexpected(reader_text(knots_u.error()));
    }
    auto knots_v = knots_argument(r, 11, 9);
    if (!knots_v) {
        return std::unexpected(reader_text(knots_v.error()));
    }
    auto spline = lib_mesh::BSplineSurface::create(std::move(*grid), *degree_u, *degree_v,
                                                   std::move(*knots_u), std::move(*knots_v));
    if (!spline) {
        return std::unexpected(reader_text(lib_step::invalid_argument_error(spline.error())));
    }
    // The raw parameters 0 and 1, whatever range the knots span.
    const Vec3 s00 = spline->evaluate(0.0, 0.0);
    const Vec3 s10 = spline->evaluate(1.0, 0.0);
    const Vec3 s01 = spline->evaluate(0.0, 1.0);
    const Vec3 s11 = spline->evaluate(1.0, 1.0);
    const uint32_t nu = samples_over(std::max((s10 - s00).length(), (s11 - s01).length()), chord);
    const uint32_t nv = samples_over(std::max((s01 - s00).length(), (s11 - s10).length()), chord);
    if (auto room = room_for(out.size(), 2 * uint64_t{nu} * uint64_t{nv}); !room) {
        return room;
    }
    auto triangles = spline->mesh(nu, nv);
    if (!triangles) {
        return std::unexpected(reader_text(lib_step::invalid_argument_error(triangles.error())));
    }
    for (Triangle& t : *triangles) {
        if (!same_sense) {
            std::swap(t[1], t[2]);
        }
        out.push_back(t);
    }
    return {};
}

MeshResult mesh_faces(const StepModel& model, std::span<const StepEntity* const> faces,
                      double chord, std::vector<Triangle>& out) {
    for (const StepEntity* face : faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(surface.error()));
        }
        MeshResult meshed;
        if ((*surface)->has_record("PLANE")) {
            meshed = mesh_planar_face(model, *face, chord, out);
        } else if ((*surface)->has_record("B_SPLINE_SURFACE_WITH_KNOTS")) {
            meshed = mesh_bspline_face(model, *face, **surface, chord, out);
        } else {
            const auto& records = (*surface)->records;
            return std::unexpected(reader_text(StepError::parse(
                "per-face meshing supports PLANE and B_SPLINE_SURFACE_WITH_KNOTS only, got " +
                (records.empty() ? std::string() : records.front().name))));
        }
        if (!meshed) {
            return meshed;
        }
    }
    return {};
}

// A solid without free-form faces as the prism between its best pair of
// opposite planar faces: face i's outline swept along its normal to face j.
MeshResult mesh_prism(const StepModel& model, std::span<const StepEntity* const> faces,
                      double chord, std::vector<Triangle>& out) {
    std::vector<PlanarFace> planes;
    for (const StepEntity* face : faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(surface.error()));
        }
        if (!(*surface)->has_record("PLANE")) {
            continue;
        }
        auto planar = lib_step::planar_face(model, *face);
        if (!planar) {
            return std::unexpected(reader_text(planar.error()));
        }
        if (*planar) {
            planes.push_back(std::move(**planar));
        }
    }
    double best = -1.0;
    std::optional<std::pair<size_t, size_t>> pair;
    for (size_t i = 0; i < planes.size(); ++i) {
        for (size_t j = i + 1; j < planes.size(); ++j) {
            const Vec3 n = planes[i].normal;
            if (!(n.dot(planes[j].normal) < -0.999)) {
                continue;
            }
            bool square = true;
            for (size_t k = 0; k < planes.size() && square; ++k) {
                square = k == i || k == j || std::abs(planes[k].normal.dot(n)) <= 0.001;
            }
            const double score = std::min(std::abs(planes[i].outer.signed_area()),
                                          std::abs(planes[j].outer.signed_area()));
            if (square && score > best) {
                best = score;
                pair = {i, j};
            }
        }
    }
    if (!pair) {
        return {};
    }
    const PlanarFace& face = planes[pair->first];
    auto flat = face.flatten(chord);
    if (!flat) {
        return std::unexpected(reader_text(flat.error()));
    }
    const auto caps = lib_step::triangulate_polygon(flat->outer.vertices(), flat->holes);
    uint64_t wall_edges = flat->outer.vertices().size();
    for (const lib_polygon::Polygon& hole : flat->holes) {
        wall_edges += hole.vertices().size();
    }
    if (auto room = room_for(out.size(), 2 * uint64_t{caps.size()} + 2 * wall_edges); !room) {
        return room;
    }
    const double d = (planes[pair->second].origin - face.origin).dot(face.normal);
    const Vec3 shift = d * face.normal;
    for (const auto& t : caps) {
        const Vec3 a = on_plane(face, t[0]);
        const Vec3 b = on_plane(face, t[1]);
        const Vec3 c = on_plane(face, t[2]);
        out.push_back({a, b, c});
        out.push_back({a + shift, c + shift, b + shift});
    }
    lib_step::append_wall_triangles(out, face, 1.0, flat->outer.vertices(), d);
    for (const lib_polygon::Polygon& hole : flat->holes) {
        lib_step::append_wall_triangles(out, face, 1.0, hole.vertices(), d);
    }
    return {};
}

MeshResult mesh_solid(const StepModel& model, const StepEntity& solid, double chord,
                      std::vector<Triangle>& out) {
    auto faces = lib_step::solid_faces(model, solid);
    if (!faces) {
        return std::unexpected(reader_text(faces.error()));
    }
    bool free_form = false;
    for (const StepEntity* face : *faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(surface.error()));
        }
        free_form = free_form || (*surface)->has_record("B_SPLINE_SURFACE_WITH_KNOTS");
    }
    return free_form ? mesh_faces(model, *faces, chord, out)
                     : mesh_prism(model, *faces, chord, out);
}

}  // namespace

CamResult<SurfaceMesh> tessellate_step(std::span<const uint8_t> data, double chord) {
    if (!(chord > 0.0)) {
        return std::unexpected(CamError::invalid_argument("chord must be positive, got " +
                                                          lib_base::format_short(chord)));
    }
    const std::string text = lib_base::unicode::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto model = lib_step::parse_step_data(text);
    if (!model) {
        return std::unexpected(
            CamError::load("Failed to parse STEP file 'STEP data': " + model.error().to_string()));
    }
    SurfaceMesh mesh{"step", {}};
    for (const StepEntity* solid : lib_step::solids(*model)) {
        auto meshed = mesh_solid(*model, *solid, chord, mesh.triangles);
        if (!meshed) {
            return std::unexpected(
                CamError::load("Failed to tessellate STEP file 'STEP data': " + meshed.error()));
        }
    }
    return mesh;
}

}  // namespace rid_uri::operation
