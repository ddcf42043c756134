#include "lib_base/file_set.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"

namespace lib_base::file_set_test {
namespace {

namespace fs = std::filesystem;

class FileSet : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velloran-file-set-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_))
            out.insert(entry.path().filename().string());
        return out;
    }

    fs::path dir_;
};

TEST_F(FileSet, WritesEveryFileAndReplacesOnlyWithOverwrite) {
    ASSERT_TRUE(write_file_atomic(dir_ / "job.nc", "old").has_value());
    const std::vector<SetFile> files = {{"job.nc", "G0 X0\n"}, {"job-setup.txt", "sheet"}};

    auto refused = write_file_set(dir_, files, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().name, "job.nc");
    EXPECT_EQ(refused.error().error, EEXIST);
    EXPECT_EQ(read_file(dir_ / "job.nc").value(), "old");
    EXPECT_EQ(names(), std::set<std::string>{"job.nc"});

    ASSERT_TRUE(write_file_set(dir_, files, true));
    EXPECT_EQ(read_file(dir_ / "job.nc").value(), "G0 X0\n");
    EXPECT_EQ(read_file(dir_ / "job-setup.txt").value(), "sheet");
    EXPECT_EQ(names(), (std::set<std::string>{"job.nc", "job-setup.txt"}));
}

// A failure in the middle of the set leaves none of its files and no
// temporary: neither while writing (a name too long for its temporary) nor
// while placing (a folder standing where a file goes); the older files it
// had replaced are back.
TEST_F(FileSet, AFailureMidSetLeavesNothingBehind) {
    fs::create_directory(dir_ / "job-2.nc");
    const std::string too_long(250, 'x');
    struct Case {
        std::string name;
        std::string failing;
        FileSetError::Stage stage;
        int error;
    };
    const std::vector<Case> cases = {
        {"placing", "job-2.nc", FileSetError::Stage::Place, EISDIR},
        {"writing", too_long, FileSetError::Stage::Write, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SetFile> files = {
            {"job-1.nc", "one"}, {c.failing, "two"}, {"job-setup.txt", "sheet"}};
        auto failed = write_file_set(dir_, files, true);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().stage, c.stage);
        EXPECT_EQ(failed.error().name, c.failing);
        EXPECT_EQ(failed.error().error, c.error);
        EXPECT_FALSE(failed.error().message().empty());
        EXPECT_EQ(names(), std::set<std::string>{"job-2.nc"});
    }

    // Placed over an older set: the older files come back as they were,
    // and no file kept aside is left.
    ASSERT_TRUE(write_file_atomic(dir_ / "job-1.nc", "older one").has_value());
    ASSERT_TRUE(write_file_atomic(dir_ / "job-setup.txt", "older sheet").has_value());
    const std::vector<SetFile> over = {
        {"job-1.nc", "one"}, {"job-setup.txt", "sheet"}, {"job-2.nc", "two"}};
    auto failed = write_file_set(dir_, over, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().name, "job-2.nc");
    EXPECT_EQ(read_file(dir_ / "job-1.nc").value(), "older one");
    EXPECT_EQ(read_file(dir_ / "job-setup.txt").value(), "older sheet");
    EXPECT_EQ(names(), (std::set<std::string>{"job-1.nc", "job-2.nc", "job-setup.txt"}));

    auto no_folder = write_file_set(dir_ / "missing", std::vector<SetFile>{{"a", "b"}}, true);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().stage, FileSetError::Stage::OpenFolder);
    EXPECT_EQ(no_folder.error().error, ENOENT);
}

}  // namespace
}  // namespace lib_base::file_set_test
