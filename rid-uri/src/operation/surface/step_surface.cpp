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

// A reader error placed at the face (or solid) it arose in.
std::string reader_text(const StepEntity& at, const StepError& error,
                        std::string_view role = "face") {
    return at.locate(error, role).to_string();
}

// The chord and the triangle budget of one tessellation, and where the
// faces meshed coarser than the chord say so.
struct Limits {
    double chord = 0.0;
    uint64_t budget = 0;
    std::vector<std::string>* warnings = nullptr;
};

// Room for `more` triangles in `out`, grown by doubling up to the budget so
// that neither many faces nor one large one copy the mesh over and again.
void reserve_for(std::vector<Triangle>& out, uint64_t more, uint64_t budget) {
    const uint64_t needed = uint64_t{out.size()} + more;
    if (needed <= out.capacity()) {
        return;
    }
    const uint64_t doubled = std::min<uint64_t>(2 * uint64_t{out.capacity()}, budget);
    out.reserve(static_cast<size_t>(std::max(needed, doubled)));
}

std::string megabytes(uint64_t triangles) {
    return std::to_string((triangles * sizeof(Triangle) + (1u << 20) - 1) >> 20) + " MiB";
}

// Whether `more` triangles of `what` ("line 17: face #12")
// still fit beside the `have` already meshed; checked before they are made.
MeshResult room_for(size_t have, uint64_t more, const std::string& what, uint64_t budget) {
    if (more > budget - std::min<uint64_t>(have, budget)) {
        return std::unexpected(what + " would bring the mesh to " +
                               std::to_string(uint64_t{have} + more) +
                               " triangles, more than the budget of " + std::to_string(budget) +
                               "; use a larger chord");
    }
    return {};
}

std::string face_name(const StepEntity& face) {
    return "line " + std::to_string(face.line) + ": face #" + std::to_string(face.id);
}

// The point of plane coordinates (u, v) in a face's frame.
Vec3 on_plane(const PlanarFace& face, lib_polygon::Vec2 p) {
    const Vec3 y_axis = face.normal.cross(face.x_axis);
    return face.origin + p.x * face.x_axis + p.y * y_axis;
}

