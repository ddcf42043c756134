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
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_client::project::replica_server_test {
namespace {

using namespace testing;
using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

// What the client did, in order: "connect", each frame it sent ("frame
// <type>") and each request ("<method> <path>").
struct Journal {
    // Guards `lines`: the test reads them while the replica's own threads, such as the watchdog,
    // may be adding requests and frames.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Returns a copy taken under the lock, so a caller can walk or compare the lines while other
    // threads go on adding.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Passes each request on to the transport it wraps after noting it, so a request that fails still
// leaves its line. The journal is held by reference and must outlive the client; the tests declare
// it first, so it is destroyed last.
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

// Notes the type of each outgoing frame before handing it on. Closing the connection is passed
// through without a line, so the journal shows a reconnect by its next "connect" and not by the
// close before it.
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
    // A directory that did not open yields no entries, and so an empty set instead of a read
    // through a null pointer.
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread may end between the listing and the opening of its file; the read then fails
        // and the entry is skipped.
        if (std::getline(comm, name)) {
            out.insert(name);
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return out;
}

// Shares one server process among the suite's tests, started before the first and ended after the
// last. Projects made by one test stay on the server for the next, so a test works on an id of its
// own and does not count what the server holds.
class ReplicaAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    // A window client whose requests and stream frames go into `journal`.
    std::shared_ptr<rest::ApiClient> client(Journal& journal, ReplicaOptions& options) {
        auto client = std::make_shared<rest::ApiClient>(*rest::new_api_client(
            "http://127.0.0.1:" + std::to_string(server_->port()), rest::window_client_options()));
        // The present transport is handed to the wrapper before the pointer is replaced, so the
        // wrapper forwards to the real one and not to itself.
        client->transport =
            std::make_shared<JournalTransport>(client->transport, journal, client->origin);
        // The inner connector is built here, once, from the client; only connecting happens later,
        // at each call. This fills the caller's `options`, so `client()` has to run before the
        // options are moved into the open. The journal is captured by reference and must live as
        // long as the connector does.
        options.connector = [inner = subscription::client_connector(*client),
                             &journal](lib_service::WsCallbacks callbacks)
            -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            // Noted before the attempt, so a connection that fails is counted too; its error is
            // then returned unwrapped.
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
    // One LINE entity as pairs of group code and value: 8 is the layer, 10 and 20 the start point,
    // 11 and 21 the end point. Each value needs its own line, hence the newline after every
    // number.
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    // Each line starts where the one before ended, and the last returns to (10, 10), so the four
    // form one closed outline 40 wide and 30 high.
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// Reads the revision a write was acknowledged at, the upper bound for the find calls. A missing
// header is recorded as a failure and gives 0; EXPECT is used because an ASSERT cannot return from
// a function with a result. A header that does not begin with a number makes `stoll` throw.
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
    // Two attempts of at most two seconds each keep the wait for an acknowledgement that never
    // comes short, and still show that the subscribe is tried again.
    options.subscription.attempts = 2;
    options.subscription.ack_timeout = 2s;
    // Stands in for the pause between attempts: it returns at once and only reports whether a stop
    // was asked for, so the retry costs no time.
    options.subscription.sleep = [](std::chrono::nanoseconds, const lib_base::StopSignal& stop) {
        return stop.stop_requested();
    };
    const auto opened = open_project_replica(c, "p_000000000000", true, std::move(options));
    ASSERT_FALSE(opened);
    EXPECT_EQ(fmt_client_error(opened.error()),
              "internal: the server did not acknowledge the subscription");
    // Both attempts show as a connect with its subscribe. The exact comparison also proves the
    // negative: a read of the project would have added a GET line.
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
    // The order matters: with the subscription in place first, a change made while the state is
    // being read still arrives as an event. Reading first would leave a gap in which a change
    // could be missed.
    EXPECT_EQ(journal.all(),
              (std::vector<std::string>{"connect", "frame subscribe", "GET /projects/" + id}));
    // Each thread names itself as it starts: wait (bounded) until all three
    // have.
    const auto all_named = [] {
        const auto names = thread_names();
        // Linux keeps at most 15 characters of a thread's name, so the expected names end there:
        // `velloran-` takes nine and leaves six. Asking for a count of exactly one also rejects a
        // second thread of the same name.
        return names.count("velloran-replic") == 1 && names.count("velloran-notify") == 1 &&
               names.count("velloran-reconc") == 1;
    };
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!all_named() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(all_named());
    auto recorder = std::make_shared<Recorder>();
    // Added after the open, so the recorder hears only what follows; the check of its first line
    // further down relies on the import being the first edit.
    add_project_listener(core, recorder);

    // Taken before the write, as the lower bound of the search. The range leaves this revision out
    // and includes the acknowledged one: from 4 to 6, the revisions 5 and 6 are looked at.
    const int64_t before_import = core.current_state()->revision();
    // The edits go through a plain HTTP client that does not write to the journal, so the
    // journal's lines are the replica's own traffic and this test's reads through `c`.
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
    // A created entity is handed out once: the same search over the same range now finds nothing,
    // and the error names the range it covered.
    const auto again = find_created_operation(core, before_create, after_create);
    ASSERT_FALSE(again);
    EXPECT_EQ(fmt_client_error(again.error()), "no created entity in revisions (" +
                                                   std::to_string(before_create) + ", " +
                                                   std::to_string(after_create) + "]");
    EXPECT_TRUE(wait_for_replica_revision(core, after_create));
    // Event by event, the replica holds what a fresh read gives.
    const auto fresh = rest::fetch_project_state(*c, id);
    ASSERT_TRUE(fresh) << fmt_client_error(fresh.error());
    // The read may answer for a later revision than the replica has reached, so the replica is
    // brought up to it before the two are compared.
    ASSERT_TRUE(wait_for_replica_revision(core, fresh->project.revision));
    EXPECT_EQ(core.current_state()->revision(), fresh->project.revision);
    EXPECT_EQ(core.current_state()->to_dto().parts, fresh->parts);
    EXPECT_EQ(core.current_state()->operations.size(), fresh->operations.size());
    EXPECT_EQ(recorder->wait_for(1).front(), "part_imported " + part->part.id);

    // The watchdog may probe at any time; what close itself sends is the
    // unsubscribe, then the release, once.
    const auto sent_but_reads = [&journal] {
        // Drops the reads, whose number depends on when the watchdog runs, and keeps connects,
        // frames and writes, which can be compared exactly.
        std::vector<std::string> out;
        for (std::string& line : journal.all()) {
            if (!line.starts_with("GET ")) {
                out.push_back(std::move(line));
            }
        }
        return out;
    };
    // Splits the journal at the close. If the stream never reconnected, two lines stand here, the
    // connect and the subscribe, and the slice compared below begins at the third.
    const size_t before_close = sent_but_reads().size();
    EXPECT_TRUE(close_project_replica(core));
    const auto after_close = sent_but_reads();
    EXPECT_EQ(std::vector<std::string>(after_close.begin() + before_close, after_close.end()),
              (std::vector<std::string>{"frame unsubscribe", "POST /projects/" + id + ":close"}));
    // Released: closed on the server, or (while the server has not yet taken
    // the unsubscribe) held by no client.
    const auto open = rest::fetch_open_projects(*c);
    ASSERT_TRUE(open) << fmt_client_error(open.error());
    // A project missing from the list passes, since the loop then checks nothing; one still listed
    // must have no clients.
    for (const records::ProjectSummaryDto& project : *open) {
        if (project.id == id) {
            EXPECT_EQ(project.clients, 0);
        }
    }
    // Closing again reports success but sends nothing: the journal without its reads is the same
    // as after the first close.
    EXPECT_TRUE(close_project_replica(core));
    EXPECT_EQ(sent_but_reads(), after_close);
}

using Differences = std::vector<std::string>;

// The fields of two operation records that differ, by name.
Differences operation_differences(const records::OperationDto& a, const records::OperationDto& b) {
    // Comparing field by field lets a failure name what differs instead of printing two whole
    // records. A field added to the record is not compared until it gets a line here.
    Differences out;
    const auto check = [&out](bool same, const std::string& name) {
        if (!same) {
            out.push_back(name);
        }
    };
    check(a.id == b.id, "id");
    check(a.type == b.type, "type");
    check(a.name == b.name, "name");
    check(a.enabled == b.enabled, "enabled");
    check(a.effective_enabled == b.effective_enabled, "effective_enabled");
    check(a.parent_group_id == b.parent_group_id, "parent_group_id");
    check(a.tool_preset_id == b.tool_preset_id, "tool_preset_id");
    check(a.edge == b.edge, "edge");
    check(a.islands == b.islands, "islands");
    // The values follow the field's name, so the text still begins with `properties` and can be
    // excused by that prefix.
    check(a.properties == b.properties,
          "properties " + a.properties.dump() + " against " + b.properties.dump());
    check(a.resolved == b.resolved,
          "resolved " + a.resolved.dump() + " against " + b.resolved.dump());
    check(a.tabs == b.tabs, "tabs");
    check(a.selector == b.selector, "selector");
    check(a.validation == b.validation,
          "validation " + Json(a.validation).dump() + " against " + Json(b.validation).dump());
    check(a.entry_point == b.entry_point, "entry_point");
    check(a.op_entry_strategy == b.op_entry_strategy, "op_entry_strategy");
    check(a.matched_paths == b.matched_paths, "matched_paths");
    check(a.surface_attached == b.surface_attached, "surface_attached");
    check(a.image_attached == b.image_attached, "image_attached");
    return out;
}

std::string box_text(const std::optional<records::BoundingBoxDto>& b) {
    if (!b) {
        return "none";
    }
    // The braces make a JSON array of the four numbers, which can never read the same as the
    // "none" of absent bounds.
    return Json({b->min_x, b->min_y, b->max_x, b->max_y}).dump();
}

// The part's layers below the top one with their path groups left out.
records::PartDto without_path_groups(records::PartDto part) {
    // The given layer loses its groups as well as those beneath it, and the recursion ends at the
    // layer without a base. Nothing is lost by that, as the top layer's groups have a check of
    // their own.
    part.path_groups.clear();
    if (part.base) {
        *part.base = without_path_groups(*part.base);
    }
    return part;
}

// The fields of two part entries that differ, by name (with the numbers of
// the bounds).
Differences part_differences(const records::PartStateDto& a, const records::PartStateDto& b) {
    Differences out;
    const auto check = [&out](bool same, const std::string& name) {
        if (!same) {
            out.push_back(name);
        }
    };
    check(a.part.id == b.part.id, "id");
    check(a.part.name == b.part.name, "name");
    check(a.part.source == b.part.source, "source");
    check(a.part.modifier == b.part.modifier, "modifier");
    // The milder name is given only when the whole parts are equal once the path groups are left
    // out. If the bounds differ as well, the result is plain `base`, which the standing exemption
    // for `base path_groups` does not cover.
    check(a.part.base == b.part.base,
          without_path_groups(a.part) == without_path_groups(b.part) ? "base path_groups" : "base");
    check(a.part.path_ids == b.part.path_ids, "path_ids");
    check(a.part.path_groups == b.part.path_groups, "path_groups");
    check(a.part.bbox == b.part.bbox,
          "bbox " + box_text(a.part.bbox) + " against " + box_text(b.part.bbox));
    check(a.part.width == b.part.width && a.part.height == b.part.height,
          "size " + Json({a.part.width, a.part.height}).dump() + " against " +
              Json({b.part.width, b.part.height}).dump());
    check(a.paths.size() == b.paths.size(), "path count");
    // Stops at the shorter list so that neither is read past its end; the count check above
    // reports the rest. With two paths against one, "path count" is named and only path 0 is
    // compared.
    for (size_t i = 0; i < std::min(a.paths.size(), b.paths.size()); ++i) {
        const records::PathDto& x = a.paths[i];
        const records::PathDto& y = b.paths[i];
        const std::string at = "path " + std::to_string(i) + " ";
        check(x.id == y.id, at + "id");
        check(x.name == y.name, at + "name");
        check(x.closed == y.closed, at + "closed");
        check(x.attributes == y.attributes, at + "attributes");
        check(x.modifier == y.modifier, at + "modifier");
        check(x.base == y.base, at + "base");
        check(x.direction == y.direction, at + "direction");
        // The lengths must be exactly equal, with no tolerance, and both are printed since a small
        // difference would not be visible from the name alone.
        check(x.length == y.length,
              at + "length " + Json(x.length).dump() + " against " + Json(y.length).dump());
    }
    return out;
}

// The differences but those whose names begin with one of `known`.
Differences unexplained(Differences found, const std::vector<std::string>& known) {
    // Works on its own copy of the list. The match is on the start of the text: `base` excuses
    // "base" and "base path_groups" but not "path 0 base", and `validation` excuses the entry
    // whatever values follow it.
    std::erase_if(found, [&known](const std::string& difference) {
        return std::any_of(known.begin(), known.end(), [&](const std::string& prefix) {
            return difference.starts_with(prefix);
        });
    });
    return found;
}

// Two closed rectangles side by side, as loose lines: two paths.
std::string two_rectangles_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    // The first outline spans x from 10 to 50 and the second from 60 to 70. The gap of 10 leaves
    // them no common end point, so the eight lines join into two paths and not one.
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + line(60, 10, 70, 10) +
           line(70, 10, 70, 20) + line(70, 20, 60, 20) + line(60, 20, 60, 10) +
           "0\nENDSEC\n0\nEOF\n";
}

// Every edit of the window through the typed calls (and, where the window
// has none, the plain write of the route), each followed by the replica's
// state against a fresh read of the same revision. The watchdog is off, so
// the replica holds only what its reducers made of the events; a reconcile
// would show as a line of the replica's or the watchdog's log target.
//
// Values the server computes and no event carries are left out of the
// comparison: an operation's validation messages (an empty group's warning
// stays until the operations are read again), and the part's bounds, size
// and base layer right after a path's dogbone changes them
// (paths.modifiers.changed carries the paths only; the replica reads the
// state at that revision after applying it, its one read here), the
// path groups the layers below a modified part's top one list (the path
// group events change the top layer's), and the edge of an operation whose
// path goes with a deleted part.
TEST_F(ReplicaAgainstServer, EveryEditAppliesWithoutAReconcileAndMatchesAFreshRead) {
    // Set up before the replica is opened, so that lines logged during the open are held to the
    // check at the end as well.
    CapturedLog log({"velloran_client::project::replica", "velloran_client::project::watchdog"});
    Journal journal;
    ReplicaOptions options;
    auto shared_client = client(journal, options);
    // Has to happen before the open, which is given this client; a watchdog probing in between
    // could repair a wrong reducer and hide it.
    shared_client->options.watchdog_period.reset();
    const rest::ApiClient& c = *shared_client;
    const auto created = rest::send_with_retries(
        c, *rest::new_write_request(c, "POST", "/projects:new", Json{{"name", "Edits"}}));
    ASSERT_TRUE(created && created->status == 201);
    const std::string id = (*records::read_json_text(created->body))["id"];
    auto opened = open_project_replica(shared_client, id, true, std::move(options));
    ASSERT_TRUE(opened) << fmt_client_error(opened.error());
    ReplicaCore& core = *opened->core;
    auto recorder = std::make_shared<Recorder>();
    add_project_listener(core, recorder);
    const rest::ProjectScope scope{c, id};

    // After each write: the replica at the server's revision equals what
    // the server answers for it (read again while the server moved on).
    const auto expect_in_step = [&](const rest::ClientResult<uint64_t>& write, const char* step,
                                    std::vector<std::string> known = {}) {
        ASSERT_TRUE(write) << step << ": " << fmt_client_error(write.error());
        ASSERT_TRUE(wait_for_replica_revision(core, static_cast<int64_t>(*write))) << step;
        known.push_back("validation");
        known.push_back("base path_groups");
        // The wait only guarantees that the replica has reached the revision read, not that it
        // stopped there. If the read answers for 12 and the replica is already at 13, the states
        // are not comparable and both are taken again, five times at most.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto fresh = rest::fetch_project_state(c, id);
            ASSERT_TRUE(fresh) << step << ": " << fmt_client_error(fresh.error());
            ASSERT_TRUE(wait_for_replica_revision(core, fresh->project.revision)) << step;
            records::ProjectStateDto replica = core.current_state()->to_dto();
            if (replica.project.revision != fresh->project.revision) {
                continue;
            }
            // Connections and acquisitions are counted by the server alone.
            replica.project.subscribers = fresh->project.subscribers;
            replica.project.clients = fresh->project.clients;
            EXPECT_EQ(replica.project, fresh->project) << step;
            // Equal sizes are required before the loop, because it indexes both lists by the same
            // position.
            ASSERT_EQ(replica.parts.size(), fresh->parts.size()) << step;
            for (size_t i = 0; i < replica.parts.size(); ++i) {
                // Comparing with an empty list makes a failure print the names of the fields that
                // differ.
                EXPECT_EQ(unexplained(part_differences(replica.parts[i], fresh->parts[i]), known),
                          Differences{})
                    << step << ": part " << i;
            }
            EXPECT_EQ(replica.groups, fresh->groups) << step;
            ASSERT_EQ(replica.operations.size(), fresh->operations.size()) << step;
            for (size_t i = 0; i < replica.operations.size(); ++i) {
                EXPECT_EQ(
                    unexplained(operation_differences(replica.operations[i], fresh->operations[i]),
                                known),
                    Differences{})
                    << step << ": operation " << i;
            }
            return;
        }
        ADD_FAILURE() << step << ": the server kept moving";
    };
    const auto state = [&core] { return core.current_state(); };
    const auto post = [&](const std::string& path, const std::optional<Json>& body) {
        return rest::send_project_write(scope, "POST", path, body);
    };
    const std::string project_path = "/projects/" + id;

    // The setup, before there are operations whose resolved depths follow
    // the stock.
    expect_in_step(rest::set_stock(scope, {300, 200, 18.5}), "stock");
    expect_in_step(rest::set_notes(scope, "two clamps"), "notes");
    // The values are positional and follow the order in which the record declares its fields; a
    // field inserted there shifts the meaning of those after it.
    records::KeepOutDto clamp{"", "Clamp",      "RECTANGLE", 0,  0, 20,    30,
                              0,  std::nullopt, 0,           25, 2, "WORK"};
    expect_in_step(rest::set_keep_outs(scope, {clamp}), "keep-outs");
    expect_in_step(rest::set_clearance(scope, 7.5), "clearance");
    expect_in_step(rest::set_project_entry_strategy(scope, {"ramp", 5.0}), "entry strategy");
    // The undos run backwards through the last three setup edits, and each is a write with a
    // revision of its own. After the one redo below, the stock, the notes and the keep-outs are in
    // force again, while the clearance and the entry strategy stay undone.
    for (const char* step : {"undo entry strategy", "undo clearance", "undo keep-outs"}) {
        expect_in_step(post(project_path + "/undo", std::nullopt), step);
    }
    expect_in_step(post(project_path + "/redo", std::nullopt), "redo keep-outs");

    int64_t before = state()->revision();
    auto imported = rest::request_part_import(scope, rest::kImportDxf,
                                              rest::ImportSource::content(two_rectangles_dxf()));
    ASSERT_TRUE(imported) << fmt_client_error(imported.error());
    expect_in_step(imported->revision, "import");
    const auto part = find_created_part(core, before, static_cast<int64_t>(imported->revision));
    ASSERT_TRUE(part) << fmt_client_error(part.error());
    ASSERT_EQ(part->paths.size(), 2u);
    const std::string part_id = part->part.id;
    const std::string path_id = part->paths[0].id;
    const std::string other_path_id = part->paths[1].id;
    const std::string part_path = project_path + "/parts/" + part_id;

    records::PathModifierDto dogbone;
    dogbone.diameter = 3.0;
    // These three may lag right after the dogbone, so they are excused for this step only. The
    // path's own fields, its base among them, are still compared.
    expect_in_step(rest::set_path_modifiers(scope, part_id, path_id, {dogbone}), "path modifiers",
                   {"base", "bbox", "size"});
    records::PartModifierDto move{
        "transform", "Move", true, 5.0,
        -2.0,        1.0,    90.0, records::PivotDto{records::PivotAnchor::Center, {}, {}},
        std::nullopt};
    // Nothing extra is excused from here on, so the part's bounds, size and base layer must match
    // again.
    expect_in_step(rest::push_part_modifier(scope, part_id, move), "part modifier");
    expect_in_step(rest::rename_path(scope, part_id, other_path_id, "Outline"), "path rename");

    expect_in_step(post(part_path + "/path-groups", Json{{"name", "Walls"}}), "path group");
    ASSERT_EQ(state()->parts[0]->part.path_groups.size(), 1u);
    // The write gives back only a revision, so the new group's id is taken from the replica's
    // state, which the step before has brought up to date.
    const std::string group_path =
        part_path + "/path-groups/" + state()->parts[0]->part.path_groups[0].id;
    expect_in_step(post(group_path + "/rename", Json{{"name", "Sides"}}), "path group rename");
    expect_in_step(post(group_path + "/add-path", Json{{"path_id", path_id}}), "path group member");

    expect_in_step(post(project_path + "/groups", Json{{"name", "Roughing"}}), "group");
    std::string group;
    // Keeps the id of the last group listed, which is the right one because the test creates a
    // single group. With no group the id stays empty and the assertion stops the test.
    for (const records::GroupDto& g : state()->groups) {
        group = g.id;
    }
    ASSERT_FALSE(group.empty());
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.parent_group_id = group;
    pocket.edge = records::PathRefDto{part_id, path_id};
    before = state()->revision();
    const auto made = rest::request_operation_create(scope, pocket);
    expect_in_step(made, "create in group");
    const auto first = find_created_operation(core, before, static_cast<int64_t>(*made));
    ASSERT_TRUE(first) << fmt_client_error(first.error());
    rest::OperationCreate contour;
    contour.type = "contour";
    contour.name = "Contour";
    contour.edge = records::PathRefDto{part_id, other_path_id};
    before = state()->revision();
    const auto made2 = rest::request_operation_create(scope, contour);
    expect_in_step(made2, "create at the top");
    const auto second = find_created_operation(core, before, static_cast<int64_t>(*made2));
    ASSERT_TRUE(second) << fmt_client_error(second.error());

    expect_in_step(rest::rename_operation(scope, second->id, "Outside"), "rename");
    expect_in_step(rest::move_operation_to_group(scope, second->id, group), "move");
    // Names both operations of the group in the reverse of the order they were created in, so the
    // reorder really changes something.
    expect_in_step(rest::request_operation_reorder(scope, group, {second->id, first->id}),
                   "reorder");
    expect_in_step(
        rest::set_group_properties(scope, group,
                                   Json{{"h_feed_rate", 900}, {"rpm", 12000}, {"expanded", true}}),
        "group properties");
    expect_in_step(rest::set_operation_properties(scope, first->id, Json{{"stepover", 0.3}}),
                   "operation properties");
    expect_in_step(rest::set_operation_enabled(scope, first->id, false), "disable");
    // One undo for each of the six edits above, from the disabling back to the rename. The two
    // redos then bring back the rename and the move, so the second operation is in the group again
    // when the group is deleted.
    for (int i = 0; i < 6; ++i) {
        expect_in_step(post(project_path + "/undo", std::nullopt), "undo operation edits");
    }
    for (int i = 0; i < 2; ++i) {
        expect_in_step(post(project_path + "/redo", std::nullopt), "redo operation edits");
    }

    expect_in_step(rest::send_project_write(scope, "DELETE", group_path, std::nullopt),
                   "path group delete");
    expect_in_step(rest::delete_operation(scope, first->id), "operation delete");
    expect_in_step(
        rest::send_project_write(scope, "DELETE", project_path + "/groups/" + group, std::nullopt),
        "group delete");
    // Comes last, as the operations' edges point to this part's paths; the edge of one that
    // outlives the part is excused.
    expect_in_step(rest::delete_part(scope, part_id), "part delete", {"edge"});

    // The one read the replica makes on its own: after the path's dogbone,
    // the state at that revision, for the part's new bounds.
    int state_reads = 0;
    // Any line that is not an adopted full read fails the test, so an unexpected reconcile shows
    // up with its own text.
    for (const std::string& line : log.lines->lines()) {
        if (line.starts_with("INFO reconcile[full] ") &&
            line.find(" adopted ") != std::string::npos)
            ++state_reads;
        else
            ADD_FAILURE() << "logged: " << line;
    }
    // Exactly one: none would mean the part's bounds were never read again after the dogbone, and
    // a second would mean that some other edit could not be applied from its event.
    EXPECT_EQ(state_reads, 1);
    bool undo_state_heard = false;
    for (const std::string& line : recorder->lines()) {
        undo_state_heard = undo_state_heard || line.starts_with("undo_state ");
    }
    EXPECT_TRUE(undo_state_heard);
    EXPECT_TRUE(close_project_replica(core));
}

}  // namespace
}  // namespace velloran_client::project::replica_server_test
