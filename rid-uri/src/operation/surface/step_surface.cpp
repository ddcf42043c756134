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
#include "lib_step/assembly.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/face_mesh.hpp"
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
    double angle_unit = 1.0;
    // The most triangles whatever the chord: a face that does not fit is
    // refused, and `*over_room` set, rather than meshed coarser.
    uint64_t room = UINT64_MAX;
    bool* over_room = nullptr;
    // Where the assembly puts each solid and surface model.
    const lib_step::AssemblyPlacements* placements = nullptr;
};

uint64_t left_of(uint64_t limit, size_t have) {
    return limit - std::min<uint64_t>(have, limit);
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

// The triangles from `first` on, made in the coordinates of `item`, moved
// to each place the assembly puts it: a copy for every place after the
// first, checked against the budget before it is made.
MeshResult place(const StepEntity& item, std::string_view role, const Limits& limits, size_t first,
                 std::vector<Triangle>& out) {
    const std::vector<lib_step::Transform>& places = limits.placements->of(item.id);
    if (places.size() == 1 && places.front().is_identity()) {
        return {};
    }
    const size_t count = out.size() - first;
    const std::string what = "line " + std::to_string(item.line) + ": " + std::string(role) + " #" +
                             std::to_string(item.id) + " placed " + std::to_string(places.size()) +
                             " times";
    if (auto room = room_for(out.size(), uint64_t{count} * (places.size() - 1), what,
                             std::min(limits.budget, limits.room));
        !room) {
        if (limits.room < limits.budget) {
            *limits.over_room = true;
        }
        return room;
    }
    const auto moved = [](const lib_step::Transform& t, const Triangle& tri) {
        return Triangle{t.apply(tri[0]), t.apply(tri[1]), t.apply(tri[2])};
    };
    for (size_t k = 1; k < places.size(); ++k) {
        for (size_t i = first; i < first + count; ++i) {
            out.push_back(moved(places[k], out[i]));
        }
    }
    for (size_t i = first; i < first + count; ++i) {
        out[i] = moved(places.front(), out[i]);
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

std::string kind_name(const StepEntity& entity) {
    return entity.records.empty() ? std::string("no record") : entity.records.front().name;
}

MeshResult mesh_faces(const StepModel& model, std::span<const StepEntity* const> faces,
                      const Limits& limits, std::vector<Triangle>& out) {
    for (const StepEntity* face : faces) {
        const uint64_t left = left_of(limits.budget, out.size());
        const uint64_t room = left_of(limits.room, out.size());
        const size_t first = out.size();
        const lib_step::FaceMeshOptions options{limits.chord, std::min(left, room),
                                                limits.angle_unit};
        auto meshed = lib_step::mesh_face(model, *face, options, out);
        if (!meshed) {
            if (room < left) {
                // The face may have been refused for the room alone.
                *limits.over_room = true;
            }
            return std::unexpected(reader_text(*face, meshed.error()));
        }
        if (room < left && meshed->tolerance > limits.chord) {
            // Coarser than asked for the room the rest of the project
            // leaves: refused, so that the mesh does not depend on what
            // else the project holds.
            out.resize(first);
            out.shrink_to_fit();
            *limits.over_room = true;
            return std::unexpected(face_name(*face) + " needs " +
                                   std::to_string(meshed->wanted_triangles) + " triangles (" +
                                   megabytes(meshed->wanted_triangles) + ") at " +
                                   lib_base::format_short(limits.chord) + " mm");
        }
        if (limits.warnings == nullptr) {
            continue;
        }
        if (meshed->degenerate) {
            auto surface = lib_step::face_surface(model, *face);
            limits.warnings->push_back(
                face_name(*face) + " (" +
                (surface ? kind_name(**surface) + " #" + std::to_string((*surface)->id)
                         : std::string("no surface")) +
                ") has no area and is skipped");
        } else if (meshed->tolerance > limits.chord) {
            limits.warnings->push_back(
                face_name(*face) + " is meshed within " +
                lib_base::format_short(meshed->tolerance) + " mm instead of " +
                lib_base::format_short(limits.chord) + " mm: that would need " +
                std::to_string(meshed->wanted_triangles) + " triangles (" +
                megabytes(meshed->wanted_triangles) + "), more than the " + std::to_string(left) +
                " (" + megabytes(left) + ") the mesh has room for");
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
    const uint64_t prism_triangles = 2 * uint64_t{caps.size()} + 2 * wall_edges;
    if (auto room = room_for(out.size(), prism_triangles,
                             face_name(*planes_of[pair->first]) + " as a prism",
                             std::min(limits.budget, limits.room));
        !room) {
        if (limits.room < limits.budget) {
            *limits.over_room = true;
        }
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
    // A solid of planar faces only may be a prism; any other face is
    // meshed on its own surface.
    bool planar = true;
    for (const StepEntity* face : *faces) {
        auto surface = lib_step::face_surface(model, *face);
        if (!surface) {
            return std::unexpected(reader_text(*face, surface.error()));
        }
        planar = planar && (*surface)->has_record("PLANE");
    }
    // A void's faces are faces of the solid too (inside it).
    auto voids = lib_step::solid_void_faces(model, solid);
    if (!voids) {
        return std::unexpected(reader_text(solid, voids.error(), "solid"));
    }
    planar = planar && voids->empty();
    faces->insert(faces->end(), voids->begin(), voids->end());
    const size_t before = out.size();
    bool prism_made = false;
    if (planar) {
        auto prism = mesh_prism(model, *faces, limits, out);
        if (!prism) {
            return std::unexpected(prism.error());
        }
        prism_made = *prism;
    }
    if (!prism_made) {
        if (auto meshed = mesh_faces(model, *faces, limits, out); !meshed) {
            return meshed;
        }
    }
    if (out.size() == before) {
        return std::unexpected("line " + std::to_string(solid.line) + ": solid #" +
                               std::to_string(solid.id) + " gives no triangles; it has " +
                               face_kinds(model, *faces));
    }
    return place(solid, "solid", limits, before, out);
}

}  // namespace

CamResult<SurfaceMesh> tessellate_step(std::span<const uint8_t> data, double chord, uint64_t budget,
                                       std::string_view name, uint64_t room) {
    if (!(chord > 0.0)) {
        return std::unexpected(CamError::invalid_argument("chord must be positive, got " +
                                                          lib_base::format_short(chord)));
    }
    const std::string text = lib_base::unicode::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto model = lib_step::parse_step_data(text);
    if (!model) {
        return std::unexpected(CamError::load("Failed to parse STEP file '" + std::string(name) +
                                              "': " + model.error().to_string()));
    }
    SurfaceMesh mesh{"step", {}, {}};
    bool over_room = false;
    auto placements = lib_step::AssemblyPlacements::read(*model);
    if (!placements) {
        return std::unexpected(CamError::load("Failed to tessellate STEP file '" +
                                              std::string(name) +
                                              "': " + placements.error().to_string()));
    }
    const Limits limits{chord, budget,     &mesh.warnings, lib_step::plane_angle_unit(*model),
                        room,  &over_room, &*placements};
    const auto failed = [&](const std::string& text) {
        const std::string message =
            "Failed to tessellate STEP file '" + std::string(name) + "': " + text;
        return std::unexpected(over_room ? CamError::invalid_state(message)
                                         : CamError::load(message));
    };
    // Solids by their outer shells (the voids of a solid are inside it).
    for (const StepEntity* solid : lib_step::solids(*model)) {
        if (auto meshed = mesh_solid(*model, *solid, limits, mesh.triangles); !meshed) {
            return failed(meshed.error());
        }
    }
    // Surface models by the faces of their shells, and open shells that no
    // surface model holds: a shell is a surface a user can machine. Each
    // shell is placed where the assembly puts what holds it.
    struct Shell {
        const StepEntity* shell;
        const StepEntity* placed;
    };
    std::vector<Shell> shells;
    const auto listed = [&](const StepEntity* shell) {
        return std::any_of(shells.begin(), shells.end(),
                           [&](const Shell& s) { return s.shell == shell; });
    };
    for (const StepEntity* surface_model : lib_step::surface_models(*model)) {
        auto held = lib_step::surface_model_shells(*model, *surface_model);
        if (!held) {
            return failed(reader_text(*surface_model, held.error(), "surface model"));
        }
        for (const StepEntity* shell : *held) {
            if (!listed(shell)) {
                shells.push_back({shell, surface_model});
            }
        }
    }
    for (const StepEntity* shell : lib_step::open_shells(*model)) {
        if (!listed(shell)) {
            shells.push_back({shell, shell});
        }
    }
    for (const Shell& shell : shells) {
        auto faces = lib_step::shell_faces(*model, *shell.shell);
        if (!faces) {
            return failed(reader_text(*shell.shell, faces.error(), "shell"));
        }
        const size_t first = mesh.triangles.size();
        if (auto meshed = mesh_faces(*model, *faces, limits, mesh.triangles); !meshed) {
            return failed(meshed.error());
        }
        if (auto placed =
                place(*shell.placed, shell.placed == shell.shell ? "shell" : "surface model",
                      limits, first, mesh.triangles);
            !placed) {
            return failed(placed.error());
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
