/*
 * Reads a Vectric tool database into tools in memory, then saves them to the library as a separate
 * step. Reading copies the file's bytes, turns each geometry row into a VectricGeometry in
 * millimetres, and either builds a tool from it or notes why it was skipped. One pass over the
 * cutting data then adds presets to the built tools, found through a map keyed by geometry id.
 * Saving leaves out tools whose names the library already has and writes the rest in a single
 * transaction. Since reading finishes before the library is touched, an unreadable file changes
 * nothing there.
 */
#include "rid_uri/library/vectric_import.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "lib_base/regular_file.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/library/tool_save.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::library {
namespace {

using persistence::Database;
using persistence::RowReader;
using persistence::Statement;

// Used for lengths and for the inch and foot rates, so that both are held in millimetres.
constexpr double kMmPerInch = 25.4;

// The only statements run against the outside file. The cutting data is
// read in one pass (the file's tables have no index on the cutter's id, so
// a query per cutter would scan them once per cutter).
constexpr std::string_view kGeometryQuery =
    "SELECT g.id, g.tool_type, g.units, g.diameter, g.included_angle, g.flat_diameter, "
    "g.tip_radius, g.num_flutes, g.flute_length, "
    "COALESCE(NULLIF(t.name, ''), g.name_format) AS name "
    "FROM tool_geometry g LEFT JOIN tool_tree_entry t ON t.tool_geometry_id = g.id "
    "ORDER BY name";
constexpr std::string_view kCuttingDataQuery =
    "SELECT e.tool_geometry_id AS geometry_id, m.name AS material, c.rate_units, c.length_units, "
    "c.feed_rate, c.plunge_rate, "
    "c.spindle_speed, c.stepdown, c.stepover "
    "FROM tool_entity e "
    "JOIN tool_cutting_data c ON c.id = e.tool_cutting_data_id "
    "LEFT JOIN material m ON m.id = e.material_id "
    "WHERE c.feed_rate IS NOT NULL AND c.feed_rate > 0";

// Vectric's tool type codes that are read.
enum VectricType : int64_t {
    kBallNose = 0,
    kEndMill = 1,
    kRadiusEndMill = 2,
    kVBitPointed = 3,
    kVBitFlat = 4,
    kTaperedBallNose = 5,
    kLaser = 12,
};

std::string_view type_label(int64_t type) {
    switch (type) {
        case kBallNose:
            return "Ball Nose";
        case kEndMill:
            return "End Mill";
        case kRadiusEndMill:
            return "Radius End Mill";
        case kVBitPointed:
        case kVBitFlat:
            return "V-Bit";
        case kTaperedBallNose:
            return "Tapered Ball Nose";
        case kLaser:
            return "Laser";
        default:
            return "Tool";
    }
}

// Factors of the rate unit codes to mm/min: mm/s, mm/min, m/min, in/s, in/min
// and ft/min (12 x 25.4 as a double, 304.79999999999995).
std::optional<double> rate_factor(int64_t rate_units) {
    // The array index is the file's unit code, so the order of the entries matters. The fourth
    // entry is 60 x 25.4 for in/s. A rate of 100 with code 4 (in/min) becomes 100 x 25.4 = 2540
    // mm/min.
    constexpr std::array<double, 6> kFactors = {60.0,   1.0,        1000.0,
                                                1524.0, kMmPerInch, 12.0 * kMmPerInch};
    if (rate_units < 0 || rate_units >= static_cast<int64_t>(kFactors.size())) {
        return std::nullopt;
    }
    return kFactors[static_cast<size_t>(rate_units)];
}

// For columns without which the numbers of a row cannot be interpreted, such as the unit codes.
// NULL is an error here, unlike in rate_column, and the callers pass it on, which ends the reading
// of the file.
[[nodiscard]] CamResult<int64_t> required_integer(const RowReader& row, std::string_view column) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::unexpected(
            CamError::storage(fmt::format("Unexpected NULL value in column: {}", column)));
    }
    return **value;
}

// A rate column in mm/min: present and above 0 with a known unit code.
[[nodiscard]] CamResult<std::optional<double>> rate_column(const RowReader& row,
                                                           std::string_view column,
                                                           int64_t rate_units) {
    auto rate = row.real(column);
    if (!rate) {
        return std::unexpected(std::move(rate.error()));
    }
    const std::optional<double> factor = rate_factor(rate_units);
    // Written as !(x > 0) so that a NaN is turned away along with zero and negative rates. These
    // cases give an empty optional, not an error, so the preset is still made without that rate.
    if (!factor || !*rate || !(**rate > 0.0)) {
        return std::optional<double>();
    }
    return std::optional<double>(**rate * *factor);
}

