#include "velloran/data_dir.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "lib_base/uuid.hpp"

namespace velloran::data_dir_test {
namespace {

namespace fs = std::filesystem;

// A fake home and APPDATA for one test; the variables are restored after.
class FakeHome : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velloran-home-" + lib_base::new_uuid_string());
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "appdata");
        save("HOME");
        save("APPDATA");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::unsetenv("APPDATA");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FakeHome, DataDirectoryAndTheMoveUnderAppdata) {
    const fs::path old_folder = root_ / "home" / ".velloran";
    EXPECT_EQ(resolve_data_dir(), old_folder);
    EXPECT_EQ(default_library_db_path(), old_folder / "library.db");
    fs::create_directories(old_folder);
    std::ofstream(old_folder / "library.db") << "db";

    ::setenv("APPDATA", (root_ / "appdata").c_str(), 1);
    const fs::path new_folder = root_ / "appdata" / "Velloran";
    EXPECT_EQ(resolve_data_dir(), new_folder);
    EXPECT_TRUE(fs::exists(new_folder / "library.db"));
    EXPECT_FALSE(fs::exists(old_folder));

    // Both present: the new one is used, the old one left alone.
    fs::create_directories(old_folder);
    EXPECT_EQ(resolve_data_dir(), new_folder);
    EXPECT_TRUE(fs::exists(old_folder));

    // An old entry that is a file moves nothing.
    fs::remove_all(new_folder);
    fs::remove_all(old_folder);
    std::ofstream(old_folder) << "not a folder";
    EXPECT_EQ(resolve_data_dir(), new_folder);
    EXPECT_TRUE(fs::is_regular_file(old_folder));
}

TEST_F(FakeHome, EnsureParentDir) {
    EXPECT_TRUE(ensure_parent_dir("library.db"));
    EXPECT_TRUE(ensure_parent_dir(root_ / "a" / "b" / "library.db"));
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
    std::ofstream(root_ / "file") << "x";
    auto refused = ensure_parent_dir(root_ / "file" / "sub" / "library.db");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().starts_with("cannot create " + (root_ / "file" / "sub").string() + ": "))
        << refused.error();
}

}  // namespace
}  // namespace velloran::data_dir_test
