/*
 * Turns a DXF file into one part made of named paths, plus warnings about what was left out or
 * looks doubtful. load_dxf_part reads the file and hands its text to dxf_text_paths, which parses
 * it, converts the entities at the drawing's unit scale, drops duplicate pieces, chains the rest
 * into longer paths, names them and may shift them to the origin. The order matters: duplicates
 * are dropped while pieces are still separate, and names are worked out from the chained paths. An
 * unreadable or empty drawing ends the import with an error, while skipped entities become
 * warnings beside the result. The helpers before these two functions build the texts of those
 * messages.
 */
#include "rid_uri/loader/dxf_load.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/path_chains.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::loader {
namespace {

// One end of an open path, in mm. The ends of a path are stored side by side, its start and then
// its end.
struct End {
    double x;
    double y;
};

using Cell = std::pair<int64_t, int64_t>;

// The standard library has no hash for a pair. The first half is multiplied before the XOR, since
// a plain XOR would give (1, 2) and (2, 1) the same hash and, where integers hash to themselves,
// send every cell (n, n) to 0.
struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept {
        return std::hash<int64_t>{}(c.first) * 0x9e3779b97f4a7c15ULL ^
               std::hash<int64_t>{}(c.second);
    }
};

// What a document that draws no path holds, for the refusal: its entity
// kinds with their counts, in name order.
std::string holdings(const DxfDocument& document) {
    if (document.entities.empty()) {
        return "no entities";
    }
    // The keys are views into the document's entity names, so the document must outlive this map.
    // Its ordering gives the name order, as in "1 ARC, 2 LINE and 1 TEXT".
    std::map<std::string_view, std::size_t> counts;
    for (const DxfEntity& e : document.entities) {
        ++counts[e.name];
    }
    std::string text;
    std::size_t i = 0;
    for (const auto& [kind, count] : counts) {
        if (i > 0) {
            text += i + 1 == counts.size() ? " and " : ", ";
        }
        text += std::to_string(count) + " " + std::string(kind.empty() ? "unnamed" : kind);
        ++i;
    }
    // Singular or plural follows the number of entities, not of kinds: two of one kind still read
    // "2 LINE entities".
    return text + (document.entities.size() == 1 ? " entity" : " entities") +
           ", none of them a line, arc, circle, ellipse, polyline or spline that draws a path";
}

// The entities that show in the drawing but draw no path here, by kind:
// "3 entities are left out: 2 HATCH and 1 POINT draw no line, arc or curve
// that is read as a path ...".
std::optional<std::string> unread_entities_warning(
    const std::map<std::string, std::size_t>& counts) {
    std::size_t total = 0;
    std::string kinds;
    std::size_t i = 0;
    for (const auto& [kind, count] : counts) {
        if (i > 0) {
            kinds += i + 1 == counts.size() ? " and " : ", ";
        }
        kinds += std::to_string(count) + " " + kind;
        total += count;
        ++i;
    }
    // Covers an empty map as well as one whose counts are all zero.
    if (total == 0) {
        return std::nullopt;
    }
    return std::to_string(total) + (total == 1 ? " entity is" : " entities are") +
           " left out: " + kinds + (total == 1 ? " draws" : " draw") +
           " no line, arc, circle, ellipse, polyline or spline that is read as a path; "
           "draw what is to be cut as such in the drawing program (a hatch's boundary as a "
           "closed polyline)";
}

// Gaps named in the warning of ends left apart.
constexpr std::size_t kNamedGaps = 3;

std::string point_text(double x, double y) {
    // Rounds to a thousandth of a mm. Adding 0.0 turns a negative zero into a plain one: -0.0004
    // rounds to -0.0, which could otherwise be written with a minus sign.
    const auto rounded = [](double v) {
        return lib_base::format_plain(std::round(v * 1000.0) / 1000.0 + 0.0);
    };
    return "(" + rounded(x) + ", " + rounded(y) + ")";
}

