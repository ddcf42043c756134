// A project file as the server holds it, as a client meets it: the built
// server run alone, one file open once however it is named and by one
// server at a time, files that are no project, a file on a read-only or a
// full disk, and the journal of a burst of edits that never pauses.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Saving one project over the file another project of this same server
// holds is refused as that, naming the project that has it open.
TEST_F(ProjectFiles, ASaveOverAFileThisServerHoldsNamesTheProjectThatHasIt) {
    const fs::path file = saved_file(files_ / "held.vlrn");
    const auto opened = open(*client_, file);
    ASSERT_EQ(opened.status, 201u) << opened.body;
    const std::string holder = opened.json()["id"];
    const std::string other = client_->post("/projects:new", Json{{"name", "B"}}).json()["id"];
    const auto over = client_->post("/projects/" + other + ":save",
                                    Json{{"path", file.string()}, {"overwrite", true}});
    ASSERT_EQ(over.status, 409u) << over.body;
    EXPECT_EQ(over.json()["code"], "conflict");
    EXPECT_EQ(over.json()["message"],
              file.string() + " is open in this server as project " + holder +
                  " (Fixture); close it there first, or save this project under another "
                  "name");
    EXPECT_EQ(over.json()["details"]["project_id"], holder);
}

// A body that is not UTF-8 is refused before any route reads it, and one
// that is no JSON object by the routes that read one: never read as text
// the client did not send, nor as no body (which a save takes as "save in
// place").
TEST_F(ProjectFiles, ABodyThatIsNotJsonInUtf8IsRefusedOnEveryRoute) {
    const fs::path file = saved_file(files_ / "kept.vlrn");
    const auto opened = open(*client_, file);
    ASSERT_EQ(opened.status, 201u) << opened.body;
    const std::string id = opened.json()["id"];
    ASSERT_EQ(set_notes(id, "unsaved edit").status, 200u);
    const auto written = fs::last_write_time(file);
    const std::string invalid_name = (files_ / "caf\xff.vlrn").string();
    const struct {
        std::string method;
        std::string target;
        std::string body;
    } cases[] = {
        // A byte that is no UTF-8 in the path, a lone surrogate, and a body
        // cut short: none of them a request to save in place.
        {"POST", "/projects/" + id + ":save", "{\"path\":\"" + invalid_name + "\"}"},
        {"POST", "/projects/" + id + ":save", R"({"path":"\ud800.vlrn"})"},
        {"POST", "/projects/" + id + ":save", R"({"path":"\ud800\u0041.vlrn"})"},
        {"POST", "/projects/" + id + ":save", R"({"path": )"},
        {"POST", "/projects/" + id + ":save", "[1]"},
        {"POST", "/projects/" + id + ":close", "{\"force\":true,\"x\":\"\xc3\"}"},
        {"POST", "/projects:new", "{\"name\":\"\xed\xa0\x80\"}"},
        {"POST", "/projects:open", "{\"path\":\"" + invalid_name + "\"}"},
        {"PUT", "/projects/" + id + "/setup/notes", R"({"notes":"\udc00"})"},
    };
    for (const auto& c : cases) {
        const auto refused = client_->request(c.method, c.target, c.body);
        EXPECT_EQ(refused.status, 400u) << c.method << " " << c.target << ": " << refused.body;
        EXPECT_EQ(refused.json()["code"], "validation_failed") << c.target;
    }
    // Nothing was saved, in place or under another name; the edit is still
    // unsaved and the project still open.
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_FALSE(fs::exists(invalid_name));
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(files_))
        ++names;
    EXPECT_EQ(names, 1u);
    const auto project = client_->get("/projects/" + id);
    ASSERT_EQ(project.status, 200u);
    EXPECT_EQ(project.json()["dirty"], true);
    EXPECT_EQ(project.json()["notes"], "unsaved edit");
    // JSON white space alone is no body; an escaped pair and a backslash
    // before a "u" are text like any other.
    EXPECT_EQ(client_->request("GET", "/projects/" + id, " \r\n").status, 200u);
    EXPECT_EQ(client_
                  ->request("PUT", "/projects/" + id + "/setup/notes",
                            R"({"notes":"\ud83d\ude00 \\ud800"})")
                  .status,
              200u);
    EXPECT_EQ(client_->get("/projects/" + id).json()["notes"], "\U0001F600 \\ud800");
}

