/*
 * Turns the solids of a STEP file into one part made of contour paths, with a path group for each
 * Z level from the highest down. load_step_part parses the file and hands the model to one of two
 * collectors: collect_faces takes the rings of the planar faces the mode keeps, collect_silhouette
 * projects every placed face onto the XY plane and unites the pieces. Both fill the same list of
 * paths and a map from path id to Z, which the grouping looks up afterwards. The ids therefore
 * have to stay the same from collecting to grouping, through the shift to the origin as well.
 */
#include "rid_uri/loader/step_load.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/uuid.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_step/assembly.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/face_mesh.hpp"
#include "lib_step/step_model.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/part_builders.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::loader {
namespace {

// Read in both directions, by to_string and by parse_step_contour_mode. The first entry is also
// what to_string falls back to.
constexpr std::array<std::pair<StepContourMode, std::string_view>, 3> kModeNames{{
    {StepContourMode::HorizontalFlatsByZ, "HORIZONTAL_FLATS_BY_Z"},
    {StepContourMode::AllPlanarFaces, "ALL_PLANAR_FACES"},
    {StepContourMode::OutlineOnly, "OUTLINE_ONLY"},
}};

bool keeps(StepContourMode mode, const lib_step::PlanarFace& face) {
    switch (mode) {
        case StepContourMode::HorizontalFlatsByZ:
            // The absolute value keeps flats facing down as well as those facing up.
            return std::abs(face.normal.z) > kStepFlatNormalZ;
        case StepContourMode::AllPlanarFaces:
            return true;
        case StepContourMode::OutlineOnly:
            return false;  // the silhouette instead
    }
    return false;
}

using lib_mesh::Vec3;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

// What the part shows from above, and what it hides under itself.
struct Silhouette {
    std::vector<Polygon> pieces;  // counter-clockwise, in world X and Y
    // The infinities let the first call of reach set both ends. While nothing has been reached,
    // top lies below bottom.
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    // Faces facing down: their plan area and how high they reach, told
    // apart from the part's bottom afterwards.
    struct Down {
        double area;
        double z_high;
    };
    // Collected first and judged at the end, because the part's bottom is known only once every
    // face has been seen.
    std::vector<Down> down;

