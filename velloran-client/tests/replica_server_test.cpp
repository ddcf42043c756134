// A project replica of the built server: opened (subscribed before the state
// is read), kept by the server's own events, found its created entities,
// and closed with the release the server sees.

#include <dirent.h>

#include <fstream>
#include <set>
#include <thread>

#include "lib_service/ws_client.hpp"
#include "replica_support.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "velloran_client/rest/projects.hpp"

namespace velloran_client::project {
namespace {

using namespace testing;
using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

// What the client did, in order: "connect", each frame it sent ("frame
// <type>") and each request ("<method> <path>").
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class JournalTransport final : public rest::HttpTransport {
  public:
    JournalTransport(std::shared_ptr<const rest::HttpTransport> inner, Journal& journal,
                     std::string origin)
        : inner_(std::move(inner)), journal_(journal), origin_(std::move(origin)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        journal_.add(request.method + " " + request.url.substr(origin_.size()));
        return inner_->execute(request);
    }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    Journal& journal_;
    std::string origin_;
};

class JournalConnection final : public lib_service::WsConnection {
  public:
    JournalConnection(std::shared_ptr<lib_service::WsConnection> inner, Journal& journal)
        : inner_(std::move(inner)), journal_(journal) {}
    void send(const Json& frame) override {
        journal_.add("frame " + frame["type"].get<std::string>());
        inner_->send(frame);
    }
    void close() override { inner_->close(); }

  private:
    std::shared_ptr<lib_service::WsConnection> inner_;
    Journal& journal_;
};

// The system names of the process's threads.
std::multiset<std::string> thread_names() {
    std::multiset<std::string> out;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) {
            out.insert(name);
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return out;
}

class ReplicaAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    // A window client whose requests and stream frames go into `journal`.
    std::shared_ptr<rest::ApiClient> client(Journal& journal, ReplicaOptions& options) {
        auto client = std::make_shared<rest::ApiClient>(*rest::new_api_client(
            "http://127.0.0.1:" + std::to_string(server_->port()), rest::window_client_options()));
        client->transport =
            std::make_shared<JournalTransport>(client->transport, journal, client->origin);
        options.connector = [inner = subscription::client_connector(*client),
                             &journal](lib_service::WsCallbacks callbacks)
            -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            journal.add("connect");
            auto connection = inner(std::move(callbacks));
            if (!connection) {
                return connection;
            }
            return std::make_shared<JournalConnection>(std::move(*connection), journal);
        };
        return client;
    }

    static std::unique_ptr<ServerProcess> server_;
};

std::unique_ptr<ServerProcess> ReplicaAgainstServer::server_;

std::string rectangle_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

int64_t acknowledged(const velloran_server::testing::HttpResponse& response) {
    const auto header = response.header("X-Project-Revision");
    EXPECT_TRUE(header.has_value()) << response.body;
    return header ? std::stoll(*header) : 0;
}

// The server acknowledges no subscription to a project it does not hold,
// so opening one fails before any read (the read failing after a subscribe
// is played over a scripted stream in project_replica_test.cpp).
TEST_F(ReplicaAgainstServer, AnUnknownProjectIsRefusedAtTheSubscribeBeforeAnyRead) {
    Journal journal;
    ReplicaOptions options;
    const auto c = client(journal, options);
    options.subscription.attempts = 2;
    options.subscription.ack_timeout = 2s;
    options.subscription.sleep = [](std::chrono::nanoseconds, const lib_base::StopSignal& stop) {
        return stop.stop_requested();
    };
    const auto opened = open_project_replica(c, "p_000000000000", true, std::move(options));
    ASSERT_FALSE(opened);
    EXPECT_EQ(fmt_client_error(opened.error()),
              "internal: the server did not acknowledge the subscription");
    EXPECT_EQ(journal.all(), (std::vector<std::string>{"connect", "frame subscribe", "connect",
                                                       "frame subscribe"}));
}