// A path the file system cannot follow, or a folder that takes no files, is
// the client's mistake: a 4xx naming the path and the reason, nothing
// recorded as a fault of the server.
TEST_F(ProjectFiles, PathsTheFileSystemCannotFollowAreRefusedWithTheReason) {
    fs::create_symlink(files_ / "loop-b.vlrn", files_ / "loop-a.vlrn");
    fs::create_symlink(files_ / "loop-a.vlrn", files_ / "loop-b.vlrn");
    const fs::path plain = files_ / "plain.txt";
    std::ofstream(plain) << "a file";
    const auto shown = [](const fs::path& path) { return path.string(); };
    const struct {
        fs::path path;
        unsigned status;
        std::string message;
    } opens[] = {
        {files_ / "loop-a.vlrn", 422u,
         shown(files_ / "loop-a.vlrn") + " cannot be opened: its symbolic links form a loop"},
        {plain / "x.vlrn", 422u,
         shown(plain / "x.vlrn") + " cannot be opened: " + shown(plain) +
             " is a file, not a folder"},
    };
    for (const auto& c : opens) {
        const auto refused = open(*client_, c.path);
        EXPECT_EQ(refused.status, c.status) << refused.body;
        EXPECT_EQ(refused.json()["message"], c.message) << refused.body;
        EXPECT_EQ(refused.json()["details"]["path"], c.path.string());
    }

    const std::string id = client_->post("/projects:new", Json{{"name", "P"}}).json()["id"];
    const struct {
        fs::path path;
        unsigned status;
        std::string message;
    } saves[] = {
        {"/proc/x.vlrn", 422u,
         "no file can be made in the folder /proc: no such file or directory"},
        {files_ / "loop-a.vlrn", 422u,
         shown(files_ / "loop-a.vlrn") + " cannot be written: its symbolic links form a loop"},
        {plain / "x.vlrn", 422u, shown(plain) + " is not a folder"},
        {files_ / "missing" / "deeper" / "x.vlrn", 404u,
         "the folder " + shown(files_ / "missing") + " does not exist"},
    };
    for (const auto& c : saves) {
        const auto refused =
            client_->post("/projects/" + id + ":save", Json{{"path", c.path.string()}});
        EXPECT_EQ(refused.status, c.status) << c.path << ": " << refused.body;
        EXPECT_EQ(refused.json()["message"], c.message) << refused.body;
        EXPECT_EQ(refused.json()["details"]["path"], c.path.string());
    }
    EXPECT_FALSE(fs::exists(files_ / "missing"));
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
}

// The server of a test that needs a disk of its own, mounted in the
// server's own mount namespace (ServerProcess::start_server_with_mounts).
// Where this machine makes none (a user who is not root, without user
// namespaces) the test is skipped, as scripts/check_skips.py allows for a run
// that is not root's.
class ProjectFilesOnMounts : public ::testing::Test {
  protected:
    bool start(const std::vector<velloran_server::testing::PrivateMount>& mounts) {
        std::string why;
        server_ = ServerProcess::start_server_with_mounts(VELLORAN_EXE, mounts, why);
        if (!server_) {
            skipped_ = "needs a private mount namespace: " + why;
            return false;
        }
        client_ = std::make_unique<HttpClient>(server_->port());
        return true;
    }
    void TearDown() override {
        client_.reset();
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->output();
        }
    }
    fs::path saved_file(const fs::path& path) {
        auto project = rid_uri::project::Project::create(
            "Fixture", "Oak", {200, 100, 10}, rid_uri::project::Machine::create("Router"));
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        return path;
    }

    std::string skipped_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<HttpClient> client_;
};

