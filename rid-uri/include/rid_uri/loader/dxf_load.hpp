#pragma once
// A DXF drawing file read into one part: the text read whole, its entities
// converted at the file's unit scale (blocks placed where INSERTs name
// them), loose lines and open paths chained end to end (path_chains.hpp),
// and the drawing moved to the origin unless it keeps its place.
// A file cut short, or one that draws no path, is refused and yields no part.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/loader/dxf_import.hpp"
#include "rid_uri/loader/loaded_parts.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::loader {

// The most bytes a DXF file may hold (see the import budgets in the
// module's README).
inline constexpr std::uint64_t kMaxDxfFileBytes = std::uint64_t{256} << 20;

// Ends of open paths farther apart than the tolerance but within this (mm)
// are near misses that a warning names.
inline constexpr double kDxfGapWarningDistance = 0.3;

// The layer every DXF drawing has, which tells a user nothing of a shape.
inline constexpr std::string_view kDxfDefaultLayer = "0";

// The names of the paths, in order, after the layers they were drawn on: a
// layer's only path takes the layer's name, the paths of a layer of several
// are numbered after it ("Holes 1", "Holes 2", ...), and no two names are
// the same. A path of no layer or of the default layer "0" has no name.
std::vector<std::optional<std::string>> dxf_path_names(const std::vector<DxfPath>& paths);

// The paths of a DXF text, and what the reader did not take as drawn: the
// pieces left out as exact repeats ("2 pieces are left out: drawn again
// exactly over an earlier one"), the near misses left open ("1 gap of 0.1 to
// 0.3 mm between path ends is left open, at (10, 0)", the first three named
// in the imported frame) and the ARCs left out for a sweep of zero.
struct DxfPaths {
    std::vector<path::BasePath> paths;
    std::vector<std::string> warnings;
};

// The paths of a DXF text: every failure is Load and names `name` (the
// file's name): "Nothing to import from '<name>': the file is empty",
// "Cannot import '<name>': " and why the text stopped before its "EOF"
// group (DxfDocument::unfinished), "Invalid coordinate or entity in DXF file
// '<name>': " and the converter's message, or "Nothing to import from
// '<name>': it holds " and what it holds when no entity draws a path.
[[nodiscard]] CamResult<DxfPaths> dxf_text_paths(std::string text, const std::string& name,
                                                 bool preserve_position);

// The file as one part named `part_name`, or after the file
// (import_name_from_path) without one, a list of exactly one, with the
// warnings of dxf_text_paths; the file's read errors are returned as they
// are, then those of dxf_text_paths.
[[nodiscard]] CamResult<LoadedParts> load_dxf_part(
    const std::filesystem::path& path, bool preserve_position,
    const std::optional<std::string>& part_name = std::nullopt);

}  // namespace rid_uri::loader
