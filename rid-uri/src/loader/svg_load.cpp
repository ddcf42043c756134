/*
 * Turns an SVG file into laser-ready parts and tells the user where the result differs from what
 * the drawing shows. The import runs first and yields paths, their group records and four counts;
 * each non-zero count becomes one warning. The same import result then goes to one of two
 * builders, giving parts split by top-level group or a single part. A failed import returns before
 * any warning is added, while a failed build leaves the warnings already appended in the caller's
 * list.
 */
#include "rid_uri/loader/svg_load.hpp"

#include <string>
#include <utility>

#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/part_builders.hpp"
#include "rid_uri/loader/svg_import.hpp"

namespace rid_uri::loader {

CamResult<std::vector<std::shared_ptr<part::Part>>> load_svg_parts(
    const std::filesystem::path& path, bool preserve_position, bool split_top_level_groups,
    const std::optional<std::string>& part_name, std::vector<std::string>* warnings) {
    // Success means at least one path: the import itself fails on a drawing that yields none, so
    // the builders below don't start from an empty set.
    auto imported = import_svg(path, preserve_position);
    if (!imported) {
        return std::unexpected(std::move(imported.error()));
    }
    // Counts go by what is drawn, not by what the file holds: a text shown once itself and placed
    // by two <use> elements counts as 3, and one that sits unused in <defs> counts as 0.
    if (const std::size_t n = imported->text_elements; n > 0 && warnings) {
        warnings->push_back(
            std::to_string(n) +
            (n == 1 ? " text element is left out: its" : " text elements are left out: their") +
            " letters are drawn from fonts, not by paths of the file; convert the "
            "text to paths in the drawing program to cut it");
    }
    if (const std::size_t n = imported->image_elements; n > 0 && warnings) {
        warnings->push_back(std::to_string(n) +
                            (n == 1 ? " image element is left out: a picture draws"
                                    : " image elements are left out: a picture draws") +
                            " no path; attach it as a PNG to a laser image operation to burn it, "
                            "or trace it to paths in the drawing program to cut it");
    }
    // A shape both clipped and hidden is in this count and the next, so the two can't be added up.
    if (const std::size_t n = imported->clipped_shapes; n > 0 && warnings) {
        const std::string them = n == 1 ? "it" : "them";
        warnings->push_back(std::to_string(n) + (n == 1 ? " shape lies" : " shapes lie") +
                            " under a clip-path or mask, which may hide part of " + them +
                            " in the drawing; " + (n == 1 ? "it is" : "they are") +
                            " imported whole, and what the drawing hides is cut too");
    }
    if (const std::size_t n = imported->hidden_shapes; n > 0 && warnings) {
        warnings->push_back(std::to_string(n) + (n == 1 ? " shape is" : " shapes are") +
                            " imported although the drawing hides " + (n == 1 ? "it" : "them") +
                            " (display:none, a hidden layer) and will be cut; delete " +
                            (n == 1 ? "it" : "them") + " in the drawing program to leave " +
                            (n == 1 ? "it" : "them") + " out");
    }
    // A given name wins even when it is an empty string; only an absent one falls back to the
    // file's.
    const std::string name = part_name.value_or(import_name_from_path(path));
    if (split_top_level_groups) {
        return build_svg_parts_by_top_group(*imported, name);
    }
    // The paths are keyed by random ids, so the drawing order survives only in the sequence of the
    // group records, each tied to its path by id.
    auto part = build_svg_part_from_items(name, imported->path_groups, imported->paths);
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return std::vector<std::shared_ptr<part::Part>>{std::move(*part)};
}

}  // namespace rid_uri::loader
