// Replays the client-frame fuzz harness's corpus through its checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../fuzz/frames_fuzz_check.hpp"

namespace velloran_server::ws::frames_fuzz_corpus_test {
namespace {

TEST(FuzzCorpus, EveryClientFrameKeepsTheChecks) {
    // Climbs two levels from the test data path, which the build defines, so the corpus has to
    // keep its place relative to it.
    const std::filesystem::path corpus =
        std::filesystem::path(VELLORAN_TEST_DATA).parent_path().parent_path() / "fuzz" /
        "frames_corpus";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // An empty string means that all checks held.
        EXPECT_EQ(fuzz::check_client_frame(bytes.str()), "") << entry.path();
        ++replayed;
    }
    // Without this floor, an emptied corpus folder would pass with nothing replayed.
    EXPECT_GE(replayed, 8u);
}

}  // namespace
}  // namespace velloran_server::ws::frames_fuzz_corpus_test
