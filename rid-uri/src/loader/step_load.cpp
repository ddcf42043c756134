#include "rid_uri/loader/step_load.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/saturate.hpp"
#include "lib_base/uuid.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/step_model.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/part_builders.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::loader {
namespace {

constexpr std::array<std::pair<StepContourMode, std::string_view>, 3> kModeNames{{
    {StepContourMode::HorizontalFlatsByZ, "HORIZONTAL_FLATS_BY_Z"},
    {StepContourMode::AllPlanarFaces, "ALL_PLANAR_FACES"},
    {StepContourMode::OutlineOnly, "OUTLINE_ONLY"},
}};

bool keeps(StepContourMode mode, const lib_step::PlanarFace& face) {
    switch (mode) {
        case StepContourMode::HorizontalFlatsByZ:
            return std::abs(face.normal.z) > kStepFlatNormalZ;
        case StepContourMode::AllPlanarFaces:
            return true;
        case StepContourMode::OutlineOnly:
            return face.normal.z > kStepFlatNormalZ;
    }
    return false;
}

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
            if (!*planar || !keeps(mode, **planar)) {
                continue;
            }
            const lib_step::PlanarFace& flat = **planar;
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

std::optional<StepContourMode> parse_step_contour_mode(std::string_view text) {
    for (const auto& [value, name] : kModeNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

CamResult<std::vector<std::shared_ptr<part::Part>>> load_step_part(
    StepContourMode mode, const std::filesystem::path& path, bool preserve_position,
    const std::optional<std::string>& part_name) {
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
    if (auto collected = collect_faces(*model, mode, paths, levels, name); !collected) {
        return std::unexpected(std::move(collected.error()));
    }
    if (paths.empty()) {
        // A part without a path would be an import that did nothing.
        size_t faces = 0;
        const auto solids = lib_step::solids(*model);
        for (const lib_step::StepEntity* solid : solids) {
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
                       " is a planar face that " + std::string(to_string(mode)) + " keeps")));
    }
    // One shift for every level, so that the levels stay registered.
    if (!preserve_position) {
        paths = path::move_paths_to_origin(std::move(paths));
    }

    std::vector<Level> buckets;
    std::unordered_map<int64_t, std::size_t> bucket_of_key;
    for (const path::BasePath& p : paths) {
        const auto it = levels.find(p.id());
        const double z = it == levels.end() ? 0.0 : it->second;
        const int64_t key =
            lib_base::saturating_cast<int64_t>(std::floor(z / kStepLevelResolution + 0.5));
        const auto [slot, opened] = bucket_of_key.try_emplace(key, buckets.size());
        if (opened) {
            buckets.push_back({key, z, {}});
        }
        buckets[slot->second].members.push_back(p.id());
    }
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const Level& a, const Level& b) { return a.key > b.key; });

    part::PathMap map;
    for (path::BasePath& p : paths) {
        const lib_base::Uuid id = p.id();
        map.insert_or_assign(id, std::make_shared<path::BasePath>(std::move(p)));
    }
    auto made = std::make_shared<part::BasePart>(
        lib_base::Uuid::new_v4(), part_name.value_or(import_name_from_path(path)), std::move(map));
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
