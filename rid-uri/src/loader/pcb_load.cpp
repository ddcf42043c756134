#include "rid_uri/loader/pcb_load.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib_base/uuid.hpp"
#include "lib_excellon/excellon.hpp"
#include "lib_gerber/gerber.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/copper_roles.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::loader {
namespace {

// A drawn run of points (arcs in their slots) as a path: n points give
// n - 1 segments, so a closed run repeats its first point.
CamResult<path::BasePath> run_path(const std::string& name, std::vector<lib_polygon::Vec2> vertices,
                                   std::vector<lib_polygon::EdgeArc> edge_arcs,
                                   const path::AttributeMap& attributes, bool closed) {
    const lib_polygon::FittedPath run{std::move(vertices), std::move(edge_arcs)};
    auto segments = path::path_segments_from_polygon(run, /*closed=*/false);
    if (!segments) {
        return std::unexpected(std::move(segments.error()));
    }
    const path::BasePath made(lib_base::Uuid::new_v4(), name, std::move(*segments), closed);
    return made.with_attributes(attributes);
}

// Copper of less area than this (mm², a square micrometre) is a sliver: no
// tool cuts round it, and its outline offsets to nothing.
constexpr double kMinCopperArea = 1e-6;

// A ring of a copper area as a closed path; none for a ring that makes no
// path. A void's ring is tagged as one, so that it is cut as the hole it is.
CamResult<void> add_ring(const lib_polygon::Polygon& ring, const lib_gerber::CopperShape& shape,
                         bool void_ring, std::vector<path::BasePath>& paths) {
    path::AttributeMap attributes = shape.attributes;
    if (void_ring) {
        attributes[std::string(path::kRoleKey)] = std::string(path::kVoidRole);
    }
    auto made = path::BasePath::from_polygon(ring, shape.name, &attributes);
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    if (*made) {
        paths.push_back(std::move(**made));
    }
    return {};
}

CamResult<LoadedParts> one_part(const std::filesystem::path& path,
                                std::vector<path::BasePath> paths,
                                std::vector<std::string> warnings) {
    auto part = part_from_drawing(import_name_from_path(path), std::move(paths));
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return LoadedParts{{std::move(*part)}, std::move(warnings)};
}

}  // namespace

CamResult<LoadedParts> load_gerber_part(const std::filesystem::path& path) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto layer = lib_gerber::parse_gerber(*text);
    if (!layer) {
        return std::unexpected(
            CamError::load(layer.error().to_string() + " in Gerber file '" + name + "'"));
    }
    // Any text reads as a lenient Gerber layer; one that never draws is no
    // such file (an empty file, another format, a file cut before its
    // drawing).
    if (!layer->draws) {
        return std::unexpected(CamError::load("Nothing to import from '" + name +
                                              "': it holds no Gerber data (no statement draws "
                                              "or flashes)"));
    }
    std::vector<path::BasePath> paths;
    if (const auto* outline = layer->items.outline()) {
        for (const lib_gerber::OutlinePath& item : outline->paths) {
            auto made =
                run_path(item.name, item.vertices, item.edge_arcs, item.attributes, item.closed);
            if (!made) {
                return std::unexpected(std::move(made.error()));
            }
            paths.push_back(std::move(*made));
        }
    } else if (const auto* copper = layer->items.copper()) {
        uint64_t slivers = 0;
        for (const lib_gerber::CopperShape& shape : copper->shapes) {
            if (!(std::fabs(shape.polygon.signed_area()) >= kMinCopperArea)) {
                ++slivers;
                continue;
            }
            if (auto added = add_ring(shape.polygon, shape, false, paths); !added) {
                return std::unexpected(std::move(added.error()));
            }
            for (const lib_polygon::Polygon& hole : shape.holes) {
                if (!(std::fabs(hole.signed_area()) >= kMinCopperArea)) {
                    continue;
                }
                if (auto added = add_ring(hole, shape, true, paths); !added) {
                    return std::unexpected(std::move(added.error()));
                }
            }
        }
        if (slivers > 0) {
            layer->warnings.push_back(
                fmt::format("{} zero-area copper shape{} dropped (under a square micrometre)",
                            slivers, slivers == 1 ? "" : "s"));
        }
    }
    return one_part(path, std::move(paths), std::move(layer->warnings));
}

CamResult<LoadedParts> load_excellon_part(const std::filesystem::path& path) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto program = lib_excellon::parse_excellon_program(*text);
    if (!program) {
        return std::unexpected(
            CamError::load(program.error().to_string() + " in Excellon file '" + name + "'"));
    }
    if (!program->drills) {
        return std::unexpected(CamError::load("Nothing to import from '" + name +
                                              "': it holds no Excellon data (no hole or slot)"));
    }
    std::vector<path::BasePath> paths;
    paths.reserve(program->paths.size());
    for (lib_excellon::DrillPath& item : program->paths) {
        auto made = run_path(item.name, std::move(item.vertices), std::move(item.edge_arcs),
                             item.attributes, item.closed);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        paths.push_back(std::move(*made));
    }
    return one_part(path, std::move(paths), std::move(program->warnings));
}

}  // namespace rid_uri::loader