    void reach(double z) {
        top = std::fmax(top, z);
        bottom = std::fmin(bottom, z);
    }
    // Rings with fewer than three vertices or no area are dropped. The rest are turned
    // counter-clockwise, because under the NonZero rule an upper face winding +1 over a lower one
    // winding -1 would sum to 0 and leave a gap in the plan.
    void add(Polygon ring) {
        if (ring.vertices().size() >= 3 && ring.signed_area() != 0.0) {
            pieces.push_back(std::move(ring).into_ccw());
        }
    }
};

// A planar face that faces up or down, placed: its rings seen from above
// with their arcs exact. A face the placement tilts goes to the mesh.
bool add_flat(const lib_step::PlanarFace& face, const lib_step::Transform& place, Silhouette& out) {
    const Vec3 n = place.turn(face.normal);
    // Written as a negated comparison so that a NaN normal also leaves by this branch and goes to
    // the mesh.
    if (!(std::fabs(n.z) > kStepFlatNormalZ)) {
        return false;
    }
    const Vec3 o = place.apply(face.origin);
    const Vec3 x = place.turn(face.x_axis);
    // Completes the plane's frame. For a face looking straight down, n = (0,0,-1) and x = (1,0,0)
    // give y = (0,-1,0), whose determinant with x is -1: the frame is mirrored.
    const Vec3 y = n.cross(x);
    // Seen from above the plane's frame may be mirrored, which turns arcs.
    const bool mirrored = x.x * y.y - x.y * y.x < 0.0;
    // Maps a point of the face's plane to world X and Y and drops Z. With the downward frame
    // above, (2,3) lands at (o.x + 2, o.y - 3).
    const auto to_world = [&](Vec2 p) {
        return Vec2{o.x + p.x * x.x + p.y * y.x, o.y + p.x * x.y + p.y * y.y};
    };
    const auto seen = [&](const Polygon& ring) {
        std::vector<Vec2> vertices;
        std::vector<EdgeArc> arcs;
        for (size_t i = 0; i < ring.vertices().size(); ++i) {
            vertices.push_back(to_world(ring.vertices()[i]));
            EdgeArc arc = ring.edge_arc(i);
            if (!arc.is_straight()) {
                arc.center = to_world(arc.center);
                // On booleans != is an exclusive or: the direction flips when the frame is
                // mirrored and stays otherwise.
                arc.clockwise = arc.clockwise != mirrored;
            }
            // Straight edges are pushed too, so that arc i keeps belonging to the edge that starts
            // at vertex i.
            arcs.push_back(arc);
        }
        return Polygon::from_parts_unchecked(std::move(vertices), std::move(arcs));
    };
    Polygon outer = seen(face.outer);
    // One decision for the whole face: the outer ring and its holes are reversed together, which
    // keeps them running against each other.
    const bool flip = outer.signed_area() < 0.0;
    out.add(flip ? outer.reversed() : std::move(outer));
    for (const Polygon& hole : face.holes) {
        // A hole runs against its outer ring, so that the face's own
        // winding is one inside it and nothing in its holes.
        Polygon ring = seen(hole);
        // Pushed directly and not through add, which would turn the hole counter-clockwise and so
        // fill it in the union.
        if (ring.vertices().size() >= 3) {
            out.pieces.push_back(flip ? ring.reversed() : std::move(ring));
        }
    }
    // The whole face is taken to lie at the height of its plane's origin.
    out.reach(o.z);
    if (n.z < 0.0) {
        // Net area in the face's own plane, with fabs because either winding may occur. A 10 by 10
        // face with a 2 by 3 hole gives 100 - 6 = 94.
        double area = std::fabs(face.outer.signed_area());
        for (const Polygon& hole : face.holes) {
            area -= std::fabs(hole.signed_area());
        }
        out.down.push_back({area, o.z});
    }
    return true;
}

// A face on any other surface, meshed within the outline's chord and
// placed: each triangle seen from above.
CamResult<void> add_meshed(const lib_step::StepModel& model, const lib_step::StepEntity& face,
                           double angle_unit, const lib_step::Transform& place, Silhouette& out,
                           uint64_t& room) {
    std::vector<lib_mesh::Triangle> triangles;
    // What is left of the triangle budget goes in as the limit for this face.
    auto meshed =
        lib_step::mesh_face(model, face, {kStepOutlineChord, room, angle_unit}, triangles);
    if (!meshed) {
        return std::unexpected(CamError::invalid_argument(meshed.error().to_string()));
    }
    // The min keeps the unsigned budget from wrapping: 10 left and 12 triangles made gives 0,
    // which the caller takes as used up.
    room -= std::min<uint64_t>(room, triangles.size());
    double down_area = 0.0;
    double z_high = -std::numeric_limits<double>::infinity();
    for (const lib_mesh::Triangle& t : triangles) {
        const Vec3 a = place.apply(t[0]);
        const Vec3 b = place.apply(t[1]);
        const Vec3 c = place.apply(t[2]);
        // Height is recorded before the area test below, so that vertical walls still count
        // towards the part's top and bottom.
        for (const Vec3& p : {a, b, c}) {
            out.reach(p.z);
        }
        // Twice the area seen from above, signed by the way it faces.
        const double plan = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        // A triangle seen edge-on covers nothing in plan. The negated form also skips a NaN.
        if (!(std::fabs(plan) > 0.0)) {
            continue;
        }
        out.add(Polygon::from_parts_unchecked({{a.x, a.y}, {b.x, b.y}, {c.x, c.y}}, {}));
        // A clockwise triangle faces down. (0,0), (0,1), (1,0) gives plan = -1 and so adds 0.5 to
        // the area.
        if (plan < 0.0) {
            down_area += -plan / 2.0;
            z_high = std::fmax(z_high, std::fmax(a.z, std::fmax(b.z, c.z)));
        }
    }
    // One entry stands for the whole face, with the highest point of its downward triangles. A
    // curved face that starts at the bottom and rises thus counts with all its downward area.
    if (down_area > 0.0) {
        out.down.push_back({down_area, z_high});
    }
    return {};
}

// The outline of the solids seen from above: the union of every face's
// plan, its outer boundaries "outer" and the openings through it "hole",
// at the part's top. Where faces facing down lie above the part's bottom,
// a cut down the outline would leave material under them: a warning says
// how much and where.
CamResult<void> collect_silhouette(const lib_step::StepModel& model,
                                   std::vector<path::BasePath>& paths,
                                   std::unordered_map<lib_base::Uuid, double>& levels,
                                   const std::string& name, std::vector<std::string>* warnings) {
    const auto failed = [&](const std::string& text) {
        return std::unexpected(CamError::load("Failed to parse STEP file '" + name + "': " + text));
    };
    auto placements = lib_step::AssemblyPlacements::read(model);
    if (!placements) {
        return failed(placements.error().to_string());
    }
    const double angle_unit = lib_step::plane_angle_unit(model);
    Silhouette seen;
    // One budget shared by all solids, placements and faces, not a limit for each face.
    uint64_t room = kStepOutlineMaxTriangles;
    for (const lib_step::StepEntity* solid : lib_step::solids(model)) {
        auto faces = lib_step::solid_faces(model, *solid);
        if (!faces) {
            return failed(solid->where() + ": " + faces.error().to_string());
        }
        // A solid placed several times adds its faces once for each placement.
        for (const lib_step::Transform& place : placements->of(solid->id)) {
            for (const lib_step::StepEntity* face : *faces) {
                auto planar = lib_step::planar_face(model, *face);
                if (!planar) {
                    return failed(face->where() + ": " + planar.error().to_string());
                }
                // Two kinds of face go on to the mesh: those that are not planar, and planar ones
                // that add_flat declines because they are tilted or upright.
                if (*planar && add_flat(**planar, place, seen)) {
                    continue;
                }
                if (auto added = add_meshed(model, *face, angle_unit, place, seen, room); !added) {
                    return failed(face->where() + ": " + added.error().message());
                }
                // Using the budget up exactly is refused as well, since it cannot be told from a
                // mesh that needed more.
                if (room == 0) {
                    return failed("its outline would need more than " +
                                  std::to_string(kStepOutlineMaxTriangles) + " triangles at " +
                                  lib_base::format_short(kStepOutlineChord) + " mm");
                }
            }
        }
    }
    // Not an error here; load_step_part reports an empty list of paths with its own message.
    if (seen.pieces.empty()) {
        return {};
    }
    lib_polygon::Clipper clipper;
    // With NonZero a hole cancels only the winding of its own face. Where another face lies under
    // the hole the sum is 1 - 1 + 1 = 1, so the spot stays covered; an opening remains only where
    // nothing lies under it.
    clipper.add_paths(seen.pieces, lib_polygon::PathRole::Subject);
    auto plan = lib_polygon::polygon_boolean_checked(clipper, lib_polygon::BooleanOp::Union,
                                                     lib_polygon::FillRule::NonZero);
    if (!plan) {
        return failed("its outline: " + plan.error().to_string());
    }
    // The top as the levels tell Z apart (a mesh's corner may sit a
    // rounding off its flat).
    const double top = std::round(seen.top / kStepLevelResolution) * kStepLevelResolution;
    for (const Polygon& ring : plan->polygons()) {
        const double area = ring.signed_area();
        // Slivers where the chords of neighbouring faces do not quite
        // meet are no openings: a ring narrower than a few chords goes.
        double perimeter = 0.0;
        // Measured along the straight chords between vertices, with the modulo closing the ring
        // from last to first.
        for (size_t i = 0, n = ring.vertices().size(); i < n; ++i) {
            const Vec2 d = ring.vertices()[(i + 1) % n] - ring.vertices()[i];
            perimeter += std::hypot(d.x, d.y);
        }
        // Twice the area over the perimeter is about the width of a long strip: 100 by 0.5 gives
        // 100 / 201, close to 0.5. Rings not wider than four chords by this measure are dropped,
        // outer ones included, and so is an empty ring.
        if (!(2.0 * std::fabs(area) > 4.0 * kStepOutlineChord * perimeter)) {
            continue;
        }
        // The plane of the part's top, seen from above as it is.
        const lib_step::PlanarFace level{
            ring, {}, {0.0, 0.0, top}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}};
        // The union leaves outer boundaries counter-clockwise and openings clockwise, so the sign
        // of the area picks the name.
        if (auto added =
                add_step_contour_path(ring, level, area > 0.0 ? "outer" : "hole", paths, levels);
            !added) {
            return failed("its outline: " + added.error().to_string());
        }
    }
    double hidden = 0.0;
    double high = -std::numeric_limits<double>::infinity();
    for (const Silhouette::Down& d : seen.down) {
        // The chord is the tolerance here, so that a bottom face whose mesh strays slightly in
        // height is not taken for an overhang.
        if (d.z_high > seen.bottom + kStepOutlineChord) {
            hidden += d.area;
            high = std::fmax(high, d.z_high);
        }
    }
    // The caller may pass no list. The total is a sum over faces, so downward faces stacked above
    // each other each add their area, and a total up to one chord squared is ignored as noise.
    if (warnings != nullptr && hidden > kStepOutlineChord * kStepOutlineChord) {
        warnings->push_back("the part overhangs: " + lib_base::format_fixed_half_up(hidden, 2) +
                            " mm² of its faces face down above its bottom at z=" +
                            lib_base::format_short(seen.bottom) +
                            ", up to z=" + lib_base::format_short(high) +
                            "; a cut down its outline leaves the material under them");
    }
    return {};
}