// The text's words split at Unicode white space; bytes that are not UTF-8
// count as part of a word.
std::vector<std::string_view> words_of(std::string_view text) {
    // The words are views into the caller's text and are valid only as long as that text is.
    std::vector<std::string_view> words;
    size_t start = std::string_view::npos;
    size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        // A byte that does not decode advances by one, so the loop still moves forward on
        // malformed text.
        const size_t length = decoded ? decoded->length : 1;
        const bool space = decoded && lib_base::unicode::is_white_space(decoded->code_point);
        if (space && start != std::string_view::npos) {
            words.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos += length;
    }
    // A last word that runs to the end of the text has no white space after it to close it, so it
    // is added here.
    if (start != std::string_view::npos) {
        words.push_back(text.substr(start));
    }
    return words;
}

// A name template Vectric did not fill ("{Diameter} ...") or a blank name
// gives the type's label with the diameter.
std::string tool_name(const VectricGeometry& g) {
    const std::string_view trimmed = lib_base::unicode::trim_white_space(g.name);
    // A brace anywhere in the name marks it as an unfilled template. The diameter used for the
    // replacement name is already in millimetres, whatever unit the file used.
    if (!trimmed.empty() && g.name.find('{') == std::string::npos) {
        return std::string(trimmed);
    }
    return fmt::format("{} {} mm", type_label(g.tool_type), format_decimal(g.diameter, 3));
}

// Why a cutter cannot be represented, or none.
std::optional<std::string_view> skip_reason(const VectricGeometry& g) {
    const int64_t type = g.tool_type;
    // The laser test comes before the diameter test, so that a laser is reported as a laser even
    // when its row has no diameter.
    if (type == kLaser) {
        return "a laser, which has no cutter";
    }
    if (!(g.diameter > 0.0)) {
        return "no diameter";
    }
    // A radius end mill is accepted only when its tip radius is half its diameter to within 0.1
    // percent of the diameter, which makes it a ball nose. For a diameter of 10 mm, 2 x tip_radius
    // may differ from 10 by at most 0.01, so a radius of 4.996 passes and one of 4.9 is skipped.
    if (type == kRadiusEndMill && std::abs(2.0 * g.tip_radius - g.diameter) > 0.001 * g.diameter) {
        return "a corner-radius end mill, which Velloran has no kind for";
    }
    if ((type == kVBitPointed || type == kVBitFlat) && !(g.included_angle > 0.0)) {
        return "a V-bit without an angle";
    }
    if (type == kTaperedBallNose && (!(g.included_angle > 0.0) || !(g.tip_radius > 0.0))) {
        return "a tapered ball nose without an angle or a tip";
    }
    // Codes below 0 are no more a known kind than those above 5.
    if (type < 0 || type > kTaperedBallNose) {
        return "a tool type that is not read";
    }
    return std::nullopt;
}

// Each create call returns a pointer to its own tool class; this turns it into a pointer to the
// shared base class and passes an error through unchanged, so that build_tool has one return type.
template <typename T>
[[nodiscard]] CamResult<std::shared_ptr<tool::Tool>> as_tool(CamResult<std::shared_ptr<T>> made) {
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    return std::shared_ptr<tool::Tool>(std::move(*made));
}

