// A project file as the server holds it, as a client meets it: the built
// server run alone, one file open once however it is named and by one
// server at a time, files that are no project, a file on a read-only or a
// full disk, and the journal of a burst of edits that never pauses.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::project_files_api_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// A folder mounted for one test and unmounted (lazily) after it. Mounting
// needs the right to; without it the test that asks is skipped.
class ScopedMount {
  public:
    // `where` bound read-only onto `source`.
    static std::unique_ptr<ScopedMount> read_only_view(const fs::path& source,
                                                       const fs::path& where, std::string& why) {
        fs::create_directories(where);
        if (::mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = std::strerror(errno);
            return nullptr;
        }
        auto mounted = std::unique_ptr<ScopedMount>(new ScopedMount(where));
        if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            why = std::strerror(errno);
            return nullptr;
        }
        return mounted;
    }
    // A memory disk of `bytes` at `where`.
    static std::unique_ptr<ScopedMount> small_disk(const fs::path& where, size_t bytes,
                                                   std::string& why) {
        fs::create_directories(where);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<ScopedMount>(new ScopedMount(where));
    }
    ~ScopedMount() { ::umount2(where_.c_str(), MNT_DETACH); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

  private:
    explicit ScopedMount(fs::path where) : where_(std::move(where)) {}
    fs::path where_;
};

class ProjectFiles : public velloran_server::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        files_ = home_folder("projects");
    }

    fs::path saved_file(const fs::path& path) {
        auto project = rid_uri::project::Project::create(
            "Fixture", "Oak", {200, 100, 10}, rid_uri::project::Machine::create("Router"));
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        return path;
    }
    HttpResponse open(HttpClient& client, const fs::path& path) {
        return client.post("/projects:open", Json{{"path", path.string()}});
    }
    HttpResponse set_notes(const std::string& id, const std::string& notes) {
        return client_->request("PUT", "/projects/" + id + "/setup/notes",
                                Json{{"notes", notes}}.dump());
    }

    fs::path files_;
};

TEST_F(ProjectFiles, OneFileIsOneProjectThroughALinkOrAnotherName) {
    const fs::path file = saved_file(files_ / "panel.vlrn");
    fs::create_symlink(file, files_ / "shortcut.vlrn");
    fs::create_hard_link(file, files_ / "second-name.vlrn");

    const auto first = open(*client_, file);
    ASSERT_EQ(first.status, 201u) << first.body;
    const std::string id = first.json()["id"];
    for (const char* other : {"shortcut.vlrn", "second-name.vlrn"}) {
        const auto again = open(*client_, files_ / other);
        ASSERT_EQ(again.status, 200u) << other << ": " << again.body;
        EXPECT_EQ(again.json()["id"], id) << other;
        // The project keeps the name it was opened by.
        EXPECT_EQ(again.json()["path"], file.string()) << other;
    }
    EXPECT_EQ(client_->get("/projects").json().size(), 1u);
    EXPECT_EQ(first.json()["read_only"], nullptr);
}

TEST_F(ProjectFiles, ASecondServerIsRefusedAFileTheFirstHasOpen) {
    const fs::path file = saved_file(files_ / "shared.vlrn");
    const auto opened = open(*client_, file);
    ASSERT_EQ(opened.status, 201u) << opened.body;
    const std::string id = opened.json()["id"];

    auto second = ServerProcess::start_server(VELLORAN_EXE);
    {
        HttpClient other(second->port());
        const auto refused = open(other, file);
        ASSERT_EQ(refused.status, 409u) << refused.body;
        EXPECT_EQ(refused.json()["code"], "conflict");
        EXPECT_EQ(refused.json()["message"],
                  file.string() + " is open in another Velloran server; close it there first");
        EXPECT_EQ(refused.json()["details"]["path"], file.string());
        // Nor may it save another project over that file.
        const std::string other_id = other.post("/projects:new", Json{{"name", "B"}}).json()["id"];
        const auto over = other.post("/projects/" + other_id + ":save",
                                     Json{{"path", file.string()}, {"overwrite", true}});
        EXPECT_EQ(over.status, 409u) << over.body;
        EXPECT_EQ(over.json()["code"], "conflict");

        // Once the first server has closed it, the second opens it.
        ASSERT_EQ(client_->post("/projects/" + id + ":close").status, 204u);
        EXPECT_EQ(open(other, file).status, 201u);
    }
    EXPECT_EQ(second->stop(), 0) << second->output();
}

TEST_F(ProjectFiles, AFileThatIsNoProjectIsTheUsersMistake) {
    const fs::path drawing = files_ / "plate.dxf";
    std::ofstream(drawing) << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    const fs::path notes = files_ / "notes.txt";
    std::ofstream(notes) << "glue the panel before cutting\n";
    const struct {
        fs::path file;
        std::string message;
    } cases[] = {
        {drawing, "plate.dxf is a drawing, not a project: use File \u25b8 Import"},
        {notes, "notes.txt is not a Velloran project file"},
    };
    for (const auto& c : cases) {
        const auto refused = open(*client_, c.file);
        EXPECT_EQ(refused.status, 422u) << refused.body;
        EXPECT_EQ(refused.json()["code"], "validation_failed");
        EXPECT_EQ(refused.json()["message"], c.message);
    }
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
    EXPECT_EQ(client_->get("/projects").json().size(), 0u);
}

