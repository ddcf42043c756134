// Replays the fuzz harnesses' corpora through their checks.

#define RID_URI_FUZZ_NO_ENTRY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../fuzz/project_file_fuzz.cpp"
#include "../fuzz/state_props_fuzz.cpp"

namespace rid_uri::fuzz_corpus_test {
namespace {

// Hands each file's raw bytes to the check and returns how many files there were, so that a caller
// can notice an empty corpus, which would otherwise pass without testing anything. A missing
// folder throws from the iterator.
template <typename Check>
int replay(const std::string& corpus, Check check) {
    int files = 0;
    // The module folder, found lexically: tests/data need not exist.
    const std::filesystem::path module =
        std::filesystem::path(VELLORAN_TEST_DATA).parent_path().parent_path();
    for (const auto& entry :
         std::filesystem::directory_iterator(module / "fuzz" / "corpus" / corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string bytes = ss.str();
        // The pointer is valid only during this call, since bytes is destroyed at the end of each
        // round.
        check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    return files;
}

TEST(FuzzCorpus, ProjectFile) {
    // At least four files must have been replayed.
    EXPECT_GT(replay("project_file", fuzz::project_file_one_input), 3);
}

TEST(FuzzCorpus, StateProps) {
    EXPECT_GT(replay("state_props", fuzz::state_props_one_input), 3);
}

}  // namespace
}  // namespace rid_uri::fuzz_corpus_test
