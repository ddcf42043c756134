#include "rid_uri/library/vectric_import.hpp"

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "temp_dir.hpp"
#include "vectric_tables.hpp"

namespace rid_uri::library::vectric_import_test {
namespace {

using persistence::Database;
using test_support::kVectricSchema;
using test_support::TempDir;

// A Vectric file the test writes: the schema, then the given statements.
std::filesystem::path write_vtdb(const TempDir& dir, std::string_view name,
                                 const std::string& inserts) {
    const auto path = dir.file(name);
    auto db = Database::open(path).value();
    EXPECT_TRUE(db.execute(kVectricSchema).has_value());
    auto done = db.execute(inserts);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message());
    return path;
}

// One cutter with one cutting-data row for material `m1` that every save
// accepts (feed 1000 mm/min, plunge 300, 18000 rpm).
std::string cutter(std::string_view id, int type, int units, double diameter,
                   std::string_view extra_columns = "", std::string_view extra_values = "",
                   std::string_view name = "") {
    std::string sql = fmt::format(
        "INSERT INTO tool_geometry (id, tool_type, units, diameter{}) VALUES ('{}', {}, {}, {}{});",
        extra_columns, id, type, units, diameter, extra_values);
    if (!name.empty()) {
        sql += fmt::format("INSERT INTO tool_tree_entry VALUES ('t-{0}', '{0}', '{1}');", id, name);
    }
    sql += fmt::format(
        "INSERT INTO tool_cutting_data VALUES ('c-{0}', 1, 0, 1000, 300, 18000, 1.5, 0.8);"
        "INSERT INTO tool_entity VALUES ('e-{0}', '{0}', 'c-{0}', 'm1');",
        id);
    return sql;
}

const std::string kMaterials = "INSERT INTO material VALUES ('m1', 'Oak'), ('m2', 'MDF');";

struct Library {
    TempDir dir{"vectric"};
    std::filesystem::path path = dir.file("library.db");
    Database db = open_library(path).value();
};

int64_t tool_rows(Database& db) {
    auto stmt = db.prepare("SELECT COUNT(*) AS n FROM tool").value();
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer("n").value().value_or(-1);
}

const tool::Tool* find(const VectricImportResult& result, std::string_view name) {
    for (const auto& t : result.tools) {
        if (t->name() == name) {
            return t.get();
        }
    }
    return nullptr;
}

TEST(VectricImport, CuttersBecomeToolsOfTheirKindOrSkippedLines) {
    Library lib;
    std::string sql = kMaterials;
    // An inch end mill without flute length or flute count.
    sql += cutter("g1", 1, 1, 0.25, "", "", "Inch Flat");
    sql += cutter("g2", 2, 0, 6.0, ", tip_radius", ", 3.002", "Radius Ball");
    sql += cutter("g3", 2, 0, 6.0, ", tip_radius", ", 3.01", "Radius Corner");
    sql += cutter("g4", 3, 0, 12.0, ", included_angle, num_flutes", ", 90, 1", "Vee Ninety");
    sql += cutter("g5", 4, 0, 12.0, ", included_angle, flat_diameter", ", 90, 12", "Vee Flat");
    sql += cutter("g6", 1, 0, 3.175, ", name_format", ", '{Diameter} End Mill'");
    sql += cutter("g7", 1, 0, 6.0, "", "", "Maker 1234-B Downcut Spiral");
    sql += cutter("g8", 12, 0, 0.2, "", "", "Diode Laser");
    sql += cutter("g9", 1, 0, 0.0, "", "", "Zero Flat");
    sql += cutter("g10", 3, 0, 6.0, "", "", "Vee No Angle");
    sql += cutter("g11", 5, 0, 3.0, ", included_angle", ", 10", "Taper No Tip");
    sql += cutter("g12", 5, 0, 3.0, ", included_angle, tip_radius, flute_length", ", 10, 0.25, 20",
                  "Taper Ball");
    sql += cutter("g13", 7, 0, 3.0, "", "", "Form Tool");
    sql += cutter("g14", -1, 0, 3.0, "", "", "Odd Code");
    const auto file = write_vtdb(lib.dir, "set.vtdb", sql);

    auto result = import_vectric_tool_database(lib.db, file);
    ASSERT_TRUE(result.has_value()) << result.error().message();

    const tool::Tool* inch = find(*result, "Inch Flat");
    ASSERT_NE(inch, nullptr);
    ASSERT_NE(inch->as<tool::FlatEndmill>(), nullptr);
    EXPECT_DOUBLE_EQ(inch->diameter_at(1.0), 6.35);
    EXPECT_DOUBLE_EQ(inch->cutting_height(), 25.4);
    EXPECT_DOUBLE_EQ(inch->overall_height(), 25.4);
    EXPECT_DOUBLE_EQ(inch->shank_width(), 6.35);
    EXPECT_EQ(inch->flutes(), 2);
    EXPECT_EQ(inch->tool_number(), 0);
    EXPECT_FALSE(inch->manual_tool_change());
    EXPECT_TRUE(inch->origin_ids().empty());

    const tool::Tool* ball = find(*result, "Radius Ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_NE(ball->as<tool::BallEndmill>(), nullptr);
    EXPECT_DOUBLE_EQ(ball->ball_radius(), 3.0);

    const tool::Tool* vee = find(*result, "Vee Ninety");
    ASSERT_NE(vee, nullptr);
    ASSERT_NE(vee->as<tool::VBit>(), nullptr);
    EXPECT_NEAR(vee->cutting_height(), 6.0, 1e-12);
    EXPECT_NEAR(vee->as<tool::VBit>()->dims().diameter, 12.0, 1e-12);
    EXPECT_EQ(vee->flutes(), 1);

    const tool::Tool* taper = find(*result, "Taper Ball");
    ASSERT_NE(taper, nullptr);
    const auto* tapered = taper->as<tool::TaperedBallEndmill>();
    ASSERT_NE(tapered, nullptr);
    EXPECT_DOUBLE_EQ(tapered->tip_diameter(), 0.5);
    EXPECT_DOUBLE_EQ(tapered->ball_radius(), 0.25);
    EXPECT_NEAR(tapered->cutting_height(),
                0.25 + 2.5 / (2.0 * std::tan(5.0 * std::numbers::pi / 180.0)), 1e-9);
    EXPECT_NEAR(tapered->dims().diameter, 3.0, 1e-9);

    const tool::Tool* templated = find(*result, "End Mill 3.175 mm");
    ASSERT_NE(templated, nullptr);
    EXPECT_EQ(templated->part_number(), std::nullopt);
    EXPECT_EQ(templated->manufacturer(), std::nullopt);

    const tool::Tool* maker = find(*result, "Maker 1234-B Downcut Spiral");
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->manufacturer(), "Maker");
    EXPECT_EQ(maker->part_number(), "1234-B");

    // Skipped lines in query order (by name).
    EXPECT_EQ(result->skipped,
              (std::vector<std::string>{
                  "Diode Laser: a laser, which has no cutter",
                  "Form Tool: a tool type that is not read",
                  "Odd Code: a tool type that is not read",
                  "Radius Corner: a corner-radius end mill, which Velloran has no kind for",
                  "Taper No Tip: a tapered ball nose without an angle or a tip",
                  "Vee Flat: Height must be positive, got: 0.0",
                  "Vee No Angle: a V-bit without an angle",
                  "Zero Flat: no diameter",
              }));
    EXPECT_EQ(result->tools.size(), 6u);
}

TEST(VectricImport, OnePresetPerMaterialWithConvertedValues) {
    Library lib;
    std::string sql = kMaterials;
    sql += R"(
INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g', 1, 0, 2.0);
INSERT INTO tool_tree_entry VALUES ('t', 'g', 'Two Flat');
-- Oak twice (the first row wins), a NULL material, MDF in ft/min and inches.
INSERT INTO tool_cutting_data VALUES
  ('c1', 0, 0, 10, 5, 18000, 1.0, 0.5),
  ('c2', 1, 0, 999, 99, 12000, 2.0, 1.0),
  ('c3', 1, 0, 500, 100, 10000, NULL, 3.0),
  ('c4', 5, 1, 10, 2, 16000, 0.05, 0.04),
  ('c5', 1, 0, 0, 100, 10000, 1.0, 1.0);
INSERT INTO tool_entity VALUES ('e1', 'g', 'c1', 'm1'), ('e2', 'g', 'c2', 'm1'),
  ('e3', 'g', 'c3', NULL), ('e4', 'g', 'c4', 'm2'), ('e5', 'g', 'c5', 'gone');
)";
    const auto file = write_vtdb(lib.dir, "presets.vtdb", sql);
    auto result = import_vectric_tool_database(lib.db, file);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->tools.size(), 1u);
    const auto presets = result->tools[0]->presets();
    ASSERT_EQ(presets.size(), 3u);
    // Presets are kept in name order.
    EXPECT_EQ(presets[0]->name(), "Default");
    EXPECT_EQ(presets[1]->name(), "MDF");
    EXPECT_EQ(presets[2]->name(), "Oak");

    const tool::PresetFields fallback = presets[0]->fields();
    EXPECT_TRUE(fallback.materials.empty());
    EXPECT_EQ(fallback.depth_of_cut, std::nullopt);  // NULL stepdown
    EXPECT_EQ(fallback.stepover, std::nullopt);      // 3 mm on a 2 mm tool
    EXPECT_EQ(fallback.rpm, 10000);

    const tool::PresetFields mdf = presets[1]->fields();
    EXPECT_EQ(mdf.materials, std::vector<std::string>{"MDF"});
    EXPECT_EQ(mdf.h_feed_rate, 10 * 304.79999999999995);
    EXPECT_EQ(mdf.v_feed_rate, 2 * 304.79999999999995);
    EXPECT_DOUBLE_EQ(*mdf.depth_of_cut, 0.05 * 25.4);
    EXPECT_DOUBLE_EQ(*mdf.stepover, 0.04 * 25.4 / 2.0);

    const tool::PresetFields oak = presets[2]->fields();
    EXPECT_EQ(oak.materials, std::vector<std::string>{"Oak"});
    EXPECT_EQ(oak.h_feed_rate, 600.0);
    EXPECT_EQ(oak.v_feed_rate, 300.0);
    EXPECT_EQ(oak.rpm, 18000);
    EXPECT_EQ(oak.depth_of_cut, 1.0);
    EXPECT_EQ(oak.stepover, 0.25);
    EXPECT_EQ(oak.chipload, std::nullopt);
    EXPECT_EQ(oak.entry_strategy, std::nullopt);
    EXPECT_EQ(presets[2]->tool_id(), result->tools[0]->id());

    // The saved library, reopened, lists the tool with its presets.
    lib.db = Database::open_in_memory().value();
    auto reopened = open_library(lib.path).value();
    LibraryLoad load{reopened, {}};
    const auto tools = load_library_tools(load).value();
    const tool::Tool* saved = nullptr;
    for (const auto& t : tools) {
        if (t->name() == "Two Flat") {
            saved = t.get();
        }
    }
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->id(), result->tools[0]->id());
    ASSERT_EQ(saved->presets().size(), 3u);
    EXPECT_EQ(saved->presets()[2]->fields().h_feed_rate, 600.0);
    EXPECT_EQ(library_item_origin(reopened, "tool", saved->id()).value(), "user");
}

