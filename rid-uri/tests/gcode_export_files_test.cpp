/*
 * Writes small made-up exports into temporary folders with write_export_files and checks the
 * returned paths, the files' contents and what is left in the folder. The job() helper builds the
 * export, content() reads one file back and entries() lists a folder, so a test can also show that
 * nothing extra stayed behind. Together the tests hold the export to all or nothing: bad names, an
 * existing file or a failed write leave none of its files.
 */
#include "rid_uri/gcode/export_files.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"
#include "temp_dir.hpp"

namespace rid_uri::gcode::gcode_export_files_test {
namespace {

namespace fs = std::filesystem;
using rid_uri::test_support::TempDir;

// Builds an export with one three-line program per name. The setup sheet is the same each time, so
// a test can compare its text or change only its name.
GcodeExport job(std::vector<std::string> names) {
    GcodeExport result;
    for (std::string& name : names) {
        GcodeProgram p;
        p.name = std::move(name);
        p.gcode = {"G21", "G0 Z5", "M30"};
        result.programs.push_back(std::move(p));
    }
    result.setup_sheet_name = "job-setup";
    result.setup_sheet = "Velloran setup sheet - job - 2026-03-14 09:05\n";
    return result;
}

std::string content(const fs::path& path) {
    auto text = lib_base::read_file(path);
    // A file that cannot be read gives a marker text, so the comparison fails and shows it instead
    // of the test stopping on an empty result.
    return text ? *text : "<missing>";
}

// Every entry of the folder, temporary files included, by name.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) {
        return out;
    }
    for (const auto& e : fs::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to be comparable with a
    // written list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WriteExportFiles, ProgramsSheetAndDrawingInPlanOrder) {
    TempDir tmp("export-files");
    // Neither of these two folder levels exists yet, so the export has to create both.
    const fs::path folder = tmp.path() / "new" / "folder";
    ExportFileOptions options;
    options.svg = SvgExportFile{"job", "<svg/>\n"};
    const auto written = write_export_files(job({"job-01-T1", "job-02-T2"}), folder, options);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, (std::vector<fs::path>{folder / "job-01-T1.nc", folder / "job-02-T2.nc",
                                               folder / "job-setup.txt", folder / "job.svg"}));
    // A program's lines are joined by line breaks with none after the last, while the sheet and
    // the drawing are written just as given.
    EXPECT_EQ(content(folder / "job-01-T1.nc"), "G21\nG0 Z5\nM30");
    EXPECT_EQ(content(folder / "job-setup.txt"), "Velloran setup sheet - job - 2026-03-14 09:05\n");
    EXPECT_EQ(content(folder / "job.svg"), "<svg/>\n");
    // Four files were planned, so a fifth entry would be a temporary file left behind.
    EXPECT_EQ(entries(folder).size(), 4u);

    // The extension is used as written, without changing it to lower case.
    options.extension = "NGC";
    options.svg.reset();
    const auto upper = write_export_files(job({"job"}), tmp.path() / "other", options);
    ASSERT_TRUE(upper) << upper.error().message();
    EXPECT_EQ(upper->front(), tmp.path() / "other" / "job.NGC");
}