MeshResult mesh_planar_face(const StepModel& model, const StepEntity& face, const Limits& limits,
                            std::vector<Triangle>& out) {
    auto planar = lib_step::planar_face(model, face);
    if (!planar) {
        return std::unexpected(reader_text(face, planar.error()));
    }
    if (!*planar) {
        return {};
    }
    auto flat = (*planar)->flatten(limits.chord);
    if (!flat) {
        return std::unexpected(reader_text(face, flat.error()));
    }
    const auto triangles = lib_step::triangulate_polygon(flat->outer.vertices(), flat->holes);
    if (auto room = room_for(out.size(), triangles.size(), face_name(face), limits.budget); !room) {
        return room;
    }
    reserve_for(out, triangles.size(), limits.budget);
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

MeshResult mesh_bspline_face(const StepModel& model, const StepEntity& face,
                             const StepEntity& surface, const Limits& limits,
                             std::vector<Triangle>& out) {
    auto advanced = face.record("ADVANCED_FACE");
    if (!advanced) {
        return std::unexpected(reader_text(face, advanced.error()));
    }
    auto sense = (*advanced)->argument(3);
    if (!sense) {
        return std::unexpected(reader_text(face, sense.error()));
    }
    const std::string* sense_text = (*sense)->enumeration();
    const bool same_sense = sense_text && *sense_text == "T";

    auto record = surface.record("B_SPLINE_SURFACE_WITH_KNOTS");
    if (!record) {
        return std::unexpected(reader_text(face, record.error()));
    }
    const lib_step::StepRecord& r = **record;
    auto degree_u = degree_argument(r, 1);
    if (!degree_u) {
        return std::unexpected(reader_text(face, degree_u.error()));
    }
    auto degree_v = degree_argument(r, 2);
    if (!degree_v) {
        return std::unexpected(reader_text(face, degree_v.error()));
    }
    auto points = r.argument(3);
    if (!points) {
        return std::unexpected(reader_text(face, points.error()));
    }
    auto grid = lib_step::bspline_control_grid(model, **points);
    if (!grid) {
        return std::unexpected(reader_text(face, grid.error()));
    }
    auto knots_u = knots_argument(r, 10, 8);
    if (!knots_u) {
        return std::unexpected(reader_text(face, knots_u.error()));
    }
    auto knots_v = knots_argument(r, 11, 9);
    if (!knots_v) {
        return std::unexpected(reader_text(face, knots_v.error()));
    }
    auto spline = lib_mesh::BSplineSurface::create(std::move(*grid), *degree_u, *degree_v,
                                                   std::move(*knots_u), std::move(*knots_v));
    if (!spline) {
        return std::unexpected(reader_text(face, lib_step::invalid_argument_error(spline.error())));
    }
    // As many samples as keep the triangles within a chord of the surface:
    // a flat face takes two triangles however large it is. A face that would
    // need more than the budget has left is meshed within a coarser chord,
    // and says which.
    const uint64_t left = limits.budget - std::min<uint64_t>(out.size(), limits.budget);
    const auto sampling = spline->sample_counts_within(limits.chord, left);
    if (!sampling) {
        return room_for(out.size(), spline->sample_counts(limits.chord).triangles(),
                        face_name(face), limits.budget);
    }
    const lib_mesh::SampleCounts n = sampling->counts;
    if (sampling->tolerance > limits.chord && limits.warnings != nullptr) {
        limits.warnings->push_back(
            face_name(face) + " is meshed within " + lib_base::format_short(sampling->tolerance) +
            " mm instead of " + lib_base::format_short(limits.chord) + " mm: that would need " +
            std::to_string(sampling->wanted_triangles) + " triangles (" +
            megabytes(sampling->wanted_triangles) + "), more than the " + std::to_string(left) +
            " (" + megabytes(left) + ") the mesh has room for");
    }
    const size_t first = out.size();
    reserve_for(out, n.triangles(), limits.budget);
    if (auto meshed = spline->mesh_into(n.nu, n.nv, out); !meshed) {
        return std::unexpected(reader_text(face, lib_step::invalid_argument_error(meshed.error())));
    }
    if (!same_sense) {
        for (size_t i = first; i < out.size(); ++i) {
            std::swap(out[i][1], out[i][2]);
        }
    }
    return {};
}

MeshResult mesh_faces(const StepModel& model, std::span<const StepEntity* const> faces,
                      const Limits& limits, std::vector<Triangle>& out) {
    for (const StepEntity* face : faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(*face, surface.error()));
        }
        MeshResult meshed;
        if ((*surface)->has_record("PLANE")) {
            meshed = mesh_planar_face(model, *face, limits, out);
        } else if ((*surface)->has_record("B_SPLINE_SURFACE_WITH_KNOTS")) {
            meshed = mesh_bspline_face(model, *face, **surface, limits, out);
        } else {
            const auto& records = (*surface)->records;
            return std::unexpected(reader_text(
                *face,
                StepError::parse(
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
// False when no pair qualifies (nothing is added then).
std::expected<bool, std::string> mesh_prism(const StepModel& model,
                                            std::span<const StepEntity* const> faces,
                                            const Limits& limits, std::vector<Triangle>& out) {
    std::vector<PlanarFace> planes;
    std::vector<const StepEntity*> planes_of;
    for (const StepEntity* face : faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(*face, surface.error()));
        }
        if (!(*surface)->has_record("PLANE")) {
            continue;
        }
        auto planar = lib_step::planar_face(model, *face);
        if (!planar) {
            return std::unexpected(reader_text(*face, planar.error()));
        }
        if (*planar) {
            planes.push_back(std::move(**planar));
            planes_of.push_back(face);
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
        return false;
    }
    const PlanarFace& face = planes[pair->first];
    auto flat = face.flatten(limits.chord);
    if (!flat) {
        return std::unexpected(reader_text(*planes_of[pair->first], flat.error()));
    }
    const auto caps = lib_step::triangulate_polygon(flat->outer.vertices(), flat->holes);
    uint64_t wall_edges = flat->outer.vertices().size();
    for (const lib_polygon::Polygon& hole : flat->holes) {
        wall_edges += hole.vertices().size();
    }
    if (auto room = room_for(out.size(), 2 * uint64_t{caps.size()} + 2 * wall_edges,
                             face_name(*planes_of[pair->first]) + " as a prism", limits.budget);
        !room) {
        return std::unexpected(room.error());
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
    return true;
}

// What a solid's faces lie on, for a refusal: "16 faces: 12 PLANE,
// 4 CYLINDRICAL_SURFACE", kinds in the order first met.
std::string face_kinds(const StepModel& model, std::span<const StepEntity* const> faces) {
    std::vector<std::pair<std::string, size_t>> kinds;
    for (const StepEntity* face : faces) {
        auto surface = lib_step::face_surface(model, *face);
        const std::string kind = surface && !(*surface)->records.empty()
                                     ? (*surface)->records.front().name
                                     : std::string("no surface");
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& k) { return k.first == kind; });
        if (it == kinds.end()) {
            kinds.emplace_back(kind, 1);
        } else {
            ++it->second;
        }
    }
    std::string text = std::to_string(faces.size()) + (faces.size() == 1 ? " face" : " faces");
    for (size_t i = 0; i < kinds.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + std::to_string(kinds[i].second) + " " + kinds[i].first;
    }
    return text;
}

MeshResult mesh_solid(const StepModel& model, const StepEntity& solid, const Limits& limits,
                      std::vector<Triangle>& out) {
    auto faces = lib_step::solid_faces(model, solid);
    if (!faces) {
        return std::unexpected(reader_text(solid, faces.error(), "solid"));
    }
    bool free_form = false;
    for (const StepEntity* face : *faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(*face, surface.error()));
        }
        free_form = free_form || (*surface)->has_record("B_SPLINE_SURFACE_WITH_KNOTS");
    }
    const size_t before = out.size();
    if (free_form) {
        if (auto meshed = mesh_faces(model, *faces, limits, out); !meshed) {
            return meshed;
        }
    } else {
        // A solid of planar faces that is no prism (a stepped block, a
        // pocketed plate) is meshed face by face.
        auto prism = mesh_prism(model, *faces, limits, out);
        if (!prism) {
            return std::unexpected(prism.error());
        }
        if (!*prism) {
            if (auto meshed = mesh_faces(model, *faces, limits, out); !meshed) {
                return meshed;
            }
        }
    }
    if (out.size() == before) {
        return std::unexpected("line " + std::to_string(solid.line) + ": solid #" +
                               std::to_string(solid.id) + " gives no triangles; it has " +
                               face_kinds(model, *faces));
    }
    return {};
}

}  // namespace

