#pragma once
// PCB files read into one part each: a Gerber layer (copper areas with
// their voids, or the board outline) and an Excellon drill program (holes
// and slots). Neither is moved: artwork and drills of one board keep the
// file's own frame, so that they stay aligned on the stock. Paths carry the
// names and attributes the readers give, so that selectors can pick copper,
// outlines or drills of one size.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/loader/loaded_parts.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::loader {

// The most bytes a Gerber or an Excellon file may hold (see the import
// budgets in the module's README).
inline constexpr std::uint64_t kMaxGerberFileBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxExcellonFileBytes = std::uint64_t{16} << 20;

// One part named `part_name`, or by import_name_from_path without one: the
// outline's strokes joined end to end at their centre lines as a drawing's
// pieces are (chain_paths; arcs exact, closed where the ends meet, those
// left open named in a warning), paths "outline-0", "outline-1", ...; a
// copper area becomes a closed path of its boundary and one of each void. A
// read failure is returned as it is; a refusal of the reader is Load with
// its message, " in Gerber file '", the file name and "'"; a file in which
// no statement draws or flashes is Load "Nothing to import from '<name>':
// it holds no Gerber data (no statement draws or flashes)"; a file that no
// M02 ends is Load "Cannot import '<name>': the Gerber file ends early at
// line N, with no M02 to end it: is it complete?": what it lost cannot be
// known.
[[nodiscard]] CamResult<LoadedParts> load_gerber_part(
    const std::filesystem::path& path, const std::optional<std::string>& part_name = std::nullopt);

// One part named `part_name`, or by import_name_from_path without one, of
// the program's holes and slots, read up to "M30" or "M00". A read failure
// is returned as it is; a refusal of the reader is Load with its message,
// " in Excellon file '", the file name and "'"; a program that drills no
// hole and cuts no slot is Load "Nothing to import from '<name>': it holds
// no Excellon data (no hole or slot)"; a program that no M30 (nor M00) ends
// is Load "Cannot import '<name>': the Excellon program ends early at line
// N, with no M30 to end it: is it complete?".
[[nodiscard]] CamResult<LoadedParts> load_excellon_part(
    const std::filesystem::path& path, const std::optional<std::string>& part_name = std::nullopt);

}  // namespace rid_uri::loader