// The tool of a cutter that passed the skip tests; a failing dimension check
// is returned for the skipped list.
[[nodiscard]] CamResult<std::shared_ptr<tool::Tool>> build_tool(const VectricGeometry& g,
                                                                std::string name) {
    const Uuid id = Uuid::new_v4();
    const double d = g.diameter;
    const double a = g.included_angle;
    const int32_t n = g.num_flutes;
    // The cases here must stay in step with skip_reason, which decides what reaches this switch. A
    // new kind needs a change in both, or it is either skipped there or ends in the error below.
    switch (g.tool_type) {
        case kEndMill: {
            auto dims = tool::EndmillDims::create(d, g.flute_length, g.flute_length, d, n);
            if (!dims) {
                return std::unexpected(std::move(dims.error()));
            }
            return as_tool(tool::FlatEndmill::create(id, std::move(name), *dims));
        }
        case kBallNose:
        // Shares the ball nose case because skip_reason has already turned away radius end mills
        // whose tip is not a full half circle.
        case kRadiusEndMill: {
            auto dims = tool::EndmillDims::create(d, g.flute_length, g.flute_length, d, n);
            if (!dims) {
                return std::unexpected(std::move(dims.error()));
            }
            return as_tool(tool::BallEndmill::create(id, std::move(name), *dims));
        }
        case kVBitPointed:
        case kVBitFlat: {
            // A pointed V-bit ignores any flat_diameter in its row and always gets a tip of 0.
            const double tip = g.tool_type == kVBitPointed ? 0.0 : g.flat_diameter;
            // The cutting height follows from the cone and not from the file's flute length: it is
            // the height over which the width grows from the tip to the full diameter. With d =
            // 12, tip = 2 and half_tan(a) = 1 it is 10 / 2 = 5 mm. skip_reason has made sure that
            // the angle is above 0 before the division.
            const double h = (d - tip) / (2.0 * tool::half_tan(a));
            auto dims = tool::EndmillDims::create(d, h, h, d, n);
            if (!dims) {
                return std::unexpected(std::move(dims.error()));
            }
            return as_tool(tool::VBit::create(id, std::move(name), *dims, a, tip));
        }
        case kTaperedBallNose: {
            const double r = g.tip_radius;
            // The tip radius plus the height of the cone from the ball's diameter up to the full
            // diameter. With d = 6, r = 1 and half_tan(a) = 0.1 it is 1 + 4 / 0.2 = 21 mm.
            const double h = r + (d - 2.0 * r) / (2.0 * tool::half_tan(a));
            auto dims = tool::EndmillDims::create(d, h, h, d, n);
            if (!dims) {
                return std::unexpected(std::move(dims.error()));
            }
            return as_tool(
                tool::TaperedBallEndmill::create(id, std::move(name), 2.0 * r, a, *dims));
        }
        default:
            break;
    }
    // skip_reason lets no other type through.
    return std::unexpected(
        CamError::invalid_state(fmt::format("Vectric tool type {} has no kind", g.tool_type)));
}

// A preset from one cutting-data row, or none when its material already has one.
[[nodiscard]] CamResult<std::shared_ptr<tool::ToolPreset>> preset_from_cutting_data(
    const Statement& row, const VectricGeometry& g, const tool::Tool& tool,
    std::set<std::string>& used_names) {
    auto material = row.text("material");
    if (!material) {
        return std::unexpected(std::move(material.error()));
    }
    // A row without a material is named "Default", and the name counts as used like any other, so
    // a second row without a material gives no preset.
    std::string name = material->value_or("Default");
    // The name is taken before the other columns are read, so the first row for a material decides
    // its preset, and later rows for it return an empty pointer that add_presets passes over.
    if (!used_names.insert(name).second) {
        return std::shared_ptr<tool::ToolPreset>();
    }
    auto rate_units = required_integer(row, "rate_units");
    if (!rate_units) {
        return std::unexpected(std::move(rate_units.error()));
    }
    auto length_units = required_integer(row, "length_units");
    if (!length_units) {
        return std::unexpected(std::move(length_units.error()));
    }
    auto feed = rate_column(row, "feed_rate", *rate_units);
    if (!feed) {
        return std::unexpected(std::move(feed.error()));
    }
    auto plunge = read_vectric_plunge_rate(row, *rate_units);
    if (!plunge) {
        return std::unexpected(std::move(plunge.error()));
    }
    auto rpm = persistence::read_opt_i32_column(row, "spindle_speed");
    if (!rpm) {
        return std::unexpected(std::move(rpm.error()));
    }
    auto stepdown = persistence::read_opt_f64_column(row, "stepdown");
    if (!stepdown) {
        return std::unexpected(std::move(stepdown.error()));
    }
    auto stepover = persistence::read_opt_f64_column(row, "stepover");
    if (!stepover) {
        return std::unexpected(std::move(stepover.error()));
    }
    // The cutting data has its own length unit, separate from that of the cutter's geometry, so a
    // millimetre cutter can have its stepdown given in inches.
    const double length_factor = *length_units == 1 ? kMmPerInch : 1.0;

    // The material is passed as it was read, so it stays empty for a preset that is merely named
    // "Default".
    auto preset =
        tool::ToolPreset::create(Uuid::new_v4(), name, tool.id(), nullptr, material.value());
    tool::PresetFields fields = preset->fields();
    fields.h_feed_rate = *feed;
    fields.v_feed_rate = *plunge;
    // Speeds below 1, depths not above 0 and stepovers out of range are not copied, so the preset
    // keeps the value it was created with.
    if (*rpm && **rpm >= 1) {
        fields.rpm = **rpm;
    }
    if (const double depth = *stepdown * length_factor; depth > 0.0) {
        fields.depth_of_cut = depth;
    }
    // The file gives the stepover as a length, while the preset holds it as a fraction of the
    // diameter. A stepover of 0.1 inch on a 6.35 mm cutter is 2.54 / 6.35 = 0.4. The diameter is
    // above 0 here, because skip_reason turns away cutters without one.
    if (const double fraction = *stepover * length_factor / g.diameter;
        fraction > 0.0 && fraction <= 1.0) {
        fields.stepover = fraction;
    }
    preset->set_fields(std::move(fields));
    return preset;
}

