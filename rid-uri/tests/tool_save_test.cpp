/*
 * Checks what saving a tool leaves in the library database. Tools go in through save_library_tool
 * and are read back with plain SQL, so the stored columns themselves are pinned and not a loader's
 * view of them. The tests cover the upsert text, the columns filled for several tool kinds, what a
 * second save under the same id replaces or keeps, and that a refused preset undoes the whole
 * save.
 */
#include "rid_uri/library/tool_save.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/tool_statements.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "temp_dir.hpp"

namespace rid_uri::library::tool_save_test {
namespace {

namespace fs = std::filesystem;

using rid_uri::test_support::TempDir;

// The columns argument is an SQL expression pasted into the query, usually several columns joined
// with `||` into one comparable string. In SQL a NULL operand makes the whole concatenation NULL,
// so callers wrap columns that may be NULL in coalesce. A missing row and a NULL result give
// different texts.
std::string row_of(Database& db, const Uuid& id, const std::string& columns) {
    auto stmt = db.prepare(fmt::format("SELECT CAST({} AS TEXT) AS v FROM tool WHERE id = '{}'",
                                       columns, id.to_string()))
                    .value();
    if (!stmt.step().value()) {
        return "<no row>";
    }
    return stmt.text("v").value().value_or("NULL");
}

// The query has to name its result n. A NULL gives -1, which no count can equal. EXPECT is used
// because gtest's ASSERT macros need a function returning void.
int64_t count_of(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer("n").value().value_or(-1);
}

// The id is the conflict key and so is missing from the SET list. Columns that the statement does
// not name keep their old values on conflict, which the re-save in the next test depends on.
// LaserTool has no discriminator in this lookup, although its saved row carries the type "laser".
TEST(ToolStatements, UpsertAndDiscriminators) {
    EXPECT_EQ(persistence::tool_upsert_statement("id, type, name", "?1, ?2, ?3"),
              "INSERT INTO tool (id, type, name) VALUES (?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET "
              "type = excluded.type, name = excluded.name");
    EXPECT_EQ(persistence::tool_type_discriminator("TwistDrill").value(), "drill");
    EXPECT_EQ(persistence::tool_type_discriminator("TaperedBallEndmill").value(),
              "tapered_ball_endmill");
    EXPECT_EQ(persistence::tool_type_discriminator("LaserTool").error(),
              CamError::storage("No discriminator registered for tool: LaserTool"));
}

TEST(LibraryToolSave, EachKindWritesItsShape) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    const Uuid laser_id = Uuid::new_v4();
    const Uuid drag_id = Uuid::new_v4();
    const Uuid spring_id = Uuid::new_v4();
    const Uuid vbit_id = Uuid::new_v4();
    const Uuid machine = Uuid::parse("d0000002-0000-0000-0000-000000000001").value();
    {
        auto db = open_library(path).value();
        tool::LaserSpec spec{"Diode 10W", 0.08, 0.06, 1000, 50.0, 60.0};
        auto laser = tool::LaserTool::create(laser_id, "Laser", spec);
        laser->add_machine_id(machine);
        // Added twice on purpose: the count below must still find a single link row.
        laser->add_machine_id(machine);
        ASSERT_TRUE(save_library_tool(db, *laser));

        tool::DragSpec rigid;
        rigid.angle = 90.0;
        rigid.tip_diameter = 0.2;
        rigid.cutting_height = 2.0;
        rigid.shank_width = 3.0;
        auto drag = tool::DragEngraver::create(drag_id, "Drag", rigid).value();
        ASSERT_TRUE(save_library_tool(db, *drag));
        tool::DragSpec sprung = rigid;
        sprung.spring_loaded = true;
        sprung.nominal_scribe_width = 0.3;
        ASSERT_TRUE(save_library_tool(
            db, *tool::DragEngraver::create(spring_id, "Spring", sprung).value()));

        // The 99 is a diameter that must not survive. The row is expected to hold the derived 2 *
        // 10 * tan(30°) = 11.547.
        auto vbit =
            tool::VBit::create(vbit_id, "V", tool::EndmillDims{99.0, 10.0, 40.0, 6.0, 2}, 60.0, 0.0)
                .value();
        ASSERT_TRUE(save_library_tool(db, *vbit));
    }
    // Opened anew after the writing handle has gone out of scope, so the checks read what reached
    // the file.
    auto db = open_library(path).value();
    // A laser has no cutter, so diameter and height are stored as 0 and the six cutter columns
    // stay NULL, which gives the run of six NULLs in the expected text.
    EXPECT_EQ(row_of(db, laser_id,
                     "type || '|' || diameter || '|' || height || '|' || overall_height || '|' || "
                     "coalesce(shank_width, 'NULL') || coalesce(flutes, 'NULL') || "
                     "coalesce(v_angle, 'NULL') || coalesce(tip_diameter, 'NULL') || "
                     "coalesce(ball_radius, 'NULL') || coalesce(taper_angle, 'NULL') || '|' || "
                     "spot_size_x || 'x' || spot_size_y || '|' || max_power || '|' || "
                     "cutting_height || '|' || model_name"),
              "laser|0.0|0.0|60.0|NULLNULLNULLNULLNULLNULL|0.08x0.06|1000|50.0|Diode 10W");
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM tool_machine WHERE tool_id = '" +
                               laser_id.to_string() + "'"),
              1);
    // The rigid engraver's diameter is derived from its cone: 0.2 + 2 * 2 * tan(45°) = 4.2,
    // rounded by printf to hide floating-point noise. The spring-loaded one below stores its
    // nominal scribe width of 0.3 as the diameter instead.
    EXPECT_EQ(row_of(db, drag_id,
                     "type || '|' || printf('%.6f', diameter) || '|' || flutes || '|' || "
                     "spring_loaded || '|' || coalesce(nominal_scribe_width, 'NULL')"),
              "drag_engraver|4.200000|0|0|NULL");
    EXPECT_EQ(row_of(db, spring_id, "diameter || '|' || nominal_scribe_width"), "0.3|0.3");
    EXPECT_EQ(row_of(db, vbit_id, "type || '|' || printf('%.3f', diameter) || '|' || v_angle"),
              "vbit|11.547|60.0");
    EXPECT_EQ(library_item_origin(db, "tool", vbit_id).value(), "user");

    // Saved again as a flat end mill, the row keeps the laser's own columns.
    auto flat =
        tool::FlatEndmill::create(laser_id, "Now flat", tool::EndmillDims{6.0, 20.0, 50.0, 6.0, 2})
            .value();
    ASSERT_TRUE(save_library_tool(db, *flat));
    // The second identical save goes through the conflict path with nothing to change and has to
    // succeed too.
    ASSERT_TRUE(save_library_tool(db, *flat));
    EXPECT_EQ(row_of(db, laser_id,
                     "type || '|' || diameter || '|' || spot_size_x || '|' || max_power || '|' || "
                     "cutting_height || '|' || model_name"),
              "flat_endmill|6.0|0.08|1000|50.0|Diode 10W");
    // Machine links are replaced, unlike the laser's columns: the flat end mill lists no machine,
    // so the earlier link is gone.
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM tool_machine WHERE tool_id = '" +
                               laser_id.to_string() + "'"),
              0);
}

