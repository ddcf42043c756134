// Replays the fuzz harness's corpus through its checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../fuzz/excellon_fuzz_check.hpp"

namespace lib_excellon::fuzz_corpus_test {
namespace {

// Each corpus file's bytes go to the fuzz check, where an empty string means success; a failure is
// reported with its path and the replay goes on.
TEST(FuzzCorpus, EveryInputKeepsTheChecks) {
    // Climbs two levels from the data directory, so a/tests/data leads to a/fuzz/corpus.
    const std::filesystem::path corpus =
        std::filesystem::path(VELLORAN_TEST_DATA).parent_path().parent_path() / "fuzz" / "corpus";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(fuzz::check_excellon(bytes.str()), "") << entry.path();
        ++replayed;
    }
    // Without this floor an empty corpus directory would pass with nothing checked.
    EXPECT_GE(replayed, 4u);
}

}  // namespace
}  // namespace lib_excellon::fuzz_corpus_test
