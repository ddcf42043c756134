#include "rid_uri/loader/import_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::loader::loader_import_file_test {
namespace {

namespace fs = std::filesystem;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;

class ImportFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("loader_" + lib_base::Uuid::new_v4().to_string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

TEST(ImportName, TakesTheFileNameBeforeItsLastDot) {
    const std::pair<const char*, const char*> rows[] = {
        {"/a/panel.svg", "panel"},
        {"board.top.gbr", "board.top"},
        {"x/drill", "drill"},
        {"/tmp/.svg", ""},
        {"name.", "name"},
        {"a.b.c", "a.b"},
        {"/a/b/", "b"},
        {"/", "/"},
        {"/a/..", "/a/."},
    };
    for (const auto& [path, name] : rows) {
        EXPECT_EQ(import_name_from_path(path), name) << path;
    }
}

TEST_F(ImportFileTest, ReadsUtf8AndNamesOnlyTheFileOnFailure) {
    EXPECT_EQ(read_import_file(write("ok.dxf", "0\nSECTION\n")).value(), "0\nSECTION\n");

    const auto bad = read_import_file(write("x.dxf", std::string("a\xff\xfe", 3)));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(),
              CamError::load("Cannot read 'x.dxf': stream did not contain valid UTF-8"));

    const auto missing = read_import_file(dir_ / "gone.svg");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), CamError::Kind::Load);
    EXPECT_EQ(missing.error().message(), "Cannot read 'gone.svg': No such file or directory");

    const auto directory = read_import_file(dir_);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().message(),
              "Cannot read '" + dir_.filename().string() + "': not a regular file");

    // A FIFO would block a plain open; it is refused without waiting.
    const fs::path fifo = dir_ / "zero";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_import_file(fifo).error().message(), "Cannot read 'zero': not a regular file");
}

TEST_F(ImportFileTest, RefusesFilesAboveOneGibibyte) {
    const fs::path big = write("big.dxf", "");
    fs::resize_file(big, kMaxImportFileBytes + 1);  // sparse: no disk used
    EXPECT_EQ(read_import_file(big).error().message(),
              "Cannot read 'big.dxf': larger than 1073741824 bytes");
}

TEST(PartFromDrawing, OrdersPathsByIdAndGivesFreshIds) {
    std::vector<path::BasePath> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(path_of(polyline({pt(i, 0), pt(i, 5)}, false), false));
    }
    const auto part = part_from_drawing("drawing", paths);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ((*part)->name(), "drawing");
    const part::PathMap map = (*part)->paths();
    ASSERT_EQ(map.size(), 8u);
    EXPECT_TRUE(std::is_sorted(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return part::PathIdLess{}(a.first, b.first);
    }));
    for (const auto& [id, p] : map) {
        EXPECT_EQ(id, p->id());
    }
    EXPECT_NE(part_from_drawing("drawing", paths).value()->id(), (*part)->id());

    const auto empty = part_from_drawing("none", {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE((*empty)->paths().empty());
    EXPECT_TRUE((*empty)->path_groups().empty());
}

TEST(ProjectMachine, HandsOutTheHeldRecord) {
    auto project = project::Project::create("Sign", "Oak", project::Vec3{300, 200, 18},
                                            project::Machine::create("Bench router"));
    const auto first = project->machine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Bench router");
    EXPECT_EQ(project->machine(), first);
}

}  // namespace
}  // namespace rid_uri::loader::loader_import_file_test