TEST_F(ReplicaAgainstServer, FollowsTheServersEventsFindsCreationsAndReleasesOnce) {
    HttpClient http(server_->port());
    const auto created = http.post("/projects:new", Json{{"name", "Replica"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];

    Journal journal;
    ReplicaOptions options;
    const auto c = client(journal, options);
    auto opened = open_project_replica(c, id, true, std::move(options));
    ASSERT_TRUE(opened) << fmt_client_error(opened.error());
    ReplicaCore& core = *opened->core;
    EXPECT_EQ(journal.all(),
              (std::vector<std::string>{"connect", "frame subscribe", "GET /projects/" + id}));
    // Each thread names itself as it starts: wait (bounded) until all three
    // have.
    const auto all_named = [] {
        const auto names = thread_names();
        return names.count("velloran-replic") == 1 && names.count("velloran-notify") == 1 &&
               names.count("velloran-reconc") == 1;
    };
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!all_named() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(all_named());
    auto recorder = std::make_shared<Recorder>();
    add_project_listener(core, recorder);

    const int64_t before_import = core.current_state()->revision();
    const auto imported =
        http.post("/projects/" + id + "/parts:import-dxf", Json{{"content", rectangle_dxf()}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = find_created_part(core, before_import, acknowledged(imported));
    ASSERT_TRUE(part) << fmt_client_error(part.error());
    ASSERT_FALSE(part->paths.empty());

    const int64_t before_create = core.current_state()->revision();
    const auto pocket = http.post("/projects/" + id + "/operations",
                                  Json{{"type", "pocket"},
                                       {"name", "Pocket"},
                                       {"edge", Json{{"path_id", part->paths[0].id}}}});
    ASSERT_EQ(pocket.status, 200u) << pocket.body;
    const int64_t after_create = acknowledged(pocket);
    const auto operation = find_created_operation(core, before_create, after_create);
    ASSERT_TRUE(operation) << fmt_client_error(operation.error());
    EXPECT_EQ(operation->name, "Pocket");
    EXPECT_EQ(operation->type, "pocket");
    const auto again = find_created_operation(core, before_create, after_create);
    ASSERT_FALSE(again);
    EXPECT_EQ(fmt_client_error(again.error()), "no created entity in revisions (" +
                                                   std::to_string(before_create) + ", " +
                                                   std::to_string(after_create) + "]");
    EXPECT_TRUE(wait_for_replica_revision(core, after_create));
    // Event by event, the replica holds what a fresh read gives.
    const auto fresh = rest::fetch_project_state(*c, id);
    ASSERT_TRUE(fresh) << fmt_client_error(fresh.error());
    ASSERT_TRUE(wait_for_replica_revision(core, fresh->project.revision));
    EXPECT_EQ(core.current_state()->revision(), fresh->project.revision);
    EXPECT_EQ(core.current_state()->to_dto().parts, fresh->parts);
    EXPECT_EQ(core.current_state()->operations.size(), fresh->operations.size());
    EXPECT_EQ(recorder->wait_for(1).front(), "part_imported " + part->part.id);

    // The watchdog may probe at any time; what close itself sends is the
    // unsubscribe, then the release, once.
    const auto sent_but_reads = [&journal] {
        std::vector<std::string> out;
        for (std::string& line : journal.all()) {
            if (!line.starts_with("GET ")) {
                out.push_back(std::move(line));
            }
        }
        return out;
    };
    const size_t before_close = sent_but_reads().size();
    EXPECT_TRUE(close_project_replica(core));
    const auto after_close = sent_but_reads();
    EXPECT_EQ(std::vector<std::string>(after_close.begin() + before_close, after_close.end()),
              (std::vector<std::string>{"frame unsubscribe", "POST /projects/" + id + ":close"}));
    // Released: closed on the server, or (while the server has not yet taken
    // the unsubscribe) held by no client.
    const auto open = rest::fetch_open_projects(*c);
    ASSERT_TRUE(open) << fmt_client_error(open.error());
    for (const records::ProjectSummaryDto& project : *open) {
        if (project.id == id) {
            EXPECT_EQ(project.clients, 0);
        }
    }
    EXPECT_TRUE(close_project_replica(core));
    EXPECT_EQ(sent_but_reads(), after_close);
}

}  // namespace
}  // namespace velloran_client::project