// A cutter built into a tool, with the preset names it has so far.
struct BuiltCutter {
    // Neither pointer owns its target: the geometry lives in read_vectric_file's vector and the
    // tool is held by the list of built tools, and both must outlive add_presets.
    const VectricGeometry* geometry;
    tool::Tool* tool;
    std::set<std::string> used_names;
};

// Every cutting-data row in one pass, each added to its cutter's tool; rows
// of cutters that were skipped are not read.
[[nodiscard]] CamResult<void> add_presets(
    Statement& query, std::unordered_map<std::string, std::vector<BuiltCutter>>& cutters) {
    while (true) {
        auto more = query.step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        auto geometry_id = query.text("geometry_id");
        if (!geometry_id) {
            return std::unexpected(std::move(geometry_id.error()));
        }
        if (!*geometry_id) {
            continue;
        }
        // Both queries read the geometry id as text, so the keys compare equal whatever type the
        // file stores them in.
        const auto cutter = cutters.find(**geometry_id);
        if (cutter == cutters.end()) {
            continue;
        }
        // The file's ids are its primary key; a file that repeats one gives
        // the row to every cutter of that id.
        for (BuiltCutter& c : cutter->second) {
            auto preset = preset_from_cutting_data(query, *c.geometry, *c.tool, c.used_names);
            if (!preset) {
                return std::unexpected(std::move(preset.error()));
            }
            if (*preset) {
                c.tool->add_preset(std::move(*preset));
            }
        }
    }
}

// Everything the file holds, built in memory; the file is closed on return.
[[nodiscard]] CamResult<VectricTools> read_vectric_file(const std::filesystem::path& path) {
    const std::string shown = path.string();
    // The file is read whole through a descriptor that cannot block (a FIFO
    // or a device is refused at once) and SQLite reads the copy: its own
    // open of a FIFO would wait for a writer for ever.
    CamResult<Database> file = std::unexpected(CamError::storage("unable to open database file"));
    // A name would be read only up to a NUL character: refuse it whole.
    if (shown.find('\0') == std::string::npos) {
        // A file that cannot be read, for example one over the size limit, is reported here with
        // its path, before SQLite sees any of it.
        auto bytes = lib_base::read_regular_file(path, kMaxToolDatabaseBytes);
        if (!bytes) {
            return std::unexpected(
                CamError::storage(fmt::format("Cannot open {}: {}", shown, bytes.error().message)));
        }
        file = Database::open_image(*bytes);
    }
    if (!file) {
        return std::unexpected(
            CamError::storage(fmt::format("Cannot open {}: {}", shown, file.error().message())));
    }
    // Preparing the query is also the test of the file's kind: a database without the expected
    // tables or columns fails here and is reported as not being a Vectric tool database.
    auto geometry_query = file->prepare(kGeometryQuery);
    if (!geometry_query) {
        return std::unexpected(CamError::storage(fmt::format(
            "{} is not a Vectric tool database: {}", shown, geometry_query.error().message())));
    }
    // All rows are collected before any tool is built, because BuiltCutter keeps pointers into
    // this vector and a later push_back could move its elements.
    std::vector<VectricGeometry> geometries;
    while (true) {
        auto next = read_vectric_geometry(*geometry_query);
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        if (!*next) {
            break;
        }
        geometries.push_back(std::move(**next));
    }

    auto cutting_query = file->prepare(kCuttingDataQuery);
    if (!cutting_query) {
        return std::unexpected(std::move(cutting_query.error()));
    }
    VectricTools built;
    std::unordered_map<std::string, std::vector<BuiltCutter>> cutters;
    for (const VectricGeometry& g : geometries) {
        std::string name = tool_name(g);
        if (const auto reason = skip_reason(g)) {
            built.skipped.push_back(fmt::format("{}: {}", name, *reason));
            continue;
        }
        // The name is passed as a copy, because the skipped entry or the part number below still
        // needs it.
        auto made = build_tool(g, name);
        if (!made) {
            built.skipped.push_back(fmt::format("{}: {}", name, made.error().message()));
            continue;
        }
        // This reference and the pointer stored in the map stay valid when the shared pointer is
        // moved into the list, since the move does not relocate the tool itself.
        tool::Tool& tool = **made;
        const std::optional<std::string> part_number = part_number_from_name(name);
        tool.set_part_number(part_number);
        // A part number is found only in a name of at least two words, so front() has a word to
        // return. "Acme AB-12 End Mill" gives the manufacturer "Acme" and the part number "AB-12";
        // without a part number, no manufacturer is set either.
        tool.set_manufacturer(part_number ? std::optional<std::string>(words_of(name).front())
                                          : std::nullopt);
        // The id maps to a list because the join in the geometry query returns one row per tree
        // entry, so a geometry with two entries is built as two tools, and each needs its presets.
        cutters[g.id].push_back(BuiltCutter{&g, &tool, {}});
        built.tools.push_back(std::move(*made));
    }
    if (auto presets = add_presets(*cutting_query, cutters); !presets) {
        return std::unexpected(std::move(presets.error()));
    }
    return built;
}

