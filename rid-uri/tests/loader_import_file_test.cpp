/*
 * Checks how a path on disk becomes a part: the name taken from the path, the bounded read of the
 * text, the size check in front of each loader, and the part built from a list of paths. The tests
 * that need files share a fixture, which gives each of them a new directory and deletes it
 * afterwards. Failures are compared by their message text, so a change of wording in the loaders
 * shows up here. The last test stands apart from files and looks at the machine record a project
 * hands out.
 */
#include "rid_uri/loader/import_file.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "allocation_meter.hpp"
#include "lib_base/byte_size.hpp"
#include "path_test_support.hpp"
#include "rid_uri/loader/dxf_load.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "rid_uri/loader/step_load.hpp"
#include "rid_uri/loader/svg_import.hpp"
#include "rid_uri/loader/svg_load.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::loader::loader_import_file_test {
namespace {

namespace fs = std::filesystem;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;

// Owns one directory per test, made under a fresh UUID so that tests running at the same time
// don't meet in it. Whatever a test leaves there, FIFOs and socket files included, goes with the
// directory in TearDown.
class ImportFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("loader_" + lib_base::Uuid::new_v4().to_string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps the bytes as given, which the invalid UTF-8 case needs. The stream is a
    // temporary that closes at the end of its statement, so the file is complete on disk when the
    // path is returned.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

// Only the last dot counts, so "a.b.c" gives "a.b", and a name that starts with its only dot gives
// an empty string. A trailing slash is passed over: "/a/b/" gives "b". Where the path ends in no
// ordinary name the whole path stands in for it: "/" stays as it is, and "/a/.." loses just its
// last dot.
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
    constexpr uint64_t kBound = 1 << 20;
    EXPECT_EQ(read_import_file(write("ok.dxf", "0\nSECTION\n"), kBound).value(), "0\nSECTION\n");

    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the read fails after the file was
    // opened and found small enough. The message holds 'x.dxf' without its directory.
    const auto bad = read_import_file(write("x.dxf", std::string("a\xff\xfe", 3)), kBound);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(),
              CamError::load("Cannot read 'x.dxf': stream did not contain valid UTF-8"));

    // The reason after the colon is the system's own text for a file that does not exist.
    const auto missing = read_import_file(dir_ / "gone.svg", kBound);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), CamError::Kind::Load);
    EXPECT_EQ(missing.error().message(), "Cannot read 'gone.svg': No such file or directory");

    const auto directory = read_import_file(dir_, kBound);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().message(),
              "Cannot read '" + dir_.filename().string() + "': a directory, not a regular file");

    // A FIFO would block a plain open; it is refused without waiting, and
    // so are a device and a socket, each named for what it is.
    const fs::path fifo = dir_ / "zero";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_import_file(fifo, kBound).error().message(),
              "Cannot read 'zero': a FIFO, not a regular file");
    // A character device reports no useful size, so the bound could not be checked from it; the
    // refusal has to come from the file's type.
    EXPECT_EQ(read_import_file("/dev/zero", kBound).error().message(),
              "Cannot read 'zero': a character device, not a regular file");
    const fs::path socket = dir_ / "s.dxf";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the last zero of the value-initialized
    // address in place, so the path stays terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    // Binding alone creates the socket's file; nothing has to listen or connect for the read to
    // meet it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(read_import_file(socket, kBound).error().message(),
              "Cannot read 's.dxf': a socket, not a regular file");
    ::close(fd);
}

// Each format's loader refuses a file above its bound from the file's
// size, before it reads a byte of it: the refusal allocates next to nothing
// of a file that would take its bound to hold.
TEST_F(ImportFileTest, EveryFormatRefusesAFileAboveItsBoundBeforeReadingIt) {
    struct Case {
        const char* file;
        uint64_t bound;
        std::function<CamResult<void>(const fs::path&)> load;
    };
    // The loaders return results of different types. This drops a loaded value and passes on the
    // error, so that one table can hold them all as functions returning CamResult<void>.
    const auto done = [](auto result) -> CamResult<void> {
        if (!result) {
            return std::unexpected(result.error());
        }
        return {};
    };
    const Case cases[] = {
        {"big.dxf", kMaxDxfFileBytes,
         [&](const fs::path& p) { return done(load_dxf_part(p, false)); }},
        {"big.svg", kMaxSvgFileBytes,
         [&](const fs::path& p) { return done(load_svg_parts(p, false, false)); }},
        {"big.gbr", kMaxGerberFileBytes,
         [&](const fs::path& p) { return done(load_gerber_part(p)); }},
        {"big.drl", kMaxExcellonFileBytes,
         [&](const fs::path& p) { return done(load_excellon_part(p)); }},
        {"big.step", kMaxStepFileBytes,
         [&](const fs::path& p) {
             return done(load_step_part(StepContourMode::HorizontalFlatsByZ, p, false));
         }},
    };
    for (const Case& c : cases) {
        const fs::path big = write(c.file, "");
        // One byte above the bound is the smallest size that must be refused, so a comparison that
        // is off by one would let this file through.
        fs::resize_file(big, c.bound + 1);  // sparse: no disk used
        CamResult<void> refused;
        // Just the load is measured; making the file stays outside. The result is assigned to a
        // variable declared before the call so that it can be examined afterwards.
        const auto allocation = lib_base::test::measure_allocation([&] { refused = c.load(big); });
        ASSERT_FALSE(refused.has_value()) << c.file;
        EXPECT_EQ(refused.error().kind(), CamError::Kind::Load) << c.file;
        // Only the end of the message is compared: the exact size in bytes, then the bound in the
        // form byte_size_text gives it.
        EXPECT_TRUE(refused.error().message().ends_with(std::to_string(c.bound + 1) +
                                                        " bytes, more than the limit of " +
                                                        lib_base::byte_size_text(c.bound)))
            << refused.error().message();
        // One MiB leaves room for the error text and small buffers.
        EXPECT_LT(allocation.peak, uint64_t{1} << 20) << c.file;
        fs::remove(big);
    }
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
    // The map's key must be the path's own id, since a lookup by id would otherwise return a
    // different path.
    for (const auto& [id, p] : map) {
        EXPECT_EQ(id, p->id());
    }
    // Building twice from the same paths gives two parts with different ids, so a drawing can be
    // imported again beside its first copy.
    EXPECT_NE(part_from_drawing("drawing", paths).value()->id(), (*part)->id());

    // A drawing without paths is no error: it gives a part with no paths and no groups.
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
    // Compares the pointers, not the records. As first is still held, a copy made by the second
    // call would have another address and fail here.
    EXPECT_EQ(project->machine(), first);
}

}  // namespace
}  // namespace rid_uri::loader::loader_import_file_test
