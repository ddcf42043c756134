#include "lib_base/atomic_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

namespace lib_base::atomic_file_test {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velloran-atomic-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    const fs::path file = dir_ / "server.token";
    ASSERT_TRUE(write_file_atomic(file, "old").has_value());
    ASSERT_TRUE(write_file_atomic(file, "new contents", {.mode = 0600}).has_value());
    EXPECT_EQ(read_file(file).value(), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(AtomicFile, FailureKeepsTheOldFile) {
    const fs::path file = dir_ / "keep.txt";
    ASSERT_TRUE(write_file_atomic(file, "precious").has_value());
    auto result = write_file_atomic(dir_ / "missing" / "x.txt", "data");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("cannot create"), std::string::npos);
    EXPECT_EQ(read_file(file).value(), "precious");
    EXPECT_FALSE(read_file(dir_ / "nope").has_value());
}

// A format that names its temporary file: a stale one left by a crash is
// truncated and reused, and nothing but the target remains.
TEST_F(AtomicFile, NamedTemporaryIsTruncatedAndMovedIntoPlace) {
    const fs::path file = dir_ / "preferences.toml";
    const fs::path temp = dir_ / "preferences.toml.tmp";
    ASSERT_TRUE(write_file_atomic(temp, "a much longer stale text from a crash").has_value());
    ASSERT_TRUE(write_file_atomic(file, "x = 1\n", {.temporary = temp}).has_value());
    EXPECT_EQ(read_file(file).value(), "x = 1\n");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace lib_base::atomic_file_test