// The pages an import of many tools writes outgrow SQLite's default cache
// of 2 MiB, and tools, presets and their records are keyed by random ids, so
// each insert would read its leaf pages from the file again: the connection
// caches up to this many KiB while it saves, then its own setting again.
constexpr int64_t kImportPageCacheKiB = 131072;

// Raises the page cache for as long as the object lives. It keeps a reference to the connection,
// which must therefore outlive it.
class PageCacheRaised {
  public:
    explicit PageCacheRaised(Database& db) : db_(db) {
        if (auto stmt = db_.prepare("PRAGMA cache_size"); stmt && stmt->step().value_or(false)) {
            if (auto value = stmt->value_at(0); value && std::holds_alternative<int64_t>(*value)) {
                previous_ = std::get<int64_t>(*value);
            }
        }
        // The cache is changed only when the old setting could be read, since otherwise the
        // destructor would have nothing to restore. SQLite takes a negative cache_size as KiB and
        // a positive one as a number of pages, so the old value is written back with its sign as
        // it was read.
        if (previous_) {
            (void)db_.execute(fmt::format("PRAGMA cache_size = -{}", kImportPageCacheKiB));
        }
    }
    PageCacheRaised(const PageCacheRaised&) = delete;
    PageCacheRaised& operator=(const PageCacheRaised&) = delete;
    ~PageCacheRaised() {
        if (previous_) {
            (void)db_.execute(fmt::format("PRAGMA cache_size = {}", *previous_));
        }
    }

  private:
    Database& db_;
    std::optional<int64_t> previous_;
};

// Saves every tool inside one BEGIN ... COMMIT; any failure rolls it all back.
[[nodiscard]] CamResult<void> save_all(Database& library,
                                       const std::vector<std::shared_ptr<tool::Tool>>& tools) {
    // Declared before BEGIN so that its destructor runs after the transaction has been committed
    // or rolled back, on each way out of the function.
    const PageCacheRaised cache(library);
    // SQLite refuses BEGIN inside an open transaction, so the caller must not hold one on this
    // connection. The savepoint that save_library_tool opens for each tool nests within this
    // transaction.
    if (auto begun = library.execute("BEGIN"); !begun) {
        return begun;
    }
    for (const auto& tool : tools) {
        if (auto saved = save_library_tool(library, *tool); !saved) {
            // When the rollback itself fails, its error is returned in place of the one from
            // saving.
            if (auto rolled_back = library.execute("ROLLBACK"); !rolled_back) {
                return rolled_back;
            }
            return saved;
        }
    }
    if (auto committed = library.execute("COMMIT"); !committed) {
        // A COMMIT that failed on a lock leaves the transaction open.
        if (library.in_transaction()) {
            (void)library.execute("ROLLBACK");
        }
        return committed;
    }
    return {};
}

}  // namespace