// "2 gaps of 0.1 to 0.3 mm between path ends are left open, at (10, 0),
// (5, 2.5)": pairs of ends of open paths that lie farther apart than the
// chaining joins, yet within a few times that, as a drawing's near misses
// do. Ends far from every other (a line, a text stroke) are meant open.
std::optional<std::string> open_gaps_warning(const std::vector<path::BasePath>& paths) {
    // Collects the ends of the open paths, sorts them into a grid, then compares each end with
    // those in nearby cells, which avoids testing every pair in a large drawing.
    std::vector<End> ends;
    for (const path::BasePath& p : paths) {
        const auto segments = p.segment_span();
        // A closed path has no loose ends, and a path without segments has no front or back to
        // read.
        if (p.closed() || segments.empty()) {
            continue;
        }
        ends.push_back({segments.front().start.x, segments.front().start.y});
        ends.push_back({segments.back().end.x, segments.back().end.y});
    }
    // A cell is as wide as the largest gap reported, so two ends within that distance lie in the
    // same cell or in neighbouring ones. Floor keeps the cells equal in width across zero;
    // truncation would merge the two around it into one of double width.
    const auto cell = [](double v) {
        return lib_base::saturating_cast<int64_t>(std::floor(v / kDxfGapWarningDistance));
    };
    std::unordered_map<Cell, std::vector<std::size_t>, CellHash> grid;
    grid.reserve(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        grid[{cell(ends[i].x), cell(ends[i].y)}].push_back(i);
    }
    std::size_t gaps = 0;
    std::string named;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const End e = ends[i];
        const int64_t cx = cell(e.x);
        const int64_t cy = cell(e.y);
        // The end's own cell and the eight around it; with this cell size no nearer end can lie
        // outside them.
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                // Coordinates are checked within ±100000 mm: no overflow.
                const auto it = grid.find({cx + dx, cy + dy});
                if (it == grid.end()) {
                    continue;
                }
                for (const std::size_t j : it->second) {
                    const double d = std::hypot(ends[j].x - e.x, ends[j].y - e.y);
                    // Taking j above i counts a pair once and skips the end itself. The two ends
                    // of one path may pair up, so an outline that almost closes is reported too.
                    // Three ends near each other make three pairs, hence up to three gaps.
                    if (j <= i || d <= kChainTolerance || d > kDxfGapWarningDistance) {
                        continue;
                    }
                    // The count goes on after the naming stops, so the total stays exact. A gap is
                    // located by whichever of its ends was collected first.
                    if (++gaps <= kNamedGaps) {
                        named += (named.empty() ? "" : ", ") + point_text(e.x, e.y);
                    }
                }
            }
        }
    }
    if (gaps == 0) {
        return std::nullopt;
    }
    return std::to_string(gaps) + (gaps == 1 ? " gap" : " gaps") + " of " +
           lib_base::format_shortest(kChainTolerance) + " to " +
           lib_base::format_shortest(kDxfGapWarningDistance) + " mm between path ends " +
           (gaps == 1 ? "is" : "are") + " left open, at " + named +
           (gaps > kNamedGaps ? ", …" : "");
}

}  // namespace

// Gives one entry per path in the same order, so callers can match them by index. A path on the
// default layer or on none gets no name. The first pass counts the paths of each layer, since
// whether the first one needs a number depends on those that follow.
std::vector<std::optional<std::string>> dxf_path_names(const std::vector<DxfPath>& paths) {
    std::map<std::string, std::size_t> on_layer;
    for (const DxfPath& path : paths) {
        if (!path.layer.empty() && path.layer != kDxfDefaultLayer) {
            ++on_layer[path.layer];
        }
    }
    std::vector<std::optional<std::string>> names;
    names.reserve(paths.size());
    // Names are unique across all layers, while the numbers run on separately for each layer.
    std::set<std::string> taken;
    std::map<std::string, std::size_t> numbered;
    for (const DxfPath& path : paths) {
        const auto layer = on_layer.find(path.layer);
        if (layer == on_layer.end()) {
            names.emplace_back(std::nullopt);
            continue;
        }
        std::string name = path.layer;
        // A layer of several paths numbers them; a number a layer's own name
        // already holds is passed over.
        if (layer->second > 1 || taken.contains(name)) {
            // With paths on layers "A 1", "A", "A" in that order, the first keeps "A 1", the
            // second finds that taken and becomes "A 2", and the third becomes "A 3". With "A 1"
            // last, the other two take "A 1" and "A 2", and it becomes "A 1 1".
            std::size_t& next = numbered[path.layer];
            do {
                name = path.layer + " " + std::to_string(++next);
            } while (taken.contains(name));
        }
        // Must come before the move below, which empties the name.
        taken.insert(name);
        names.emplace_back(std::move(name));
    }
    return names;
}