// The paths that share one Z level, before they become a path group. The key is the height in
// whole steps of kStepLevelResolution, z the unrounded height of the path that opened the level.
struct Level {
    int64_t key = 0;
    double z = 0.0;
    std::vector<lib_base::Uuid> members;
};

// The paths of the kept faces, in solid and face order, with their levels.
CamResult<void> collect_faces(const lib_step::StepModel& model, StepContourMode mode,
                              std::vector<path::BasePath>& paths,
                              std::unordered_map<lib_base::Uuid, double>& levels,
                              const std::string& name) {
    // A refusal names the entity it arose at and its line.
    const auto failed = [&](const lib_step::StepEntity& at, const std::string& text) {
        return std::unexpected(CamError::load("Failed to parse STEP file '" + name +
                                              "': " + at.where() + ": " + text));
    };
    // Faces are taken in the coordinates the solid is written in; assembly placements are applied
    // only in collect_silhouette.
    for (const lib_step::StepEntity* solid : lib_step::solids(model)) {
        auto faces = lib_step::solid_faces(model, *solid);
        if (!faces) {
            return failed(*solid, faces.error().to_string());
        }
        for (const lib_step::StepEntity* face : *faces) {
            auto planar = lib_step::planar_face(model, *face);
            if (!planar) {
                return failed(*face, planar.error().to_string());
            }
            // An empty optional means the face is not planar. Such faces are passed over in both
            // modes that come here.
            if (!*planar || !keeps(mode, **planar)) {
                continue;
            }
            const lib_step::PlanarFace& flat = **planar;
            // The outer ring goes in before its holes, and all of them with the same plane.
            if (auto added = add_step_contour_path(flat.outer, flat, "outer", paths, levels);
                !added) {
                return failed(*face, added.error().to_string());
            }
            for (const lib_polygon::Polygon& hole : flat.holes) {
                if (auto added = add_step_contour_path(hole, flat, "hole", paths, levels); !added) {
                    return failed(*face, added.error().to_string());
                }
            }
        }
    }
    return {};
}

}  // namespace

