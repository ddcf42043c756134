// The lifecycle routes over real sockets as a client meets them: a user's
// missing or wrong project file answered as the user's error, and a project
// closed and opened again at once while other requests still hold it.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/uuid.hpp"
#include "lib_service/address.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "test_client.hpp"
#include "velloran_server/launch/launch.hpp"

namespace velloran_server::project_files_http_test {
namespace {

using testing::HttpClient;
using testing::Json;

// A fresh folder under the temporary folder, removed at the end.
class TempDir {
  public:
    // A new uuid in the name gives two runs at the same time a folder of their own, so none of
    // them finds files left by another.
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("velloran-files-test-" + lib_base::new_uuid_string())) {
        std::filesystem::create_directories(path_);
    }
    // The "locked" folder gets its permissions back first, because remove_all cannot delete
    // entries inside a folder its owner may not write to. Both calls take an error_code: "locked"
    // does not exist when the test ran as root or ended early, and a destructor must not throw.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_ / "locked", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Members are destroyed in reverse order, so the server goes before the folder that holds its
// library.db is removed. Keep `dir` declared first.
struct Launched {
    TempDir dir;
    launch::EmbeddedServer server;
};

std::unique_ptr<Launched> launch_for_test() {
    // Held by pointer so that the TempDir is never copied: a copy's destructor would delete the
    // folder under the object still using it.
    auto launched = std::make_unique<Launched>();
    // Port 0 lets the system choose a free port, which the tests read back from server.port, so
    // tests running side by side do not collide.
    auto server = launch::launch_server(lib_service::SocketAddress::v4({127, 0, 0, 1}, 0),
                                        launched->dir.path() / "library.db");
    if (!server)
        throw std::runtime_error(server.error().to_string());
    launched->server = std::move(*server);
    return launched;
}

// Throws instead of asserting, since GoogleTest's ASSERT macros work just in functions that return
// void. The exception still fails the calling test.
std::string new_project(HttpClient& client) {
    const auto created = client.post("/projects:new", Json{{"name", "files"}});
    if (created.status != 201)
        throw std::runtime_error("no new project: " + created.body);
    return created.json().at("id").get<std::string>();
}

TEST(ProjectFileAnswers, UsersMissingOrWrongFileIsTheUsersError) {
    auto s = launch_for_test();
    HttpClient client(s->server.port);
    const auto& dir = s->dir.path();
    // Used twice below: opened as if it were a project, and named as a folder in the save to
    // drawing.dxf/x.vel.
    std::ofstream(dir / "drawing.dxf") << "0\nSECTION\n";
    std::filesystem::create_directories(dir / "folder");
    // Files the loader would have written a project's tables into before
    // finding no project in them: an empty one, a database holding no table,
    // and one whose start says SQLite and whose rest is none.
    std::ofstream(dir / "empty.vel").flush();
    {
        auto blank = rid_uri::persistence::Database::open(dir / "blank.vel");
        ASSERT_TRUE(blank.has_value());
        // Making and dropping a table forces SQLite to write its file header, which gives a real
        // database with an empty schema. The enclosing block closes the connection before the
        // bytes are read below.
        ASSERT_TRUE(blank->execute("CREATE TABLE t (x); DROP TABLE t;").has_value());
    }
    // The length 16 is given because the text ends in a NUL byte, which a plain const char*
    // conversion would drop. The file is 616 bytes: the 16 of the header and 600 of filler.
    std::ofstream(dir / "broken.vel", std::ios::binary)
        << std::string("SQLite format 3\0", 16) << std::string(600, 'x');
    // The bytes of the three files before any request, compared again after the cases: a refused
    // open must not have written to the file it refused.
    std::map<std::string, std::string> untouched;
    for (const char* name : {"empty.vel", "blank.vel", "broken.vel"}) {
        std::ifstream in(dir / name, std::ios::binary);
        untouched[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string id = new_project(client);
    ASSERT_EQ(
        client.post("/projects/" + id + ":save", Json{{"path", (dir / "p.vel").string()}}).status,
        200u);
    const std::string long_name(300, 'n');
    // 10 << 20 is 10485760 characters; the slash put in front in the cases makes the 10485761
    // bytes named in the expected message.
    const std::string huge(10 << 20, 'p');
    struct Case {
        std::string route;
        Json body;
        unsigned status;
        std::string message;
    };
    const std::string open = "/projects:open";
    const std::string save = "/projects/" + id + ":save";
    // 404 stands for something that is not there, 422 for something of the wrong kind or form. For
    // /nonexistent/dir/x the message names the topmost missing folder, /nonexistent, and not the
    // direct parent. The 300-byte name breaks the limit of 255 for one name, and its message
    // quotes the first 200 bytes followed by an ellipsis.
    const std::vector<Case> cases = {
        {open, Json{{"path", "/nonexistent/dir/x"}}, 404, "the folder /nonexistent does not exist"},
        {open, Json{{"path", (dir / "missing.vel").string()}}, 404,
         (dir / "missing.vel").string() + " does not exist"},
        {open, Json{{"path", (dir / "folder").string()}}, 422,
         (dir / "folder").string() + " is a folder, not a project file"},
        {open, Json{{"path", (dir / "library.db").string()}}, 422,
         "library.db is a Velloran tool library, not a project"},
        {open, Json{{"path", (dir / "drawing.dxf").string()}}, 422,
         "drawing.dxf is a drawing, not a project: use File \u25b8 Import"},
        {open, Json{{"path", (dir / "empty.vel").string()}}, 422,
         "empty.vel is empty, not a Velloran project file"},
        {open, Json{{"path", (dir / "blank.vel").string()}}, 422,
         "blank.vel is an SQLite database, not a Velloran project file"},
        {open, Json{{"path", (dir / "broken.vel").string()}}, 422,
         "broken.vel is not a Velloran project file: its database cannot be read"},
        {open, Json{{"path", 12345}}, 422, "path must be a string"},
        {open, Json{{"path", "/" + huge}}, 422,
         "path is 10485761 bytes long, more than the limit of 4096"},
        {open, Json{{"path", (dir / long_name).string()}}, 422,
         "a name in path is 300 bytes long, more than the limit of 255: " +
             long_name.substr(0, 200) + "\u2026"},
        {save, Json{{"path", "/nonexistent/dir/x"}}, 404, "the folder /nonexistent does not exist"},
        {save, Json{{"path", (dir / "drawing.dxf" / "x.vel").string()}}, 422,
         (dir / "drawing.dxf").string() + " is not a folder"},
        {save, Json{{"path", (dir / "folder").string()}, {"overwrite", true}}, 422,
         (dir / "folder").string() + " is a folder, not a project file"},
        {save, Json{{"path", 12345}}, 422, "path must be a string"},
        {save, Json{{"path", "/" + huge}}, 422,
         "path is 10485761 bytes long, more than the limit of 4096"},
    };
    for (const auto& c : cases) {
        const auto answer = client.post(c.route, c.body);
        // Cut to 120 characters so that a failing case with the 10 MB path does not flood the test
        // output.
        const std::string shown = c.body.dump().substr(0, 120);
        EXPECT_EQ(answer.status, c.status) << shown << " " << answer.body;
        // The default "" turns an answer without a message into an ordinary mismatch instead of an
        // exception that would end the loop before the remaining cases.
        EXPECT_EQ(answer.json().value("message", ""), c.message) << shown;
    }
    // A path of 12345 turned into text would be a relative file name, so a save that accepted it
    // could have left such a file in the working folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "12345"));
    for (const auto& [name, bytes] : untouched) {
        std::ifstream in(dir / name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
    }

    // Root may write anywhere: the folder refusal is a non-root user's.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir / "locked");
        // Read and exec without write: the folder can be listed and entered, but no file can be
        // created in it, so the save fails on permission and not on a missing folder.
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
        const auto answer = client.post(save, Json{{"path", (dir / "locked" / "x.vel").string()}});
        EXPECT_EQ(answer.status, 403u) << answer.body;
        EXPECT_EQ(answer.json().value("message", ""), "the folder " + (dir / "locked").string() +
                                                          " cannot be written: permission denied");
    }
    // None of them is the server's fault.
    const auto captured = client.get("/debug/exceptions");
    ASSERT_EQ(captured.status, 200u) << captured.body;
    EXPECT_EQ(captured.json().size(), 0u) << captured.body;
}

// Readers of the project hold its session for a moment after the close
// answers; the file must be free for the next open at once all the same.
TEST(ReopenAfterClose, EveryOpenAtOnceSucceeds) {
    constexpr int kRounds = 200;
    auto s = launch_for_test();
    HttpClient client(s->server.port);
    const std::string path = (s->dir.path() / "reopen.vel").string();
    std::string id = new_project(client);
    ASSERT_EQ(client.post("/projects/" + id + ":save", Json{{"path", path}}).status, 200u);

    // Guards `current`, which the readers copy while the main thread replaces it. `id` needs no
    // lock, since the main thread alone uses it.
    std::mutex id_mutex;
    std::string current = id;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            HttpClient own(s->server.port);
            while (!done.load()) {
                std::string target;
                {
                    std::lock_guard lock(id_mutex);
                    target = current;
                }
                // The answer is not checked: between a close and the next update of `current` the
                // readers ask for a project that is already closed, and either outcome is fine.
                // The requests exist to hold the session at awkward moments.
                own.get("/projects/" + target);
            }
        });
    }
    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto closed = client.post("/projects/" + id + ":close");
        ASSERT_EQ(closed.status, 204u) << closed.body;
        const auto reopened = client.post("/projects:open", Json{{"path", path}});
        // 201 means the file was loaded anew. A 200, the answer for a file that is still open,
        // would show that the close had not taken effect.
        EXPECT_EQ(reopened.status, 201u) << "round " << round << ": " << reopened.body;
        if (reopened.status != 201u)
            break;
        ++opened;
        id = reopened.json().at("id").get<std::string>();
        std::lock_guard lock(id_mutex);
        current = id;
    }
    // The readers use `s`, `current`, `id_mutex` and `done` by reference, so they must be stopped
    // and joined before these locals go out of scope.
    done.store(true);
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(opened, kRounds);
}

}  // namespace
}  // namespace velloran_server::project_files_http_test
