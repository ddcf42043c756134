// Replays the fuzz harnesses' corpora through their checks.

#define LIB_SVG_FUZZ_NO_ENTRY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../fuzz/document_fuzz.cpp"
#include "../fuzz/path_fuzz.cpp"

namespace lib_svg::fuzz_corpus_test {
namespace {

// Runs check on the bytes of the files directly inside one corpus directory and returns how many
// there were. The verdict on an input lies with check itself; a missing directory makes the
// iterator throw, which fails the test.
template <typename Check>
int replay(const std::string& corpus, Check check) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELLORAN_TEST_DATA) +
                                                                 "/../../fuzz/corpus/" + corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string bytes = ss.str();
        check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    return files;
}

TEST(FuzzCorpus, Document) {
    // The count keeps an empty or nearly empty corpus from passing unnoticed: four files are the
    // minimum.
    EXPECT_GT(replay("document", fuzz::document_one_input), 3);
}

TEST(FuzzCorpus, PathData) {
    EXPECT_GT(replay("path", fuzz::path_one_input), 3);
}

}  // namespace
}  // namespace lib_svg::fuzz_corpus_test