TEST(WriteExportFiles, NamesAndExtensionsThatCouldLeaveTheFolder) {
    TempDir tmp("export-names");
    const fs::path folder = tmp.path() / "out";
    // The sheet's name is held to the same rule as the programs' names, as the ".." case shows. A
    // line break in a name appears as a space, which keeps the message on one line. Duplicates are
    // judged on the full file name: a program called job-setup collides with the sheet only
    // because the extension here is txt, the one the sheet gets.
    struct Case {
        std::vector<std::string> programs;
        std::string sheet;
        std::string extension;
        std::string message;
    } cases[] = {
        {{"../x"},
         "job-setup",
         "nc",
         "the export file name \"../x\" is not one plain path component"},
        {{"a/b"},
         "job-setup",
         "nc",
         "the export file name \"a/b\" is not one plain path component"},
        {{"a\\b"},
         "job-setup",
         "nc",
         "the export file name \"a\\b\" is not one plain path component"},
        {{""}, "job-setup", "nc", "the export file name \"\" is not one plain path component"},
        {{"."}, "job-setup", "nc", "the export file name \".\" is not one plain path component"},
        {{"job"}, "..", "nc", "the export file name \"..\" is not one plain path component"},
        {{"a\nb"},
         "job-setup",
         "nc",
         "the export file name \"a b\" is not one plain path component"},
        {{"job"}, "job-setup", ".nc", "extension must be letters and digits, without the dot"},
        {{"job"}, "job-setup", "", "extension must be letters and digits, without the dot"},
        {{"job"}, "job-setup", "n-c", "extension must be letters and digits, without the dot"},
        {{"job"},
         "job-setup",
         "n\xC3\xA9",
         "extension must be letters and digits, without the dot"},
        {{"job", "job"}, "job-setup", "nc", "two files of the export are named job.nc"},
        {{"job-setup"}, "job-setup", "txt", "two files of the export are named job-setup.txt"},
    };
    for (const Case& c : cases) {
        GcodeExport result = job(c.programs);
        result.setup_sheet_name = c.sheet;
        ExportFileOptions options;
        options.extension = c.extension;
        const auto written = write_export_files(result, folder, options);
        ASSERT_FALSE(written) << c.message;
        EXPECT_EQ(written.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(written.error().message(), c.message);
        // The folder must not even have been created, so names and extension have to be checked
        // before the disk is touched.
        EXPECT_FALSE(fs::exists(folder)) << c.message;
    }
}

TEST(WriteExportFiles, AnExistingFileRefusesTheExportUnlessReplaced) {
    TempDir tmp("export-exists");
    const fs::path folder = tmp.path();
    // The sheet's name is taken in advance, with a Windows line ending so that any rewriting of
    // the file would show.
    ASSERT_TRUE(lib_base::write_file_atomic(folder / "job-setup.txt", "mine\r\n"));
    const auto refused = write_export_files(job({"job"}), folder, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(refused.error().message(),
              (folder / "job-setup.txt").string() + " exists; pass overwrite=true to replace it");
    EXPECT_EQ(content(folder / "job-setup.txt"), "mine\r\n");
    // The name job.nc was free, yet it must not appear: one taken name refuses the whole export
    // before any file is placed.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"job-setup.txt"});

    ExportFileOptions replace;
    replace.overwrite = true;
    ASSERT_TRUE(write_export_files(job({"job"}), folder, replace));
    EXPECT_EQ(content(folder / "job-setup.txt"), "Velloran setup sheet - job - 2026-03-14 09:05\n");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"job-setup.txt", "job.nc"}));
}

TEST(WriteExportFiles, AFailureLeavesNoPartOfTheSet) {
    TempDir tmp("export-fail");
    const fs::path folder = tmp.path();
    // The third file's name is taken by a folder that a file cannot replace.
    fs::create_directories(folder / "job-03.nc" / "inside");
    // Without overwrite, a taken name is refused up front, as in the test above. Setting it lets
    // the export get as far as writing, so that the third file fails after two have been placed.
    ExportFileOptions replace;
    replace.overwrite = true;
    const auto failed = write_export_files(job({"job-01", "job-02", "job-03"}), folder, replace);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CamError::Kind::Storage);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(
        failed.error().message().rfind("cannot write " + (folder / "job-03.nc").string() + ": ", 0),
        0u)
        << failed.error().message();
    // Neither the two placed programs nor any temporary file stays.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"job-03.nc"});

    // A folder cannot be created beneath a regular file, which makes the creation of the target
    // folder fail before any program is written.
    ASSERT_TRUE(lib_base::write_file_atomic(folder / "file", "x"));
    const auto not_a_folder = write_export_files(job({"job"}), folder / "file" / "sub", {});
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().message().rfind(
                  "cannot create " + (folder / "file" / "sub").string() + ": ", 0),
              0u)
        << not_a_folder.error().message();
}

}  // namespace
}  // namespace rid_uri::gcode::gcode_export_files_test
