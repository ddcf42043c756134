// The comparison that holds generated output against its text file: a
// changed, added or dropped line fails showing that line with its context.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "temp_dir.hpp"

namespace rid_uri::expected_text_test {
namespace {

using test_support::expect_text_matches_file;
using test_support::TempDir;
using test_support::text_difference;

// A program of ten moves, G1 X0 … G1 X9.
std::string program(int changed = -1, const char* replacement = "") {
    // Thirteen lines in all: two of setup, ten moves and M30, so move i stands on line i + 3. The
    // default of -1 matches no move and leaves the program unchanged.
    std::string text = "G21\nG90\n";
    for (int i = 0; i < 10; ++i) {
        text +=
            i == changed ? std::string(replacement) + "\n" : "G1 X" + std::to_string(i) + " F600\n";
    }
    return text + "M30\n";
}

TEST(ExpectedText, ADifferenceIsShownAsOneHunk) {
    struct Case {
        const char* name;
        std::string actual;
        std::optional<std::string> hunk;
    };
    const Case cases[] = {
        {"the same text", program(), std::nullopt},
        {"one move changed", program(5, "G1 X5.001 F600"),
         "@@ -5,7 +5,7 @@\n G1 X2 F600\n G1 X3 F600\n G1 X4 F600\n-G1 X5 F600\n+G1 X5.001 F600\n"
         " G1 X6 F600\n G1 X7 F600\n G1 X8 F600\n"},
        {"a move added at the end", program() + "G0 Z5\n",
         "@@ -11,3 +11,4 @@\n G1 X8 F600\n G1 X9 F600\n M30\n+G0 Z5\n"},
        {"the first line dropped", program().substr(4),
         "@@ -1,4 +1,3 @@\n-G21\n G90\n G1 X0 F600\n G1 X1 F600\n"},
        {"the last line break dropped", program().substr(0, program().size() - 1),
         "@@ -11,3 +11,3 @@\n G1 X8 F600\n G1 X9 F600\n M30\n(one of the two ends without a line "
         "break)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_difference(program(), c.actual), c.hunk) << c.name;
    }
}

TEST(ExpectedText, AChangedMoveFailsNamingItsLine) {
    const TempDir dir;
    const std::filesystem::path file = dir.path() / "expected.ngc";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // comparison reads it.
    std::ofstream(file, std::ios::binary) << program();
    expect_text_matches_file(program(), file, "expected.ngc", false);
    // The macro catches the expected failure and passes only if there is exactly one and its text
    // contains the given part.
    EXPECT_NONFATAL_FAILURE(
        expect_text_matches_file(program(3, "G1 X3 F900"), file, "expected.ngc", false),
        "-G1 X3 F600\n+G1 X3 F900\n");
    EXPECT_NONFATAL_FAILURE(
        expect_text_matches_file(program(), dir.path() / "missing.ngc", "missing.ngc", false),
        "no expected text");
    // Writing it instead leaves the file holding the new text, which then
    // passes.
    expect_text_matches_file(program(3, "G1 X3 F900"), file, "expected.ngc", true);
    // This passes only if the update above replaced the F600 line on disk.
    expect_text_matches_file(program(3, "G1 X3 F900"), file, "expected.ngc", false);
}

}  // namespace
}  // namespace rid_uri::expected_text_test
