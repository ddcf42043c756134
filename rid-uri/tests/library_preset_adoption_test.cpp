// A library preset as a client reads it carries its tool, so that one
// adoption gives the project both: every preset the library ships, adopted
// into an empty project, brings its tool, and each milling preset generates
// a pocket's toolpath.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "temp_dir.hpp"

namespace rid_uri::library::library_preset_adoption_test {
namespace {

using generation::GenerationStatus;
using project::Project;

// Reads the ids straight from the table, so a newly seeded preset is picked up by the test below
// without a list to maintain here. The ordering keeps the sequence the same from one run to the
// next.
std::vector<Uuid> preset_ids(Database& db) {
    std::vector<Uuid> ids;
    auto stmt = db.prepare("SELECT id FROM tool_preset ORDER BY id").value();
    while (stmt.step().value()) {
        ids.push_back(Uuid::parse(stmt.text("id").value().value()).value());
    }
    return ids;
}

// A 30 mm square of the drawing.
std::shared_ptr<path::BasePath> square_path() {
    path::SegmentList edge;
    const std::vector<std::pair<double, double>> corners = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
    // The modulo closes the outline: at i = 3 the end corner is (3 + 1) % 4 = 0, so the last edge
    // runs from (10, 40) back to (10, 10).
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto [ax, ay] = corners[i];
        const auto [bx, by] = corners[(i + 1) % corners.size()];
        edge.push_back(path::PathSegment::line({ax, ay, 0}, {bx, by, 0}));
    }
    return std::make_shared<path::BasePath>(path::BasePath::create("Edge", edge, true));
}

// A 30 mm square pocket 2 mm deep on 12 mm stock, cut with the preset.
std::shared_ptr<Project> pocket_project(const tool::SharedToolPreset& preset) {
    auto project = Project::create("P", "Softwood", project::Vec3{100, 100, 12},
                                   project::Machine::create("M"));
    // Turned off before the first edit, because the generating test numbers and starts its own run
    // once the project is complete.
    project->set_auto_generate_toolpaths(false);
    auto adopted = Project::adopt_tool_preset(project->downgrade(), preset);
    // A non-fatal check, since the ASSERT macros return without a value and cannot be used in a
    // function that returns one. Setup goes on after a failure, and the caller's assertion on the
    // tool count then stops the test.
    EXPECT_TRUE(adopted.has_value());
    auto outline = square_path();
    // The part and the pocket get the same path object, filed under its own id.
    project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part",
                                                       part::PathMap{{outline->id(), outline}}));
    auto pocket = operation::pocket::PocketOperation::create(operation::pocket::PocketKind::Pocket,
                                                             Uuid::new_v4(), "Pocket", outline, {});
    EXPECT_TRUE(project->root_group()->add_child(pocket));
    // The pocket names its preset by id alone, so the preset has to be adopted into this same
    // project.
    pocket->core().set_tool_preset_id(preset->id());
    pocket->core().set_end_depth(-2.0);
    return project;
}

TEST(LibraryPresetAdoption, EverySeededPresetBringsItsToolAndGeneratesAPocket) {
    // A library as the server opens it: seeded, foreign keys on.
    const test_support::TempDir dir{"library-presets"};
    // The directory is declared before the library and so is destroyed after it; the database file
    // lies inside it.
    auto library = open_library(dir.file("library.db")).value();
    const std::vector<Uuid> ids = preset_ids(library);
    // Without a lower bound an empty table would pass, as the loop would check nothing. It is a
    // minimum, not an exact count, so the library can grow.
    ASSERT_GE(ids.size(), 10u);
    int pockets = 0;
    for (const Uuid& id : ids) {
        // Adds the preset's id to any failure reported in this round of the loop, including those
        // from the helper.
        SCOPED_TRACE(id.to_string());
        const auto preset = library_preset_by_id(library, id).value();
        ASSERT_NE(preset, nullptr);
        ASSERT_NE(preset->tool(), nullptr);
        EXPECT_EQ(preset->tool()->id(), preset->tool_id());

        const auto project = pocket_project(preset);
        // Fatal, because the next line indexes the first tool.
        ASSERT_EQ(project->tools().size(), 1u);
        EXPECT_EQ(project->tools()[0], preset->tool());
        // A pocket is cut by a milling tool: laser presets (no depth of cut)
        // are for the laser operations, twist drills only plunge.
        if (preset->tool()->tool_class() != tool::ToolClass::Spindle ||
            preset->tool()->as<tool::TwistDrill>() != nullptr) {
            // Skipped only after the adoption checks, so laser presets and twist drills are still
            // tested for bringing their tool.
            continue;
        }
        ++pockets;
        const auto state = project->generation_state();
        // The run takes the number after the last request, for example 1 when the counter stands
        // at 0. The counter, start_run and run_generation must all get this same number.
        const uint64_t run = state->request_counter().load() + 1;
        state->request_counter().store(run);
        ASSERT_TRUE(state->start_run(run));
        const auto result = gcode::run_generation(state, project, run);
        // Success is checked twice: first the returned result, then the status kept in the shared
        // state, whose error text is read only if there is one.
        ASSERT_TRUE(result.has_value()) << result.error().message();
        ASSERT_EQ(state->status(), GenerationStatus::Complete)
            << (state->error() ? state->error()->message() : "");
        ASSERT_NE(state->toolpath(), nullptr);
        EXPECT_FALSE(state->toolpath()->moves.empty());
    }
    // Keeps the skip above from hiding a library in which hardly any preset reaches generation.
    EXPECT_GE(pockets, 5);
}