TEST(VectricImport, RateAndPartNumberReaders) {
    struct Case {
        const char* name;
        std::optional<std::string> part;
    };
    const Case cases[] = {
        {"Maker 1234-B Downcut Spiral", "1234-B"},
        {"End Mill 6.350 mm", std::nullopt},
        {"Maker\u00a0AB12 x", "AB12"},   // no-break space is white space
        {"Maker 1234 x", std::nullopt},  // no letter
        {"Maker AB_12 x", std::nullopt},
        {"Maker12", std::nullopt},
        {"  Maker   X-9  ", "X-9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(part_number_from_name(c.name), c.part) << c.name;
    }

    auto db = Database::open_in_memory().value();
    struct Rate {
        const char* plunge;
        int64_t units;
        std::optional<double> expected;
    };
    const Rate rates[] = {
        {"2", 0, 120.0},         {"2", 1, 2.0},          {"2", 2, 2000.0},
        {"2", 3, 3048.0},        {"2", 4, 50.8},         {"2", 5, 2 * 304.79999999999995},
        {"2", 6, std::nullopt},  {"0", 1, std::nullopt}, {"NULL", 1, std::nullopt},
        {"-1", 1, std::nullopt},
    };
    for (const Rate& r : rates) {
        auto stmt = db.prepare(fmt::format("SELECT {} AS plunge_rate", r.plunge)).value();
        ASSERT_TRUE(stmt.step().value());
        EXPECT_EQ(read_vectric_plunge_rate(stmt, r.units).value(), r.expected)
            << r.plunge << " " << r.units;
    }
    auto text = db.prepare("SELECT 'fast' AS plunge_rate").value();
    ASSERT_TRUE(text.step().value());
    EXPECT_FALSE(read_vectric_plunge_rate(text, 1).has_value());
}

TEST(VectricImport, FailuresKeepNothingOfTheFile) {
    Library lib;
    const int64_t before = tool_rows(lib.db);

    // A good cutter first, then one whose cutting data has no spindle speed.
    std::string sql = kMaterials + cutter("a", 1, 0, 3.0, "", "", "Alpha Flat") +
                      "INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES "
                      "('b', 1, 0, 4.0);"
                      "INSERT INTO tool_tree_entry VALUES ('tb', 'b', 'Beta Flat');"
                      "INSERT INTO tool_cutting_data VALUES ('cb', 1, 0, 800, 200, NULL, 1, 1);"
                      "INSERT INTO tool_entity VALUES ('eb', 'b', 'cb', 'm1');";
    const auto no_speed = write_vtdb(lib.dir, "no_speed.vtdb", sql);
    auto failed = import_vectric_tool_database(lib.db, no_speed);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(
        failed.error().message().find("Cannot save preset 'Oak': Spindle speed (RPM) is required"),
        std::string::npos)
        << failed.error().message();
    EXPECT_EQ(tool_rows(lib.db), before);
    EXPECT_FALSE(lib.db.in_transaction());

    // Not a tool database at all.
    const auto text_file = lib.dir.file("notes.vtdb");
    std::ofstream(text_file) << "these are not the tools you are looking for, not at all.\n";
    auto db_without_tables = lib.dir.file("empty.vtdb");
    {
        auto empty = Database::open(db_without_tables).value();
        ASSERT_TRUE(empty.execute("CREATE TABLE x (a)"));
    }
    const auto missing = lib.dir.file("missing.vtdb");

    struct Case {
        std::filesystem::path path;
        std::string prefix;
    };
    const Case cases[] = {
        {text_file, text_file.string() + " is not a Vectric tool database: file is not a database"},
        {db_without_tables, db_without_tables.string() +
                                " is not a Vectric tool database: no such table: tool_geometry"},
        {missing, "Cannot open " + missing.string() + ": "},
        {std::filesystem::path(std::string("bad\0name.vtdb", 13)), "Cannot open bad"},
    };
    for (const Case& c : cases) {
        auto result = import_vectric_tool_database(lib.db, c.path);
        ASSERT_FALSE(result.has_value()) << c.prefix;
        EXPECT_EQ(result.error().kind(), CamError::Kind::Storage);
        EXPECT_EQ(result.error().message().rfind(c.prefix, 0), 0u) << result.error().message();
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A geometry row of the wrong type fails before anything is written.
    const auto bad_type = write_vtdb(
        lib.dir, "bad_type.vtdb",
        "INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g', 1, 0, 'wide');");
    auto wrong = import_vectric_tool_database(lib.db, bad_type);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_NE(wrong.error().message().find("diameter"), std::string::npos);
    const auto null_type = write_vtdb(
        lib.dir, "null_type.vtdb",
        "INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g', NULL, 0, 3);");
    EXPECT_FALSE(import_vectric_tool_database(lib.db, null_type).has_value());
    EXPECT_EQ(tool_rows(lib.db), before);
}

TEST(VectricImport, KnownNamesAreSkippedAndTheRestSaved) {
    Library lib;
    const auto file = write_vtdb(lib.dir, "twice.vtdb",
                                 kMaterials + cutter("a", 1, 0, 3.0, "", "", "Alpha Flat") +
                                     cutter("b", 0, 0, 4.0, "", "", "Beta Ball"));
    auto first = import_vectric_tool_database(lib.db, file);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->tools.size(), 2u);
    EXPECT_TRUE(first->skipped.empty());
    const int64_t after_first = tool_rows(lib.db);

    auto second = import_vectric_tool_database(lib.db, file);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_TRUE(second->tools.empty());
    EXPECT_EQ(second->skipped, (std::vector<std::string>{"Alpha Flat: already in the library",
                                                         "Beta Ball: already in the library"}));
    EXPECT_EQ(tool_rows(lib.db), after_first);
}

}  // namespace
}  // namespace rid_uri::library::vectric_import_test