TEST_F(ProjectFilesOnMounts, AFileOnAReadOnlyDiskOpensReadOnlyAndIsNotSavedThere) {
    using velloran_server::testing::PrivateMount;
    if (!start({PrivateMount::read_only_view("writable", "read-only")}))
        GTEST_SKIP() << skipped_;
    // The view shows the file written into its source after the mount.
    saved_file(server_->home() / "writable" / "archive.vlrn");
    const fs::path file = server_->home() / "read-only" / "archive.vlrn";
    const fs::path files = server_->home() / "projects";
    fs::create_directories(files);

    const auto opened = client_->post("/projects:open", Json{{"path", file.string()}});
    ASSERT_EQ(opened.status, 201u) << opened.body;
    EXPECT_EQ(opened.json()["read_only"], true);
    EXPECT_EQ(opened.json()["name"], "Fixture");
    const std::string id = opened.json()["id"];

    ASSERT_EQ(client_
                  ->request("PUT", "/projects/" + id + "/setup/notes",
                            Json{{"notes", "edited in memory"}}.dump())
                  .status,
              200u);
    const auto refused = client_->post("/projects/" + id + ":save");
    ASSERT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(refused.json()["code"], "conflict");
    EXPECT_EQ(refused.json()["message"],
              file.string() +
                  " is on a read-only disk and cannot be saved there; save the project with a "
                  "path in a writable folder");

    const fs::path copy = files / "archive-copy.vlrn";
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

TEST_F(ProjectFilesOnMounts, ASaveOnAFullDiskSaysTheDiskIsFullAndWhichFile) {
    using velloran_server::testing::PrivateMount;
    if (!start({PrivateMount::small_disk("small-disk", 32 * 1024)}))
        GTEST_SKIP() << skipped_;
    const std::string id = client_->post("/projects:new", Json{{"name", "Big"}}).json()["id"];
    const fs::path file = server_->home() / "small-disk" / "big.vlrn";
    const auto failed = client_->post("/projects/" + id + ":save", Json{{"path", file.string()}});
    ASSERT_EQ(failed.status, 507u) << failed.body;
    EXPECT_EQ(failed.json()["code"], "insufficient_storage");
    EXPECT_EQ(failed.json()["details"]["path"], file.string());
    const std::string message = failed.json()["message"];
    EXPECT_TRUE(
        message.starts_with("save failed: the disk holding " + file.string() + " is full ("))
        << message;
    // A full disk is the user's to mend, not a fault of the server.
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
}

// A save-as whose file fits the disk but whose log, folded into it, does
// not: the disk is larger than the room a nearly full disk leaves, so only
// the failing write itself can tell that it was the room.
TEST_F(ProjectFilesOnMounts, ASaveAsWhoseLogDoesNotFitSaysTheDiskIsFull) {
    using velloran_server::testing::PrivateMount;
    constexpr size_t kNotesBytes = 6u << 20;
    constexpr size_t kDiskBytes = 10u << 20;
    if (!start({PrivateMount::small_disk("small-disk", kDiskBytes)}))
        GTEST_SKIP() << skipped_;
    // Written by the engine: a route takes notes of at most 64 KiB.
    auto project = rid_uri::project::Project::create("Large", "Oak", {200, 100, 10},
                                                     rid_uri::project::Machine::create("Router"));
    std::string notes(kNotesBytes, 'n');
    for (size_t i = 0; i < notes.size(); i += 97)
        notes[i] = static_cast<char>('a' + i % 26);
    project->set_notes(notes);
    const fs::path source = server_->home() / "large.vlrn";
    ASSERT_TRUE(rid_uri::project::save_project_file(project, source));
    ASSERT_GT(fs::file_size(source), kNotesBytes);
    ASSERT_LT(fs::file_size(source), kDiskBytes);

    const auto opened = client_->post("/projects:open", Json{{"path", source.string()}});
    ASSERT_EQ(opened.status, 201u) << opened.body;
    const std::string id = opened.json()["id"];
    const fs::path file = server_->home() / "small-disk" / "large.vlrn";
    const auto failed = client_->post("/projects/" + id + ":save", Json{{"path", file.string()}});
    ASSERT_EQ(failed.status, 507u) << failed.body;
    EXPECT_EQ(failed.json()["code"], "insufficient_storage");
    EXPECT_EQ(failed.json()["details"]["path"], file.string());
    const std::string message = failed.json()["message"];
    EXPECT_TRUE(
        message.starts_with("save failed: the disk holding " + file.string() + " is full ("))
        << message;
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
    // Nothing is left on the disk, and the project keeps its own file.
    EXPECT_TRUE(fs::is_empty(server_->home() / "small-disk"));
    const auto saved = client_->post("/projects/" + id + ":save");
    EXPECT_EQ(saved.status, 200u) << saved.body;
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