std::vector<std::pair<Uuid, Uuid>> machine_tool_links(Database& db) {
    std::vector<std::pair<Uuid, Uuid>> links;
    auto stmt =
        db.prepare("SELECT machine_id, tool_id FROM tool_machine ORDER BY machine_id, tool_id")
            .value();
    while (stmt.step().value()) {
        links.emplace_back(Uuid::parse(stmt.text("machine_id").value().value()).value(),
                           Uuid::parse(stmt.text("tool_id").value().value()).value());
    }
    return links;
}

// Matches substrings after lowering A to Z by arithmetic: 'R' is 82 - 65 + 97 = 114, 'r', so "RPM"
// is found as "rpm". Other bytes pass unchanged, independent of the locale. Longer words count
// too, such as "feedback".
bool about_speed_or_feed(const std::string& message) {
    std::string lower;
    for (const char c : message) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower.find("rpm") != std::string::npos || lower.find("feed") != std::string::npos ||
           lower.find("speed") != std::string::npos;
}

// Every preset the library ships, on every shipped machine its tool is for,
// validates without a word about its spindle speed or its feeds: the
// machine runs the speed the preset's feeds were worked out for, and the
// feeds lie within the machine's cutting rate.
TEST(LibraryPresetAdoption, EveryShippedPresetRunsOnEveryMachineItsToolIsFor) {
    const test_support::TempDir dir{"library-presets"};
    auto library = open_library(dir.file("library.db")).value();
    int checked = 0;
    // A tool linked to several machines has its presets checked once for each link, so the final
    // count is of machine and preset pairs, not of presets.
    for (const auto& [machine_id, tool_id] : machine_tool_links(library)) {
        const auto machine = library_machine_by_id(library, machine_id).value();
        ASSERT_TRUE(machine.has_value());
        const auto listed_presets = library_presets_of_tool(library, tool_id).value();
        for (const auto& listed : listed_presets) {
            // The listed entry supplies only the id; the preset is read again by that id and must
            // come with its tool.
            const auto preset = library_preset_by_id(library, listed->id()).value();
            ASSERT_NE(preset, nullptr);
            ASSERT_NE(preset->tool(), nullptr);
            SCOPED_TRACE(machine->name + " / " + preset->tool()->name() + " / " + preset->name());
            // A new project for each pair keeps one preset's issues from showing up under another.
            auto project = Project::create("P", "Softwood", project::Vec3{100, 100, 12}, *machine);
            project->set_auto_generate_toolpaths(false);
            ASSERT_TRUE(Project::adopt_tool_preset(project->downgrade(), preset));
            auto outline = square_path();
            project->add_part(std::make_shared<part::BasePart>(
                Uuid::new_v4(), "Part", part::PathMap{{outline->id(), outline}}));
            operation::SharedNode op;
            // Twist drills get a pocket here too, unlike in the first test, since this one
            // validates without generating a toolpath.
            if (preset->tool()->tool_class() == tool::ToolClass::Spindle) {
                op = operation::pocket::PocketOperation::create(
                    operation::pocket::PocketKind::Pocket, Uuid::new_v4(), "Cut", outline, {});
            } else {
                // Takes a plain pointer, while the local variable and the part keep the outline
                // alive.
                op = operation::LaserFillOperation::create(Uuid::new_v4(), "Cut", outline.get());
            }
            ASSERT_TRUE(project->root_group()->add_child(op));
            op->core().set_tool_preset_id(preset->id());
            op->core().set_end_depth(-1.0);
            // Issues on other subjects are ignored, as are purely informative ones, so an
            // unsuitable operation for the tool does not fail this test.
            for (const check::ValidationIssue& issue : check::check_project(*project, *machine)) {
                EXPECT_FALSE(issue.severity != check::Severity::Info &&
                             about_speed_or_feed(issue.message))
                    << issue.message;
            }
            const tool::PresetFields fields = preset->fields();
            const double rate = machine->max_cutting_rate;
            // A feed that is not set, or a machine rate of 0, is not compared. A feed equal to the
            // rate passes: at 3000, a feed of 3000 is accepted and 3001 fails. The message
            // dereferences the feed only on failure, when it is known to be set.
            for (const std::optional<double> feed : {fields.h_feed_rate, fields.v_feed_rate}) {
                EXPECT_FALSE(feed && rate > 0.0 && *feed > rate)
                    << *feed << " mm/min against the machine's " << rate;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// Adopting the same library preset again, or another preset of its tool,
// adds no second copy of the tool.
TEST(LibraryPresetAdoption, APresetOfAToolTheProjectHoldsAddsNoTool) {
    const test_support::TempDir dir{"library-presets"};
    auto library = open_library(dir.file("library.db")).value();
    // The two fixed ids must stay in the seed data and belong to one tool, or the tool count below
    // no longer holds.
    const auto softwood =
        library_preset_by_id(library, Uuid::parse("d0000004-0000-0000-0000-000000000001").value())
            .value();
    const auto hardwood =
        library_preset_by_id(library, Uuid::parse("d0000004-0000-0000-0000-000000000002").value())
            .value();
    ASSERT_TRUE(softwood && hardwood);
    auto project =
        Project::create("P", "Oak", project::Vec3{100, 100, 12}, project::Machine::create("M"));
    project->set_auto_generate_toolpaths(false);
    ASSERT_TRUE(Project::adopt_tool_preset(project->downgrade(), softwood));
    ASSERT_TRUE(Project::adopt_tool_preset(project->downgrade(), hardwood));
    EXPECT_EQ(project->tools().size(), 1u);
    // Two presets beside one tool show that the second adoption did take effect and was not simply
    // ignored.
    EXPECT_EQ(project->tool_preset_snapshot().size(), 2u);
    // An unknown id is none.
    EXPECT_EQ(library_preset_by_id(library, Uuid::new_v4()).value(), nullptr);
}

}  // namespace
}  // namespace rid_uri::library::library_preset_adoption_test