std::string_view to_string(StepContourMode mode) {
    for (const auto& [value, text] : kModeNames) {
        if (value == mode) {
            return text;
        }
    }
    return kModeNames[0].second;
}

// The match is exact and case-sensitive: "OUTLINE_ONLY" is found, "outline_only" gives nullopt.
std::optional<StepContourMode> parse_step_contour_mode(std::string_view text) {
    for (const auto& [value, name] : kModeNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

// Returns a list holding exactly one part, or an error. `warnings` may be null and is written to
// only in OutlineOnly mode.
CamResult<std::vector<std::shared_ptr<part::Part>>> load_step_part(
    StepContourMode mode, const std::filesystem::path& path, bool preserve_position,
    const std::optional<std::string>& part_name, std::vector<std::string>* warnings) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path, kMaxStepFileBytes);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto model = lib_step::parse_step_data(*text);
    if (!model) {
        return std::unexpected(CamError::load("Failed to parse STEP file '" + name +
                                              "': " + model.error().to_string()));
    }
    std::vector<path::BasePath> paths;
    std::unordered_map<lib_base::Uuid, double> levels;
    auto collected = mode == StepContourMode::OutlineOnly
                         ? collect_silhouette(*model, paths, levels, name, warnings)
                         : collect_faces(*model, mode, paths, levels, name);
    if (!collected) {
        return std::unexpected(std::move(collected.error()));
    }
    if (paths.empty()) {
        // A part without a path would be an import that did nothing.
        size_t faces = 0;
        const auto solids = lib_step::solids(*model);
        for (const lib_step::StepEntity* solid : solids) {
            // The count serves only the message below, so a solid whose faces cannot be read adds
            // nothing instead of replacing the error. Two solids with six faces each read as "none
            // of the 12 faces of its 2 solids".
            if (auto held = lib_step::solid_faces(*model, *solid)) {
                faces += held->size();
            }
        }
        return std::unexpected(CamError::load(
            "Failed to parse STEP file '" + name + "': it gives no outline: " +
            (solids.empty()
                 ? std::string("it holds no solid (MANIFOLD_SOLID_BREP, BREP_WITH_VOIDS)")
                 : "none of the " + std::to_string(faces) + " faces of its " +
                       std::to_string(solids.size()) + (solids.size() == 1 ? " solid" : " solids") +
                       (mode == StepContourMode::OutlineOnly
                            ? std::string(" covers any area seen from above")
                            : " is a planar face that " + std::string(to_string(mode)) +
                                  " keeps"))));
    }
    // One shift for every level, so that the levels stay registered.
    if (!preserve_position) {
        // Has to come before the paths are moved into the map below. The heights in `levels` are
        // not touched by it.
        paths = path::move_paths_to_origin(std::move(paths));
    }

    std::vector<Level> buckets;
    std::unordered_map<int64_t, std::size_t> bucket_of_key;
    for (const path::BasePath& p : paths) {
        // A path without a recorded height is put at Z 0.
        const auto it = levels.find(p.id());
        const double z = it == levels.end() ? 0.0 : it->second;
        // Rounds to the nearest step, halves upwards: 2.4 steps give 2, 2.5 give 3 and -0.5 gives
        // 0. The saturating cast holds a height too large for the integer at its limit, where a
        // plain cast would be undefined.
        const int64_t key =
            lib_base::saturating_cast<int64_t>(std::floor(z / kStepLevelResolution + 0.5));
        // The size before the push is the index the new bucket will get. Indices are stored
        // because pointers would dangle when the vector grows.
        const auto [slot, opened] = bucket_of_key.try_emplace(key, buckets.size());
        if (opened) {
            buckets.push_back({key, z, {}});
        }
        buckets[slot->second].members.push_back(p.id());
    }
    // Highest level first. Sorting makes the indices in bucket_of_key stale, so that map must not
    // be used from here on.
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const Level& a, const Level& b) { return a.key > b.key; });

    part::PathMap map;
    for (path::BasePath& p : paths) {
        // Copied before the path is moved from on the next line.
        const lib_base::Uuid id = p.id();
        map.insert_or_assign(id, std::make_shared<path::BasePath>(std::move(p)));
    }
    auto made = std::make_shared<part::BasePart>(
        lib_base::Uuid::new_v4(), part_name.value_or(import_name_from_path(path)), std::move(map));
    // The groups refer to paths by id only, so they can be filled after the paths themselves have
    // moved into the part. Members keep the order in which they were collected.
    for (const Level& level : buckets) {
        auto group = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(),
                                                       "z=" + gcode::number_to_text(level.z));
        for (const lib_base::Uuid& id : level.members) {
            group->add_member(id);
        }
        made->add_path_group(std::move(group));
    }
    return std::vector<std::shared_ptr<part::Part>>{std::move(made)};
}

}  // namespace rid_uri::loader