CamResult<SurfaceMesh> tessellate_step(std::span<const uint8_t> data, double chord,
                                       uint64_t budget) {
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
    SurfaceMesh mesh{"step", {}, {}};
    const Limits limits{chord, budget, &mesh.warnings};
    const auto failed = [](const std::string& text) {
        return std::unexpected(
            CamError::load("Failed to tessellate STEP file 'STEP data': " + text));
    };
    // Solids by their outer shells (the voids of a solid are inside it).
    for (const StepEntity* solid : lib_step::solids(*model)) {
        if (auto meshed = mesh_solid(*model, *solid, limits, mesh.triangles); !meshed) {
            return failed(meshed.error());
        }
    }
    // Surface models by the faces of their shells, and open shells that no
    // surface model holds: a shell is a surface a user can machine.
    std::vector<const StepEntity*> shells;
    for (const StepEntity* surface_model : lib_step::surface_models(*model)) {
        auto held = lib_step::surface_model_shells(*model, *surface_model);
        if (!held) {
            return failed(reader_text(*surface_model, held.error(), "surface model"));
        }
        shells.insert(shells.end(), held->begin(), held->end());
    }
    for (const StepEntity* shell : lib_step::open_shells(*model)) {
        if (std::find(shells.begin(), shells.end(), shell) == shells.end()) {
            shells.push_back(shell);
        }
    }
    for (size_t i = 0; i < shells.size(); ++i) {
        if (std::find(shells.begin(), shells.begin() + static_cast<std::ptrdiff_t>(i), shells[i]) !=
            shells.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        auto faces = lib_step::shell_faces(*model, *shells[i]);
        if (!faces) {
            return failed(reader_text(*shells[i], faces.error(), "shell"));
        }
        if (auto meshed = mesh_faces(*model, *faces, limits, mesh.triangles); !meshed) {
            return failed(meshed.error());
        }
    }
    if (mesh.triangles.empty()) {
        return failed(
            "nothing to mesh: the file holds no solid (MANIFOLD_SOLID_BREP, BREP_WITH_VOIDS) and "
            "no surface (SHELL_BASED_SURFACE_MODEL, OPEN_SHELL) with faces");
    }
    return mesh;
}

}  // namespace rid_uri::operation
