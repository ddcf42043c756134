// Fuzz harness of the library's row readers: the bytes give one tool row and
// one preset row of it (type, texts that may be ill-formed UTF-8, numbers of
// any storage class), stored in a migrated library, then read as the tool
// list, as the tool's row, and as a preset a client adopts into a project.
// Oracles: a text that is not well-formed UTF-8 is refused with "invalid
// utf-8 sequence in column " and that column's name, never read; refusals
// are Storage or InvalidArgument errors with a message; a read tool keeps
// its name and id; a read preset carries the tool the library holds for it,
// and adopting it into an empty project adds exactly that tool.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/project.hpp"

namespace {

using rid_uri::CamError;
using rid_uri::persistence::Database;
using rid_uri::persistence::SqlValue;

constexpr std::string_view kToolId = "00000000-0000-4000-8000-00000000000a";
constexpr std::string_view kPresetId = "00000000-0000-4000-8000-00000000000b";

constexpr const char* kPresetColumns[] = {"h_feed_rate", "v_feed_rate", "depth_of_cut", "stepover",
                                          "rpm"};

constexpr std::string_view kTypes[] = {
    "flat_endmill", "ball_endmill",         "burr_endmill",  "drill",       "vbit",
    "laser",        "tapered_ball_endmill", "drag_engraver", "Flat_Endmill"};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

Database& library() {
    static Database* db = [] {
        auto opened = Database::open_in_memory();
        check(opened.has_value());
        auto* made = new Database(std::move(*opened));
        check(rid_uri::persistence::run_migrations(*made, rid_uri::library::library_migrations())
                  .has_value());
        return made;
    }();
    return *db;
}

// A text of up to 15 bytes, any bytes.
std::string text(velloran_fuzz::FuzzInput& in) {
    std::string out;
    const int length = in.byte() % 16;
    for (int i = 0; i < length && !in.empty(); ++i) {
        out.push_back(static_cast<char>(in.byte()));
    }
    return out;
}

// A value of the storage class the next byte picks: NULL, a small integer,
// any double (SQLite stores NaN as NULL), or a text.
SqlValue value(velloran_fuzz::FuzzInput& in) {
    switch (in.byte() % 5) {
        case 0:
            return SqlValue();
        case 1:
            return SqlValue(static_cast<int64_t>(in.int16()));
        case 2:
            return SqlValue(in.raw_double());
        case 3:
            return SqlValue(static_cast<double>(in.int16()) / 8.0);
        default:
            return SqlValue(text(in));
    }
}

void run(std::string_view sql, const std::vector<SqlValue>& values) {
    auto ran = rid_uri::persistence::execute_with_values(library(), sql, values);
    check(ran.has_value());
}

// A refusal: a Storage or InvalidArgument error with a message; one that
// names ill-formed text names a column that holds it.
void check_refusal(const CamError& error, const std::set<std::string>& ill_formed) {
    check(error.kind() == CamError::Kind::Storage ||
          error.kind() == CamError::Kind::InvalidArgument);
    check(!error.message().empty());
    constexpr std::string_view kUtf8 = "invalid utf-8 sequence in column ";
    if (error.message().starts_with(kUtf8)) {
        check(ill_formed.contains(error.message().substr(kUtf8.size())));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velloran_fuzz::FuzzInput in(data, size);
    Database& db = library();
    check(db.execute("DELETE FROM tool_preset; DELETE FROM tool").has_value());

    const std::string type(kTypes[in.byte() % std::size(kTypes)]);
    const std::string name = text(in);
    const std::string tool_columns[] = {"diameter",     "height",      "overall_height",
                                        "shank_width",  "flutes",      "v_angle",
                                        "tip_diameter", "ball_radius", "taper_angle"};
    std::vector<SqlValue> tool_values = {SqlValue(std::string(kToolId)), SqlValue(type),
                                         SqlValue(name)};
    for (std::size_t i = 0; i < std::size(tool_columns); ++i) {
        tool_values.push_back(value(in));
    }
    run("INSERT INTO tool (id, type, name, diameter, height, overall_height, shank_width, flutes, "
        "v_angle, tip_diameter, ball_radius, taper_angle) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
        "?9, ?10, ?11, ?12)",
        tool_values);
    const std::string preset_name = text(in);
    const std::string material = text(in);
    std::vector<SqlValue> preset_values = {SqlValue(std::string(kPresetId)),
                                           SqlValue(std::string(kToolId)), SqlValue(preset_name),
                                           SqlValue(material)};
    for (int i = 0; i < 5; ++i) {
        preset_values.push_back(value(in));
    }
    run("INSERT INTO tool_preset (id, tool_id, name, material, h_feed_rate, v_feed_rate, "
        "depth_of_cut, stepover, rpm) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        preset_values);

    // The columns that hold text that is not UTF-8.
    std::set<std::string> ill_formed;
    const auto note = [&](const std::string& column, const SqlValue& stored) {
        if (const auto* s = std::get_if<std::string>(&stored);
            s != nullptr && !lib_base::unicode::is_valid_utf8(*s)) {
            ill_formed.insert(column);
        }
    };
    note("name", tool_values[2]);
    for (std::size_t i = 0; i < std::size(tool_columns); ++i) {
        note(tool_columns[i], tool_values[3 + i]);
    }

    note("name", SqlValue(preset_name));
    note("material", SqlValue(material));
    for (std::size_t i = 0; i < std::size(kPresetColumns); ++i) {
        note(kPresetColumns[i], preset_values[4 + i]);
    }

    auto stmt = db.prepare("SELECT * FROM tool");
    check(stmt.has_value() && stmt->step().value_or(false));
    const auto tool = rid_uri::library::tool_from_row(*stmt);
    if (!lib_base::unicode::is_valid_utf8(name)) {
        check(!tool && tool.error().message() == "invalid utf-8 sequence in column name");
    }
    if (tool) {
        check((*tool)->name() == name && (*tool)->id().to_string() == kToolId);
    } else {
        check_refusal(tool.error(), ill_formed);
    }

    // The tool list reads the tool and its presets: it fails whenever the
    // tool alone does.
    rid_uri::library::LibraryLoad load{db, {}};
    const auto tools = rid_uri::library::load_library_tools(load);
    if (!tool) {
        check(!tools);
    }
    if (!tools) {
        check_refusal(tools.error(), ill_formed);
    } else {
        check(tools->size() == 1 && (*tools)[0]->name() == name);
    }

    const auto preset =
        rid_uri::library::library_preset_by_id(db, lib_base::Uuid::parse(kPresetId).value());
    if (!preset) {
        check_refusal(preset.error(), ill_formed);
        return 0;
    }
    check(*preset != nullptr && (*preset)->name() == preset_name);
    // The preset carries the library's tool whenever the tool reads.
    check(((*preset)->tool() != nullptr) == tool.has_value());
    auto project = rid_uri::project::Project::create("P", "", rid_uri::project::Vec3{100, 100, 10},
                                                     rid_uri::project::Machine::create("M"));
    project->set_auto_generate_toolpaths(false);
    const auto adopted =
        rid_uri::project::Project::adopt_tool_preset(project->downgrade(), *preset);
    check(adopted.has_value() && *adopted == *preset);
    check(project->tools().size() == (tool ? 1u : 0u));
    return 0;
}
