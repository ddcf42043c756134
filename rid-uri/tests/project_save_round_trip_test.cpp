// The save driver against the open side: a saved file opens as the project
// and is not changed by the open, a save in place of the opened project
// leaves every row as it was, and the autosave's journal replayed onto the
// saved rows gives the rows of an explicit save.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_save_support.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/project_save.hpp"

namespace rid_uri::project::project_save_round_trip_test {
namespace {

using persistence::Database;
using persistence::SqlValue;
using test_support::file_content;
using test_support::SmallProject;
using test_support::uuid;

// The small project with a picture operation, a waste area and a keep-out.
struct RoundTripProject : SmallProject {
    std::shared_ptr<operation::LaserRasterOperation> raster =
        operation::LaserRasterOperation::create(uuid(43), "Picture");

    RoundTripProject() {
        operation::EngravingImage image;
        image.width = 3;
        image.height = 2;
        image.pixels = {0.0f, 0.5f, 1.0f, 1.0f, 0.25f, 0.0f};
        raster->set_image(image);
        EXPECT_TRUE(project->add_operation(raster));
        project->set_waste_areas({WasteArea::create({uuid(31)}, -3, WasteSide::Inside).value()});
        project->set_keep_outs({validate_keep_out(uuid(60), "Clamp", KeepOutRectangle{0, 0, 20, 10},
                                                  0, 30, 2, Frame::Work)
                                    .value()});
    }
};

std::vector<std::string> without_journal(std::vector<std::string> rows) {
    std::erase_if(rows, [](const std::string& row) { return row.starts_with("recovery_"); });
    return rows;
}

// Runs the file's journal onto its rows in seq order, each statement with
// its values in idx order, then empties the journal. The file is a copy, so
// it is opened plainly: opened as a project file, a copy drops the journal
// of the file it was copied from.
void replay_journal(const std::filesystem::path& path) {
    auto db = Database::open(path).value();
    std::vector<std::pair<int64_t, std::string>> statements;
    {
        auto stmt = db.prepare("SELECT seq, sql FROM recovery_statement ORDER BY seq").value();
        while (stmt.step().value()) {
            statements.emplace_back(std::get<int64_t>(stmt.value_at(0).value()),
                                    std::get<std::string>(stmt.value_at(1).value()));
        }
    }
    ASSERT_FALSE(statements.empty());
    for (const auto& [seq, sql] : statements) {
        std::vector<SqlValue> values;
        auto stmt =
            db.prepare("SELECT value FROM recovery_param WHERE seq = ?1 ORDER BY idx").value();
        ASSERT_TRUE(stmt.bind_integer(1, seq));
        while (stmt.step().value()) {
            values.push_back(stmt.value_at(0).value());
        }
        ASSERT_TRUE(persistence::execute_with_values(db, sql, values)) << sql;
    }
    ASSERT_TRUE(db.execute("DELETE FROM recovery_statement; DELETE FROM recovery_param"));
}

TEST(SaveRoundTrip, OpenedAsSavedAndSavedInPlaceUnchanged) {
    rid_uri::test_support::TempDir dir{"save-round-trip"};
    const std::filesystem::path path = dir.file("job.vlrn");
    RoundTripProject fixture;
    ASSERT_TRUE(save_project_file(fixture.project, path));
    const std::vector<std::string> saved = file_content(path);
    // The fixture's rows, numbered from the machine on.
    {
        auto db = Database::open(path).value();
        const auto rows = [&db](const std::string& sql) {
            std::vector<std::string> out;
            auto stmt = db.prepare(sql).value();
            while (stmt.step().value()) {
                std::string line;
                for (int c = 0; c < stmt.column_count(); ++c) {
                    line += (c > 0 ? "," : "") +
                            test_support::SavedFile::value_text(stmt.value_at(c).value());
                }
                out.push_back(line);
            }
            return out;
        };
        EXPECT_EQ(rows("SELECT int_id FROM uuid_map WHERE uuid = '" + uuid(99).to_string() + "'"),
                  std::vector<std::string>{"12"});
        EXPECT_EQ(rows("SELECT group_id, path_id, sort_order FROM path_group_member ORDER BY "
                       "group_id, sort_order"),
                  (std::vector<std::string>{"8,6,0", "8,7,1", "9,7,0"}));
        EXPECT_EQ(rows("SELECT id, parent_id, sort_order, type FROM operation ORDER BY id"),
                  (std::vector<std::string>{"10,NULL,0,group", "11,10,0,contour", "13,10,1,drill",
                                            "14,NULL,1,laser_raster"}));
        EXPECT_EQ(rows("SELECT operation_id, path_id, sort_order FROM operation_island"),
                  (std::vector<std::string>{"11,7,0", "11,12,1"}));
        EXPECT_EQ(rows("SELECT area_order, path_id FROM waste_area_path"),
                  std::vector<std::string>{"0,6"});
        EXPECT_EQ(rows("SELECT name, shape FROM keep_out"),
                  std::vector<std::string>{"Clamp,RECTANGLE"});
        EXPECT_EQ(rows("SELECT operation_id FROM operation_image"), std::vector<std::string>{"14"});
        EXPECT_EQ(rows("SELECT tool_id, origin_id FROM tool_origin_id"),
                  std::vector<std::string>{"2,3"});
    }

    auto opened = loader::open_project_file(path);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(file_content(path), saved);
    const auto reopened = *opened;
    ASSERT_TRUE(reopened->file_binding());
    EXPECT_TRUE(reopened->file_binding()->matches_file(path));
    EXPECT_EQ(reopened->tools().size(), 1u);
    EXPECT_EQ(reopened->parts().size(), 1u);

    // Bound from the file: a save in place rewrites every group once, and
    // every row comes out as it was.
    ASSERT_TRUE(save_project_file(reopened, path));
    EXPECT_EQ(file_content(path), saved);
    ASSERT_TRUE(save_project_file(reopened, path));
    EXPECT_EQ(file_content(path), saved);
}

TEST(SaveRoundTrip, TheJournalReplayedIsTheExplicitSave) {
    rid_uri::test_support::TempDir dir{"save-round-trip"};
    const std::filesystem::path path = dir.file("job.vlrn");
    RoundTripProject fixture;
    ASSERT_TRUE(save_project_file(fixture.project, path));

    // Edits of several kinds: a renamed operation, other islands, a new
    // tool, a picture gone, a removed keep-out and another waste area.
    fixture.drill->core().set_name("Holes 2");
    fixture.contour->core().set_island_ids({uuid(31)});
    fixture.project->add_tool(test_support::flat_tool(uuid(15), "Extra", 3, 2));
    fixture.raster->set_image(std::nullopt);
    fixture.project->set_keep_outs({});
    fixture.project->set_waste_areas(
        {WasteArea::create({uuid(32)}, -2, WasteSide::Outside).value()});
    ASSERT_TRUE(autosave_project_file(fixture.project, path));

    const std::filesystem::path replayed = dir.file("replayed.vlrn");
    std::filesystem::copy_file(path, replayed);
    replay_journal(replayed);

    // The restore of the open side reads the same project from it.
    auto restored = loader::replay_recovery_journal(path);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ((*restored)->tools().size(), 2u);
    EXPECT_TRUE((*restored)->keep_outs().empty());

    ASSERT_TRUE(save_project_file(fixture.project, path));
    EXPECT_EQ(file_content(replayed), file_content(path));
    EXPECT_EQ(without_journal(file_content(path)), file_content(path));
}

// A waste area and a keep-out may name a path that no part holds (its part
// was deleted after they were set): the project still saves, and both read
// back naming that path.
TEST(SaveRoundTrip, SettingsNamingAPathOfNoPartSaveAndReadBack) {
    rid_uri::test_support::TempDir dir{"save-round-trip"};
    const std::filesystem::path path = dir.file("job.vlrn");
    SmallProject small;
    const std::vector<WasteArea> areas = {
        WasteArea::create({uuid(31), uuid(88)}, -3, WasteSide::Inside).value()};
    const std::vector<KeepOut> keep_outs = {
        validate_keep_out(uuid(61), "Clamp", KeepOutPath{uuid(89)}, 0, 30, 2, Frame::Work).value()};
    small.project->set_waste_areas(areas);
    small.project->set_keep_outs(keep_outs);
    auto saved = save_project_file(small.project, path);
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_TRUE(autosave_project_file(small.project, path));

    auto opened = loader::open_project_file(path);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)->waste_areas(), areas);
    ASSERT_EQ((*opened)->keep_outs().size(), 1u);
    EXPECT_EQ(std::get<KeepOutPath>((*opened)->keep_outs()[0].shape).path_id, uuid(89));
}

}  // namespace
}  // namespace rid_uri::project::project_save_round_trip_test
