#include "rid_uri/loader/pcb_load.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/uuid.hpp"
#include "lib_excellon/excellon.hpp"
#include "lib_gerber/gerber.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/path_chains.hpp"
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

// A file that no end code ends: "Cannot import 'a.gbr': the Gerber file
// ends early at line 12, with no M02 to end it: is it complete?".
CamError cut_short(const std::string& name, std::string_view format, uint64_t line,
                   std::string_view end_code) {
    return CamError::load("Cannot import '" + name + "': the " + std::string(format) +
                          " ends early at line " + std::to_string(line) + ", with no " +
                          std::string(end_code) + " to end it: is it complete?");
}

// Open ends of outline paths named in the warning.
constexpr std::size_t kNamedOpenOutlines = 3;

std::string point_text(lib_polygon::Vec2 p) {
    const auto rounded = [](double v) {
        return lib_base::format_plain(std::round(v * 1000.0) / 1000.0 + 0.0);
    };
    return "(" + rounded(p.x) + ", " + rounded(p.y) + ")";
}

// The board outline's strokes joined end to end at their centre lines, as
// a drawing's loose pieces are (chain_paths), each path named and tagged
// as an outline; the paths that stay open are named in a warning.
CamResult<std::vector<path::BasePath>> outline_paths(
    const std::vector<lib_gerber::OutlinePath>& drawn, std::vector<std::string>& warnings) {
    std::vector<DxfPath> pieces;
    pieces.reserve(drawn.size());
    for (const lib_gerber::OutlinePath& item : drawn) {
        pieces.push_back({{item.vertices, item.edge_arcs}, item.closed, {}});
    }
    const std::vector<DxfPath> chains = chain_paths(std::move(pieces), {});
    const path::AttributeMap attributes = {
        {"layer", std::string(path::kOutlineRole)},
        {std::string(path::kRoleKey), std::string(path::kOutlineRole)}};
    std::vector<path::BasePath> paths;
    paths.reserve(chains.size());
    std::size_t open = 0;
    std::string named;
    for (const DxfPath& chain : chains) {
        const std::string name = "outline-" + std::to_string(paths.size());
        if (!chain.closed && ++open <= kNamedOpenOutlines) {
            named += (named.empty() ? "" : ", ") + name + " from " +
                     point_text(chain.path.vertices.front()) + " to " +
                     point_text(chain.path.vertices.back());
        }
        auto made =
            run_path(name, chain.path.vertices, chain.path.edge_arcs, attributes, chain.closed);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        paths.push_back(std::move(*made));
    }
    if (open > 0) {
        warnings.push_back(std::to_string(open) +
                           (open == 1 ? " outline path stays open" : " outline paths stay open") +
                           ", no other stroke's end within " +
                           lib_base::format_shortest(kChainTolerance) + " mm of " +
                           (open == 1 ? "its ends: " : "their ends: ") + named +
                           (open > kNamedOpenOutlines ? ", …" : ""));
    }
    return paths;
}

CamResult<LoadedParts> one_part(const std::filesystem::path& path,
                                const std::optional<std::string>& part_name,
                                std::vector<path::BasePath> paths,
                                std::vector<std::string> warnings) {
    auto part =
        part_from_drawing(part_name.value_or(import_name_from_path(path)), std::move(paths));
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return LoadedParts{{std::move(*part)}, std::move(warnings)};
}

}  // namespace

CamResult<LoadedParts> load_gerber_part(const std::filesystem::path& path,
                                        const std::optional<std::string>& part_name) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path, kMaxGerberFileBytes);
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
    if (layer->ends_early_at) {
        return std::unexpected(cut_short(name, "Gerber file", *layer->ends_early_at, "M02"));
    }
    std::vector<path::BasePath> paths;
    if (const auto* outline = layer->items.outline()) {
        auto joined = outline_paths(outline->paths, layer->warnings);
        if (!joined) {
            return std::unexpected(std::move(joined.error()));
        }
        paths = std::move(*joined);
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
    return one_part(path, part_name, std::move(paths), std::move(layer->warnings));
}

CamResult<LoadedParts> load_excellon_part(const std::filesystem::path& path,
                                          const std::optional<std::string>& part_name) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path, kMaxExcellonFileBytes);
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
    if (program->ends_early_at) {
        return std::unexpected(cut_short(name, "Excellon program", *program->ends_early_at, "M30"));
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
        // The record's name and attributes go as its path comes, so that
        // the two are not all held at once.
        item = {};
    }
    return one_part(path, part_name, std::move(paths), std::move(program->warnings));
}

}  // namespace rid_uri::loader