// Takes one step of the query and returns the row as a geometry, or an empty optional once the
// rows have run out. The caller repeats the call until then.
CamResult<std::optional<VectricGeometry>> read_vectric_geometry(Statement& query) {
    auto more = query.step();
    if (!more) {
        return std::unexpected(std::move(more.error()));
    }
    if (!*more) {
        return std::optional<VectricGeometry>();
    }
    auto id = query.text("id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (!*id) {
        return std::unexpected(CamError::storage("Unexpected NULL value in column: id"));
    }
    auto name = query.text("name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto type = required_integer(query, "tool_type");
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto units = required_integer(query, "units");
    if (!units) {
        return std::unexpected(std::move(units.error()));
    }
    VectricGeometry g;
    g.id = std::move(**id);
    g.name = name->value_or("");
    g.tool_type = *type;
    // Unit code 1 means inches; any other code leaves the lengths as they are. The factor applies
    // to the four lengths below but not to the included angle, which is read separately.
    const double length_factor = *units == 1 ? kMmPerInch : 1.0;
    const std::pair<std::string_view, double*> lengths[] = {
        {"diameter", &g.diameter},
        {"flat_diameter", &g.flat_diameter},
        {"tip_radius", &g.tip_radius},
        {"flute_length", &g.flute_length},
    };
    for (const auto& [column, target] : lengths) {
        auto value = persistence::read_opt_f64_column(query, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        *target = *value * length_factor;
    }
    auto angle = persistence::read_opt_f64_column(query, "included_angle");
    if (!angle) {
        return std::unexpected(std::move(angle.error()));
    }
    g.included_angle = *angle;
    // Needs the diameter already converted: without a usable flute length, a cutter of 6.35 mm
    // gets 4 x 6.35 = 25.4 mm.
    if (!(g.flute_length > 0.0)) {
        g.flute_length = 4.0 * g.diameter;
    }
    auto flutes = persistence::read_opt_i32_column(query, "num_flutes");
    if (!flutes) {
        return std::unexpected(std::move(flutes.error()));
    }
    // A missing flute count, or one below 1, becomes 2.
    g.num_flutes = (*flutes && **flutes >= 1) ? **flutes : 2;
    return std::optional<VectricGeometry>(std::move(g));
}

// Follows rate_column: a plunge rate that is NULL, not above 0 or in an unknown unit gives an
// empty optional, and only a failed column read is an error.
CamResult<std::optional<double>> read_vectric_plunge_rate(const RowReader& row,
                                                          int64_t rate_units) {
    return rate_column(row, "plunge_rate", rate_units);
}

// Looks only at the second word, which must consist of ASCII letters, digits and hyphens, with at
// least one letter and one digit. "AB-12" passes; "Mill" has no digit, "46200" has no letter, and
// "1/4" has a slash, so none of these is a part number.
std::optional<std::string> part_number_from_name(std::string_view name) {
    const std::vector<std::string_view> words = words_of(name);
    if (words.size() < 2) {
        return std::nullopt;
    }
    const std::string_view word = words[1];
    bool letter = false;
    bool digit = false;
    for (const char c : word) {
        const bool is_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool is_digit = c >= '0' && c <= '9';
        if (!is_letter && !is_digit && c != '-') {
            return std::nullopt;
        }
        letter = letter || is_letter;
        digit = digit || is_digit;
    }
    if (!letter || !digit) {
        return std::nullopt;
    }
    return std::string(word);
}

CamResult<VectricTools> read_vectric_tool_database(const std::filesystem::path& path) {
    return read_vectric_file(path);
}

// Takes the built tools by value, because it moves them and the skipped list into the result.
CamResult<VectricImportResult> add_vectric_tools(Database& library, VectricTools built) {
    LibraryLoad load{library, {}};
    auto existing = load_library_tools(load);
    if (!existing) {
        return std::unexpected(std::move(existing.error()));
    }
    // The names are gathered once, before anything is saved. The comparison is exact, so a name
    // that differs only in case counts as new.
    std::set<std::string> known;
    for (const auto& tool : *existing) {
        known.insert(tool->name());
    }
    VectricImportResult result;
    result.skipped = std::move(built.skipped);
    for (auto& tool : built.tools) {
        if (known.contains(tool->name())) {
            result.skipped.push_back(fmt::format("{}: already in the library", tool->name()));
        } else {
            result.tools.push_back(std::move(tool));
        }
    }
    // The result is returned only after the commit, so the tools listed in it are in the library;
    // on failure the caller gets the error alone.
    if (auto saved = save_all(library, result.tools); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return result;
}

CamResult<VectricImportResult> import_vectric_tool_database(Database& library,
                                                            const std::filesystem::path& path) {
    auto built = read_vectric_tool_database(path);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    return add_vectric_tools(library, std::move(*built));
}

}  // namespace rid_uri::library
