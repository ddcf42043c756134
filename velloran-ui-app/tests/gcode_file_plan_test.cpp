// The files a G-code export writes, named after the chosen file.

#include <gtest/gtest.h>

#include "velloran_ui_app/controllers/handler/gcode.hpp"

namespace velloran_ui_app::gcode_file_plan_test {
namespace {

using velloran_client::records::GcodeExportDto;
using velloran_client::records::GcodeProgramDto;
using velloran_ui_app::controllers::handler::gcode::GcodeFileEntry;
using velloran_ui_app::controllers::handler::gcode::plan_gcode_files;

// Builds the server's answer by hand, with a text for each program that carries its name, so a
// test can tell which program ended up in which file.
GcodeExportDto answer_with(std::vector<std::string> names, std::string setup_name) {
    GcodeExportDto answer;
    for (std::string& name : names) {
        GcodeProgramDto program;
        // Must come before the next statement, which moves `name` away.
        program.gcode = "G0 ; " + name + "\n";
        program.name = std::move(name);
        answer.programs.push_back(std::move(program));
    }
    answer.setup_sheet_name = std::move(setup_name);
    answer.setup_sheet = "sheet";
    return answer;
}

// Keeps the plan's order, so comparing the result also checks the order of the files.
std::vector<std::string> planned_paths(const std::vector<GcodeFileEntry>& plan) {
    std::vector<std::string> paths;
    for (const GcodeFileEntry& entry : plan)
        paths.push_back(entry.path.string());
    return paths;
}

// The base is the setup sheet's name without "-setup"; what a program's name has after it goes
// between the chosen file's stem and extension. With "Bracket-setup" and /jobs/a.b.nc,
// "Bracket-1-T3" leaves "-1-T3" and gives /jobs/a.b-1-T3.nc, since only the last dot starts an
// extension. In the last case the four bytes are 'B' and three control characters, hence the three
// underscores of p___.nc, while "B2" leaves "2" and gives p2.nc.
TEST(GcodeFilePlan, NamesFollowTheChosenFile) {
    struct Case {
        std::vector<std::string> programs;
        std::string setup_name;
        std::string chosen;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // One program takes the chosen file itself, whatever its name.
        {{"Bracket"}, "Bracket-setup", "/out/job.nc", {"/out/job.nc", "/out/job-setup.txt"}},
        {{"P-laser", "P-rotary"},
         "P-setup",
         "/out/job",
         {"/out/job-laser", "/out/job-rotary", "/out/job-setup.txt"}},
        {{"Bracket-laser", "Bracket-rotary"},
         "Bracket-setup",
         "/jobs/part.nc",
         {"/jobs/part-laser.nc", "/jobs/part-rotary.nc", "/jobs/part-setup.txt"}},
        {{"Bracket-1-T3", "Bracket-2-T5"},
         "Bracket-setup",
         "/jobs/a.b.nc",
         {"/jobs/a.b-1-T3.nc", "/jobs/a.b-2-T5.nc", "/jobs/a.b-setup.txt"}},
        // A name that does not start with the base, or equals it, keeps its
        // whole self behind a dash.
        {{"Other", "Bracket"},
         "Bracket-setup",
         "/jobs/part.nc",
         {"/jobs/part-Other.nc", "/jobs/part-Bracket.nc", "/jobs/part-setup.txt"}},
        // A leading dot is no extension.
        {{"S-a", "S-b"},
         "S-setup",
         "/jobs/.nc",
         {"/jobs/.nc-a", "/jobs/.nc-b", "/jobs/.nc-setup.txt"}},
        // No programs: only the setup sheet.
        {{}, "Bracket-setup", "/jobs/part.nc", {"/jobs/part-setup.txt"}},
        // Path separators and control characters from the server stay
        // inside the chosen folder's file names.
        {{"x/../y", "x\\..\\z"},
         "x-setup",
         "/jobs/part.nc",
         {"/jobs/part_.._y.nc", "/jobs/part_.._z.nc", "/jobs/part-setup.txt"}},
        {{std::string("B\n\x01\x7f", 4), "B2"},
         "B-setup",
         "/jobs/p.nc",
         {"/jobs/p___.nc", "/jobs/p2.nc", "/jobs/p-setup.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto plan = plan_gcode_files(answer_with(c.programs, c.setup_name), c.chosen);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_EQ(planned_paths(*plan), c.expected);
        // Entries stand in program order with the setup sheet after them, so one index serves both
        // lists.
        for (size_t i = 0; i < c.programs.size() && c.programs.size() > 1; ++i)
            EXPECT_EQ((*plan)[i].text, "G0 ; " + c.programs[i] + "\n");
        // Holds without programs too, where the sheet is the only entry.
        EXPECT_EQ(plan->back().text, "sheet");
    }
}

// "/jobs/" has no file name, so "program" stands in as the stem with no extension: "A-1" leaves
// "-1" and becomes /jobs/program-1.
TEST(GcodeFilePlan, AbsentTextsAreEmptyAndAFolderGetsTheNameProgram) {
    GcodeExportDto answer = answer_with({"A-1", "A-2"}, "A-setup");
    // An absent text must not drop the entry, or the export would have fewer files than programs.
    answer.programs[0].gcode.reset();
    answer.setup_sheet.reset();
    const auto plan = plan_gcode_files(answer, "/jobs/");
    ASSERT_TRUE(plan.has_value());
    const std::vector<GcodeFileEntry> expected = {{"/jobs/program-1", ""},
                                                  {"/jobs/program-2", "G0 ; A-2\n"},
                                                  {"/jobs/program-setup.txt", ""}};
    EXPECT_EQ(*plan, expected);
}

// The whole plan is refused, so neither of the two files silently overwrites the other.
TEST(GcodeFilePlan, TwoEntriesOnOnePathRefuseTheExport) {
    // "-setup.txt" as a program's suffix meets the setup sheet; two equal
    // names meet each other.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"B-x", "B-x"}, "part-x"},
        {{"B-a", "B-setup"}, "part-setup.txt"},
    };
    for (const auto& [names, file] : cases) {
        GcodeExportDto answer = answer_with(names, "B-setup");
        // The chosen file has no extension, so "B-setup" would give part-setup, which is not the
        // sheet's name. Only with ".txt" in the program's own name do both come to part-setup.txt.
        if (file == "part-setup.txt")
            answer.programs[1].name = "B-setup.txt";
        const auto plan = plan_gcode_files(answer, "/jobs/part");
        ASSERT_FALSE(plan.has_value());
        // The message gives the file name without its folder: "part-x", not "/jobs/part-x".
        EXPECT_EQ(plan.error(),
                  "Two G-code files of this export would be written to " + file + ".");
    }
}

}  // namespace
}  // namespace velloran_ui_app::gcode_file_plan_test