TEST(LibraryToolSave, PresetsAreSavedAndAFailingPresetLeavesNothing) {
    auto db = open_default_library().value();
    // SQLite by default enforces foreign keys only on connections that ask for it.
    ASSERT_TRUE(persistence::set_foreign_keys(db, true));
    const Uuid id = Uuid::new_v4();
    auto flat =
        tool::FlatEndmill::create(id, "Flat", tool::EndmillDims{6.0, 20.0, 50.0, 6.0, 2}).value();
    auto good = tool::ToolPreset::create(Uuid::new_v4(), "Good", id, nullptr, "Plywood");
    tool::PresetFields f;
    f.rpm = 18000;
    f.v_feed_rate = 300.0;
    f.h_feed_rate = 1200.0;
    good->set_fields(f);
    flat->add_preset(good);
    ASSERT_TRUE(save_library_tool(db, *flat));
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM tool_preset WHERE tool_id = '" +
                               id.to_string() + "'"),
              1);

    const Uuid other = Uuid::new_v4();
    auto broken =
        tool::FlatEndmill::create(other, "Broken", tool::EndmillDims{3.0, 10.0, 40.0, 3.0, 2})
            .value();
    // This preset gets no set_fields call, in contrast to the good one above, and that makes the
    // save fail.
    broken->add_preset(
        tool::ToolPreset::create(Uuid::new_v4(), "Empty", other, nullptr, std::nullopt));
    const auto failed = save_library_tool(db, *broken);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), CamError::Kind::InvalidArgument);
    // Neither the tool row nor its origin record may remain. The transaction must also be closed,
    // or later statements on this handle would run inside it.
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM tool WHERE id = '" + other.to_string() + "'"),
              0);
    EXPECT_EQ(library_item_origin(db, "tool", other).value(), std::nullopt);
    EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace rid_uri::library::tool_save_test
