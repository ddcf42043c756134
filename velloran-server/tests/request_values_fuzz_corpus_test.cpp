// Replays the operations request readers' fuzz corpus through the harness's
// checks.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../fuzz/request_values_fuzz_check.hpp"

namespace velloran_server::request_values_fuzz_corpus_test {
namespace {

TEST(RequestValuesFuzzCorpus, EveryInputKeepsTheRules) {
    // The folder is found by climbing two levels from the test data path: /x/tests/data gives
    // /x/fuzz/request_values_corpus. A trailing slash in that path would use up one of the climbs.
    const std::filesystem::path corpus =
        std::filesystem::path(VELLORAN_TEST_DATA).parent_path().parent_path() / "fuzz" /
        "request_values_corpus";
    size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(fuzz::check_request_values(bytes.str()), "") << entry.path();
        ++checked;
    }
    // This floor stops the test from passing on an emptied folder, where the loop would run no
    // check.
    EXPECT_GE(checked, 12u);
}

// The checks catch a reader's broken promise rather than pass everything.
TEST(RequestValuesFuzzCorpus, ChecksRefuseWhatBreaksTheRules) {
    EXPECT_NE(fuzz::check_refusal("r", "", false), "");
    EXPECT_NE(fuzz::check_refusal("r", "expected f64", true), "");
    EXPECT_NE(fuzz::check_refusal("r", "invalid type: a\nb", true), "");
    EXPECT_NE(fuzz::check_refusal("r", std::string(fuzz::kMaxRefusalBytes + 1, 'a'), false), "");
    // A well-formed text comes back with no complaint, so the refusals above are due to their
    // texts and not to a check that refuses everything.
    EXPECT_EQ(fuzz::check_refusal("r", "invalid length 4, expected x", true), "");
}

}  // namespace
}  // namespace velloran_server::request_values_fuzz_corpus_test