// Reads a whole drawing from its text; the name serves the error messages alone. With
// preserve_position the paths keep the drawing's coordinates, otherwise they are moved to the
// origin together.
CamResult<DxfPaths> dxf_text_paths(std::string text, const std::string& name,
                                   bool preserve_position) {
    if (lib_base::unicode::trim_white_space(text).empty()) {
        return std::unexpected(
            CamError::load("Nothing to import from '" + name + "': the file is empty"));
    }
    const DxfDocument document = read_dxf_document(std::move(text));
    // A file cut short would import as the drawing before the cut: refused.
    if (document.unfinished) {
        return std::unexpected(
            CamError::load("Cannot import '" + name + "': " + *document.unfinished));
    }
    auto geometry =
        import_dxf_entities(document.entities, dxf_unit_scale(document), document.blocks);
    if (!geometry) {
        return std::unexpected(CamError::load("Invalid coordinate or entity in DXF file '" + name +
                                              "': " + geometry.error()));
    }
    // DxfInserts adds a block's counts once for each copy it places, so a TEXT in a block placed
    // three times counts as three here.
    const std::size_t zero_sweep_arcs = geometry->zero_sweep_arcs;
    const std::size_t fit_point_splines = geometry->fit_point_splines;
    const std::size_t texts = geometry->text_entities;
    const std::map<std::string, std::size_t> unread = std::move(geometry->unread_entities);
    // Compares single pieces, so it has to run before the chaining, which takes over both lists.
    const std::size_t duplicates = drop_duplicate_pieces(geometry->paths, geometry->lines);
    const std::vector<DxfPath> polylines =
        chain_paths(std::move(geometry->paths), std::move(geometry->lines));
    const std::vector<std::optional<std::string>> names = dxf_path_names(polylines);
    DxfPaths out;
    out.paths.reserve(polylines.size());
    for (std::size_t index = 0; index < polylines.size(); ++index) {
        const DxfPath& polyline = polylines[index];
        // The points as an open run: a closed polyline repeats its first one.
        auto segments = path::path_segments_from_polygon(polyline.path, /*closed=*/false);
        // One path that cannot be converted refuses the whole import, so a part never lacks an
        // outline without notice.
        if (!segments) {
            // An arc no path holds (a radius beyond the paths' limit).
            return std::unexpected(CamError::load("Invalid coordinate or entity in DXF file '" +
                                                  name + "': " + segments.error().message()));
        }
        // The ids are random, so importing the same text again gives the paths new ones.
        out.paths.emplace_back(lib_base::Uuid::new_v4(), names[index], std::move(*segments),
                               polyline.closed);
    }
    if (out.paths.empty()) {
        return std::unexpected(CamError::load("Nothing to import from '" + name + "': it holds " +
                                              holdings(document)));
    }
    // Done before the warnings are gathered, so the gap positions they name are those of the paths
    // as returned. The check above ensures there is at least one path to move.
    if (!preserve_position) {
        out.paths = path::move_paths_to_origin(std::move(out.paths));
    }
    // Read at scale 1 as the header asks, but a plot in inches would then be
    // 25.4 times too small: the user is told.
    if (dxf_imperial_without_unit(document)) {
        out.warnings.push_back(
            "The drawing names no unit ($INSUNITS) and its $MEASUREMENT 0 says it is drawn in "
            "imperial units: a drawing unit is read as 1 mm; if the drawing is in inches, scale "
            "the part by 25.4");
    }
    if (duplicates > 0) {
        out.warnings.push_back(std::to_string(duplicates) +
                               (duplicates == 1 ? " piece is" : " pieces are") +
                               " left out: drawn again exactly over an earlier one");
    }
    if (auto gaps = open_gaps_warning(out.paths)) {
        out.warnings.push_back(std::move(*gaps));
    }
    // The count covers every placing that found no block, while the list holds at most three
    // different names: five INSERTs of one undefined block give 5 and a single name. The string
    // here hides the list of path names above.
    if (geometry->unknown_inserts > 0) {
        std::string names;
        for (const std::string& block : geometry->unknown_blocks) {
            names += (names.empty() ? "'" : ", '") + block + "'";
        }
        const std::size_t n = geometry->unknown_inserts;
        out.warnings.push_back(std::to_string(n) + (n == 1 ? " INSERT places" : " INSERTs place") +
                               " nothing: the drawing defines no block " + names);
    }
    if (fit_point_splines > 0) {
        out.warnings.push_back(std::to_string(fit_point_splines) +
                               (fit_point_splines == 1 ? " SPLINE is left out: it is"
                                                       : " SPLINEs are left out: they are") +
                               " given by fit points alone, without control points");
    }
    if (texts > 0) {
        out.warnings.push_back(std::to_string(texts) +
                               (texts == 1 ? " TEXT or MTEXT entity is left out: its"
                                           : " TEXT and MTEXT entities are left out: their") +
                               " letters are drawn from fonts, not by paths of the file; explode "
                               "the text to lines and curves in the drawing program to cut it");
    }
    if (auto left_out = unread_entities_warning(unread)) {
        out.warnings.push_back(std::move(*left_out));
    }
    if (zero_sweep_arcs > 0) {
        out.warnings.push_back(std::to_string(zero_sweep_arcs) +
                               (zero_sweep_arcs == 1 ? " ARC is left out: its ends are"
                                                     : " ARCs are left out: their ends are") +
                               " one point short of a full turn");
    }
    return out;
}

// Loads one file as a single part. A read error, a refused drawing or a failure to build the part
// is passed on unchanged, and the warnings travel with the part.
CamResult<LoadedParts> load_dxf_part(const std::filesystem::path& path, bool preserve_position,
                                     const std::optional<std::string>& part_name) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path, kMaxDxfFileBytes);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto paths = dxf_text_paths(std::move(*text), name, preserve_position);
    if (!paths) {
        return std::unexpected(std::move(paths.error()));
    }
    // A name given by the caller wins over the one derived from the file's path. This moves the
    // paths out of the result but leaves its warnings in place for the return below.
    auto part =
        part_from_drawing(part_name.value_or(import_name_from_path(path)), std::move(paths->paths));
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return LoadedParts{{std::move(*part)}, std::move(paths->warnings)};
}

}  // namespace rid_uri::loader
