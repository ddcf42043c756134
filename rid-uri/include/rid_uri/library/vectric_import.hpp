#pragma once
// Import of a Vectric tool database (a SQLite file, usually "*.vtdb", in which
// Vectric and bit makers publish their cutters) into the library: each cutter
// the library can represent becomes a tool with one preset per material's
// cutting data; the others are listed with a reason.
//
// The outside file is read whole (a regular file of at most
// kMaxToolDatabaseBytes, opened so that it cannot block) and SQLite reads
// the copy read-only over a hardened connection; only the tables and
// columns named in vectric_import.cpp are read, every value through bound
// parameters. The file is read and its cutters built before the library is
// touched, so a caller can do that without holding the library, and the
// library is written in one transaction: a failure keeps nothing of the
// file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::library {

// One cutter's geometry as read, lengths already in millimetres.
struct VectricGeometry {
    std::string id;  // the file's own id, only used to find the cutting data
    std::string name;
    int64_t tool_type = 0;
    double diameter = 0.0;
    double included_angle = 0.0;  // degrees
    double flat_diameter = 0.0;
    double tip_radius = 0.0;
    double flute_length = 0.0;  // 4 x diameter when the file gives none
    int32_t num_flutes = 2;
};

// The most bytes a tool database may hold: a file of 10^5 cutters, each
// with a few cutting-data rows, takes a few tens of MiB.
inline constexpr uint64_t kMaxToolDatabaseBytes = uint64_t{256} << 20;

// The cutters of a file built into tools, before the library sees them.
struct VectricTools {
    // In the file's name order.
    std::vector<std::shared_ptr<tool::Tool>> tools;
    // name + ": " + why, for every cutter that cannot be represented.
    std::vector<std::string> skipped;
};

struct VectricImportResult {
    // The tools saved, in import order.
    std::vector<std::shared_ptr<tool::Tool>> tools;
    // name + ": " + why, for every cutter left out.
    std::vector<std::string> skipped;
};

// The file read and its cutters built; touches no library. Failures are
// Storage: "Cannot open <path>: " and why (a file that is not a regular
// one, or larger than kMaxToolDatabaseBytes, among them), "<path> is not a
// Vectric tool database: " and SQLite's text, or the text of a value that
// does not read.
[[nodiscard]] CamResult<VectricTools> read_vectric_tool_database(const std::filesystem::path& path);

// The built tools whose names the library does not hold yet saved in one
// transaction (the others skipped as "already in the library"); the
// caller holds the library's lock for the call.
[[nodiscard]] CamResult<VectricImportResult> add_vectric_tools(persistence::Database& library,
                                                               VectricTools tools);

// Both steps in one call.
[[nodiscard]] CamResult<VectricImportResult> import_vectric_tool_database(
    persistence::Database& library, const std::filesystem::path& path);

// Steps the geometry query and reads its next row: none when the rows are
// done; a column of the wrong type fails with the SQLite layer's text.
[[nodiscard]] CamResult<std::optional<VectricGeometry>> read_vectric_geometry(
    persistence::Statement& query);

// The plunge rate in mm/min: present and above 0 with a rate code of 0 to 5,
// else none.
[[nodiscard]] CamResult<std::optional<double>> read_vectric_plunge_rate(
    const persistence::RowReader& row, int64_t rate_units);

// The name's second white-space-separated word when it holds an ASCII letter
// and an ASCII digit and only ASCII letters, digits and hyphens.
std::optional<std::string> part_number_from_name(std::string_view name);

}  // namespace rid_uri::library