TEST_F(ProjectFiles, AFileOnAReadOnlyDiskOpensReadOnlyAndIsNotSavedThere) {
    const fs::path source = home_folder("writable");
    saved_file(source / "archive.vlrn");
    std::string why;
    const fs::path disk = server_->home() / "read-only";
    const auto mounted = ScopedMount::read_only_view(source, disk, why);
    if (!mounted)
        GTEST_SKIP() << "cannot mount a read-only view here: " << why;
    const fs::path file = disk / "archive.vlrn";

    const auto opened = open(*client_, file);
    ASSERT_EQ(opened.status, 201u) << opened.body;
    EXPECT_EQ(opened.json()["read_only"], true);
    EXPECT_EQ(opened.json()["name"], "Fixture");
    const std::string id = opened.json()["id"];

    ASSERT_EQ(set_notes(id, "edited in memory").status, 200u);
    const auto refused = client_->post("/projects/" + id + ":save");
    ASSERT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(refused.json()["code"], "conflict");
    EXPECT_EQ(refused.json()["message"],
              file.string() +
                  " is on a read-only disk and cannot be saved there; save the project with a "
                  "path in a writable folder");

    const fs::path copy = files_ / "archive-copy.vlrn";
    const auto saved = client_->post("/projects/" + id + ":save", Json{{"path", copy.string()}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const auto reread = rid_uri::loader::open_project_file(copy);
    ASSERT_TRUE(reread);
    EXPECT_EQ((*reread)->notes(), "edited in memory");
    // From there on the copy is its file, and a writable one.
    const auto again = client_->post("/projects:open", Json{{"path", copy.string()}});
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json()["id"], id);
    EXPECT_EQ(again.json()["read_only"], nullptr);
}

TEST_F(ProjectFiles, ASaveOnAFullDiskSaysTheDiskIsFullAndWhichFile) {
    std::string why;
    const fs::path disk = server_->home() / "small-disk";
    const auto mounted = ScopedMount::small_disk(disk, 32 * 1024, why);
    if (!mounted)
        GTEST_SKIP() << "cannot mount a small disk here: " << why;
    const std::string id = client_->post("/projects:new", Json{{"name", "Big"}}).json()["id"];
    const fs::path file = disk / "big.vlrn";
    const auto failed = client_->post("/projects/" + id + ":save", Json{{"path", file.string()}});
    ASSERT_EQ(failed.status, 500u) << failed.body;
    const std::string message = failed.json()["message"];
    EXPECT_TRUE(
        message.starts_with("save failed: the disk holding " + file.string() + " is full ("))
        << message;
}

size_t autosaved_lines(const std::string& output) {
    size_t count = 0;
    for (size_t at = output.find("Autosaved "); at != std::string::npos;
         at = output.find("Autosaved ", at + 1))
        ++count;
    return count;
}

// Edits sent back to back never let the autosave's debounce come due; the
// journal is still written while they come, and a server killed after it
// keeps, on the next open, every edit acknowledged before that write began.
TEST(ProjectFilesCrash, ABurstThatNeverPausesIsJournaledAndSurvivesAKill) {
    // The server's longest wait for a journal write while edits keep coming.
    constexpr auto kLongestWait = std::chrono::seconds(10);
    auto server = ServerProcess::start_server(VELLORAN_EXE, {"VELLORAN_LOG=debug"});
    const fs::path file = server->home() / "burst.vlrn";
    int acked = 0;
    int acked_before_bound = 0;
    {
        HttpClient client(server->port());
        const std::string id = client.post("/projects:new", Json{{"name", "Burst"}}).json()["id"];
        ASSERT_EQ(client.post("/projects/" + id + ":save", Json{{"path", file.string()}}).status,
                  200u);
        const auto edit = [&] {
            const auto answer =
                client.request("PUT", "/projects/" + id + "/setup/notes",
                               Json{{"notes", "edit " + std::to_string(acked + 1)}}.dump());
            ASSERT_EQ(answer.status, 200u) << answer.body;
            ++acked;
        };
        const Clock::time_point start = Clock::now();
        auto last = start;
        while (autosaved_lines(server->output()) == 0) {
            ASSERT_LT(Clock::now() - start, kLongestWait + std::chrono::seconds(30))
                << "no journal write while the edits kept coming";
            edit();
            if (Clock::now() < start + kLongestWait)
                acked_before_bound = acked;
            // Back to back: never a pause the 5 s debounce would see.
            ASSERT_LT(Clock::now() - last, std::chrono::seconds(4));
            last = Clock::now();
        }
        for (int i = 0; i < 20; ++i)
            edit();
    }
    server->kill();
    ASSERT_GT(acked_before_bound, 0);

    auto restored = rid_uri::loader::replay_recovery_journal(file);
    ASSERT_TRUE(restored) << restored.error().to_string();
    const std::string notes = (*restored)->notes().value_or("");
    ASSERT_TRUE(notes.starts_with("edit ")) << notes;
    const int journaled = std::stoi(notes.substr(5));
    EXPECT_GE(journaled, acked_before_bound);
    EXPECT_LE(journaled, acked);
}

}  // namespace
}  // namespace velloran::project_files_api_test
