// Routes that open a file the client names, as a careless or hostile client
// on the same machine tries them: the built server run alone, each route
// given a FIFO, a device, a socket and a folder, and a part named at the
// names' cap imported from a file and from inline content.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "test_client.hpp"

namespace velloran::path_opening_api_test {
namespace {

namespace fs = std::filesystem;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

// A Unix socket bound at `path` for the life of the object.
class BoundSocket {
  public:
    explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

class PathOpeningApi : public velloran::test_support::EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        id_ = follow_new_project();
        ASSERT_FALSE(id_.empty());
    }

    std::string create(const std::string& type) {
        const auto created =
            client_->post("/projects/" + id_ + "/operations", Json{{"type", type}});
        EXPECT_EQ(created.status, 200u) << created.body;
        const auto event = events_->next_of_type("operation.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["operation"]["id"].get<std::string>() : std::string();
    }

    // Posts the body on a connection of its own. A route that opens a FIFO
    // for reading in the old, blocking way waits for a writer: the test
    // becomes that writer (which is only possible while someone reads the
    // FIFO), so that such a route answers, late, instead of never.
    HttpResponse post_naming(const std::string& target, const Json& body, const fs::path& fifo) {
        auto answer = std::async(std::launch::async, [&] {
            HttpClient own(server_->port());
            return own.post(target, body);
        });
        bool blocked_reader = false;
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0)
                continue;  // ENXIO: nobody reads it
            blocked_reader = true;
            (void)::write(writer, "x", 1);
            ::close(writer);
        }
        EXPECT_FALSE(blocked_reader) << target << " opened the FIFO and waited for a writer";
        return answer.get();
    }

    std::string id_;
};

TEST_F(PathOpeningApi, EveryRouteThatOpensAPathRefusesWhatIsNoRegularFile) {
    const fs::path files = home_folder("odd");
    const fs::path fifo = files / "tools.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket = files / "tools.sock";
    const BoundSocket bound(socket);
    ASSERT_TRUE(bound.bound());
    const fs::path folder = home_folder("odd/a-folder.dxf");

    const std::string raster = create("laser_raster");
    const std::string finish = create("surface_finish");
    const std::string project = "/projects/" + id_;
    struct Route {
        std::string target;
        Json body;               // "path" is added
        std::string prefix;      // the message's start before the reason
        bool names_file = true;  // the attaches name only what the file is
    };
    const std::vector<Route> routes = {
        {"/tools:import-vtdb", Json::object(), "Cannot open "},
        {project + "/parts:import-dxf", Json::object(), "dxf import failed: Cannot read '"},
        {project + "/parts:import-svg", Json::object(), "svg import failed: Failed to load SVG"},
        {project + "/parts:import-step", Json::object(), "step import failed: Cannot read '"},
        {project + "/parts:import-gerber", Json::object(), "gerber import failed: Cannot read '"},
        {project + "/parts:import-excellon", Json::object(),
         "excellon import failed: Cannot read '"},
        {project + "/operations/" + raster + "/image", Json::object(),
         "could not read the image: ", false},
        {project + "/operations/" + finish + "/surface", Json{{"format", "stl"}},
         "could not read the surface source: ", false},
    };
    struct Odd {
        fs::path path;
        std::string kind;
    };
    const std::vector<Odd> odd = {
        {fifo, "a FIFO"},
        {"/dev/zero", "a character device"},
        {socket, "a socket"},
        {folder, "a directory"},
    };
    for (const Route& route : routes) {
        for (const Odd& file : odd) {
            Json body = route.body;
            body["path"] = file.path.string();
            const HttpResponse answer = post_naming(route.target, body, fifo);
            EXPECT_EQ(answer.status, 422u) << route.target << " " << file.path << answer.body;
            const std::string message = answer.json().value("message", "");
            EXPECT_TRUE(message.starts_with(route.prefix)) << message;
            EXPECT_TRUE(message.ends_with(file.kind + ", not a regular file")) << message;
            if (route.names_file) {
                EXPECT_NE(message.find(file.path.filename().string()), std::string::npos)
                    << message;
            }
        }
    }
    // Nothing was imported or attached, and the library answers.
    EXPECT_EQ(client_->get(project + "/parts").json(), Json::array());
    EXPECT_EQ(client_->get("/tools").status, 200u);
    EXPECT_EQ(client_->get(project + "/operations/" + raster).json()["image_attached"], false);
}

// The name of a part is the client's text, up to the cap of every name: it
// never becomes a staged file's name, whose length the file system bounds
// at 255 bytes.
TEST_F(PathOpeningApi, APartNamedUpToTheCapImportsUnderThatName) {
    const fs::path files = home_folder("drawings");
    const fs::path drawing = files / "square.dxf";
    const std::string dxf =
        "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n90\n4\n70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n"
        "10\n20\n10\n10\n0\n20\n10\n0\nENDSEC\n0\nEOF\n";
    std::ofstream(drawing, std::ios::binary) << dxf;
    std::string two_byte;
    for (int i = 0; i < 200; ++i)
        two_byte += "\xc3\xa9";  // é
    std::string at_cap(256, 'n');
    const std::vector<std::string> names = {std::string(252, 'n'), at_cap, two_byte};
    std::vector<std::string> made;
    for (const std::string& name : names) {
        for (const Json& source : {Json{{"path", drawing.string()}}, Json{{"content", dxf}}}) {
            Json body = source;
            body["name"] = name;
            const auto imported = client_->post("/projects/" + id_ + "/parts:import-dxf", body);
            EXPECT_EQ(imported.status, 200u) << name.size() << " bytes: " << imported.body;
            made.push_back(name);
        }
    }
    std::vector<std::string> listed;
    for (const Json& part : client_->get("/projects/" + id_ + "/parts").json())
        listed.push_back(part["name"].get<std::string>());
    std::sort(listed.begin(), listed.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(listed, made);

    // One past the cap is refused, and says why.
    const auto refused = client_->post("/projects/" + id_ + "/parts:import-dxf",
                                       Json{{"path", drawing.string()}, {"name", at_cap + "n"}});
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_EQ(refused.json()["message"], "name is 257 characters long, more than the limit of 256");
}

}  // namespace
}  // namespace velloran::path_opening_api_test
