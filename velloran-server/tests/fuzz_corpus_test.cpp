// Replays the body reader's fuzz corpus through the harness's checks.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../fuzz/json_body_fuzz_check.hpp"

namespace velloran_server::fuzz_corpus_test {
namespace {

TEST(JsonBodyFuzzCorpus, EveryInputKeepsTheRules) {
    const std::filesystem::path corpus =
        std::filesystem::path(VELLORAN_TEST_DATA).parent_path().parent_path() / "fuzz" / "corpus";
    size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // Binary mode keeps the bytes as stored, with no newline translation on Windows. An empty
        // file gives an empty string, which is checked like the rest.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(fuzz::check_json_body(bytes.str()), "") << entry.path();
        ++checked;
    }
    // A corpus directory with no entries would pass the loop unchecked; this floor makes that
    // fail.
    EXPECT_GE(checked, 10u);
}

}  // namespace
}  // namespace velloran_server::fuzz_corpus_test
