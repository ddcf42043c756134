// The lifecycle and bug-report route bodies called directly: the body rules
// of a new project, the defaults record, concurrent opens of one file, a
// save whose project moves while it writes, the diagnostics document and
// the project-file download.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include <sodium.h>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "test_support.hpp"
#include "velloran_server/core/autosave/autosave.hpp"
#include "velloran_server/core/projects/project_paths.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"
#include "velloran_server/http/diagnostics/diagnostics.hpp"
#include "velloran_server/http/project/project_routes.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::project_lifecycle_test {
namespace {

namespace fs = std::filesystem;
using core::recovery::recovery_journal_has_changes;
using core::recovery::RecoveryJournalState;
using http::project::LifecycleState;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// Builds the request a handler receives. No router runs here, so values that would come from the
// URL, such as the project's id, have to be passed in `params`; the text of `path` does not supply
// them.
ApiRequest post(std::string path, std::string body = {},
                std::map<std::string, std::string> params = {}) {
    ApiRequest request;
    request.method = Method::Post;
    request.path = std::move(path);
    request.body = std::move(body);
    request.params = std::move(params);
    return request;
}

// A new registry with a loader and a saver that work on real files through one shared store. The
// library stays unset, so a test that names a machine must put one in first. Tests may wrap
// `loader` and `saver` to count calls or to act in the middle of them.
LifecycleState lifecycle_state() {
    LifecycleState state;
    state.registry = std::make_shared<core::registry::ProjectRegistry>(30000);
    const auto store = std::make_shared<const core::projects::ProjectStore>();
    state.loader = [store](const fs::path& path) { return store->load(path); };
    // The lambda accepts the two Held arguments because the saver's signature has them, and passes
    // just the project and the path to the store.
    state.saver = [store](const std::shared_ptr<rid_uri::project::Project>& project,
                          const fs::path& path, lib_base::Held<std::mutex>,
                          lib_base::Held<std::shared_mutex>) { return store->save(project, path); };
    return state;
}

// The id of one machine of a seeded library.
std::string some_library_machine(library::LibraryService& library) {
    return library.with_connection([](rid_uri::persistence::Database& db) {
        auto stmt = db.prepare("SELECT id FROM machine ORDER BY id LIMIT 1");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->step().value_or(false));
        return std::get<std::string>(stmt->value_at(0).value());
    });
}

TEST(NewProject, BodyRules) {
    testing::ScratchDir dir("new-project");
    auto state = lifecycle_state();
    auto db = rid_uri::library::open_library(dir.file("library.db"));
    ASSERT_TRUE(db);
    state.library = std::make_shared<library::LibraryService>(std::move(*db));
    const std::string machine = some_library_machine(*state.library);

    // `name_or_message` is the project's name when the status is 201 and the error message
    // otherwise. `stock` is compared for the 201 cases alone, so the refusals leave it null.
    struct Case {
        std::string body;
        uint16_t status;
        std::string name_or_message;
        Json stock = nullptr;
    };
    const Json standard_stock = {{"x", 100.0}, {"y", 100.0}, {"z", 20.0}};
    // An empty or blank body counts as {}. Text that does not parse, or whose top level is not an
    // object, gives 400; an object with an unusable value gives 404 or 422. A null counts as
    // absent, an unknown key is ignored, and the number 42 becomes the name "42". A stock of 1e308
    // is positive and finite, so it passes the first check and fails the upper bound of 1000000.
    // Names of 255 and 256 characters sit on the two sides of the limit.
    const std::vector<Case> cases = {
        {"", 201, "Untitled", standard_stock},
        {" \n ", 201, "Untitled", standard_stock},
        {"{}", 201, "Untitled", standard_stock},
        {R"({"name":42})", 201, "42", standard_stock},
        {R"({"name":""})", 201, "", standard_stock},
        {R"({"stock":null,"extra":1})", 201, "Untitled", standard_stock},
        {R"({"stock":{"x":1,"y":2.5,"z":3}})",
         201,
         "Untitled",
         {{"x", 1.0}, {"y", 2.5}, {"z", 3.0}}},
        {"[]", 400, "invalid JSON body"},
        {"5", 400, "invalid JSON body"},
        {R"({"name":)", 400, "invalid JSON body"},
        {R"({"stock":{"x":1,"y":1,"z":0}})", 422, "stock requires positive numeric x, y, z"},
        {R"({"stock":{}})", 422, "stock requires positive numeric x, y, z"},
        {R"({"stock":[1,1,1]})", 422, "stock requires positive numeric x, y, z"},
        {R"({"stock":{"x":"10","y":1,"z":1}})", 422, "stock requires positive numeric x, y, z"},
        {R"({"stock":{"x":1,"y":1e308,"z":1}})", 422,
         "stock.y must be a finite number between 0.0 and 1000000.0, got 1.0E308"},
        {R"({"name":")" + std::string(255, 'n') + R"("})", 201, std::string(255, 'n'),
         standard_stock},
        {R"({"name":")" + std::string(256, 'n') + R"("})", 422,
         "name is too long (max 255 characters)"},
        {R"({"machineId":5})", 404, "no machine: "},
        {R"({"machineId":"00000000-0000-4000-8000-000000000000"})", 404,
         "no machine: 00000000-0000-4000-8000-000000000000"},
        {R"({"machineId":"not a uuid"})", 404, "no machine: not a uuid"},
        {R"({"machineId":null})", 201, "Untitled", standard_stock},
        {R"({"machine_id":"not a uuid"})", 404, "no machine: not a uuid"},
        {R"({"machine_id":null})", 201, "Untitled", standard_stock},
    };
    size_t expected_open = 0;
    for (const auto& c : cases) {
        const ApiResponse answer = http::project::new_project(state, post("/projects:new", c.body));
        // ASSERT and not EXPECT, since the checks below read fields that an answer of the other
        // kind does not have.
        ASSERT_EQ(answer.status, c.status) << c.body << ": " << answer.body;
        const Json json = Json::parse(answer.body);
        if (c.status != 201) {
            EXPECT_EQ(json["message"], c.name_or_message) << c.body;
            continue;
        }
        // Counts the 201 answers, 10 in this table, for the comparison with the registry after the
        // loop.
        ++expected_open;
        const Json& project = json;
        EXPECT_EQ(project["name"], c.name_or_message) << c.body;
        EXPECT_EQ(project["stock"], c.stock) << c.body;
        // Registering a project leaves its revision at 0, as the diagnostics test shows with 250
        // events ending at revision 250. The 1 is therefore the single event the route publishes
        // for the new project.
        EXPECT_EQ(project["revision"], 1);
        EXPECT_EQ(project["dirty"], false);
        // The caller that created the project is counted as its first client, while nobody has
        // subscribed to its events yet.
        EXPECT_EQ(project["clients"], 1);
        EXPECT_EQ(project["subscribers"], 0);
        EXPECT_EQ(project["path"], nullptr);
        EXPECT_EQ(json["parts"], Json::array());
        EXPECT_EQ(json["operations"], Json::array());
    }
    // Refusals leave no session behind.
    EXPECT_EQ(state.registry->snapshot_open_projects().size(), expected_open);

    // A library machine replaces the placeholder, without an event or the
    // dirty flag, named in either spelling; without one the project starts
    // on the shipped router.
    for (const char* key : {"machine_id", "machineId"}) {
        // Runs once for each spelling of the key. A revision that is still 1 shows that putting in
        // the library's machine published nothing beyond the event of the creation.
        const ApiResponse on_machine =
            http::project::new_project(state, post("/projects:new", Json{{key, machine}}.dump()));
        ASSERT_EQ(on_machine.status, 201u) << on_machine.body;
        const Json project = Json::parse(on_machine.body);
        EXPECT_EQ(project["machine_id"], machine) << key;
        EXPECT_EQ(project["revision"], 1);
        EXPECT_EQ(project["dirty"], false);
    }
    const ApiResponse plain = http::project::new_project(state, post("/projects:new", "{}"));
    EXPECT_EQ(Json::parse(plain.body)["machine_id"],
              std::string(rid_uri::library::kShippedRouterId));
}

TEST(ProjectDefaults, TheRecordOfANewProject) {
    // No library is set and no project registered: the record has to come from the defaults alone.
    // Hence the empty id, the null machine and a revision of 0, where a created project starts at
    // 1.
    const auto state = lifecycle_state();
    const ApiResponse first = http::project::get_project_defaults(state, ApiRequest{});
    ASSERT_EQ(first.status, 200u);
    const Json record = Json::parse(first.body);
    EXPECT_EQ(record["id"], "");
    EXPECT_EQ(record["name"], "Untitled");
    EXPECT_EQ(record["revision"], 0);
    EXPECT_EQ(record["clients"], 0);
    EXPECT_EQ(record["subscribers"], 0);
    EXPECT_EQ(record["machine_id"], nullptr);
    EXPECT_EQ(record["material"], "");
    EXPECT_EQ(record["stock"], Json({{"x", 100.0}, {"y", 100.0}, {"z", 20.0}}));
    EXPECT_EQ(record["clearance"], 3.0);
    EXPECT_EQ(record["safe_z"], 5.0);
    EXPECT_EQ(record["skim_lifts"], true);
    EXPECT_EQ(record["z_datum"], "STOCK_TOP");
    EXPECT_EQ(record["entry_strategy"], Json({{"type", "helix"}, {"ramp_angle", 3.0}}));
    EXPECT_FALSE(record.contains("parts"));
    EXPECT_FALSE(record.contains("operations"));
    // ordered_json keeps the order in which keys were written, so the element before end() is the
    // last key of the answer. A key added after keep_outs would break this check.
    EXPECT_EQ(std::prev(record.end()).key(), "keep_outs");
    // Byte for byte the same on a second call, so the record may hold nothing that varies between
    // calls, such as a new id or a time.
    EXPECT_EQ(http::project::get_project_defaults(state, ApiRequest{}).body, first.body);
}

TEST(OpenProject, EightOpensOfOneFileLoadItOnce) {
    testing::ScratchDir dir("open-race");
    const fs::path path = dir.file("shared.vlrn");
    testing::saved_project(path);
    auto state = lifecycle_state();
    // Shared by pointer because the loader is stored as a copyable callable: every copy must add
    // to the same counter.
    auto loads = std::make_shared<std::atomic<int>>(0);
    // The original loader is copied before state.loader is replaced. A wrapper that called
    // state.loader would call itself without end.
    const auto load = state.loader;
    state.loader = [load, loads](const fs::path& file) {
        loads->fetch_add(1);
        // Long enough for every other open to arrive while this one loads.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return load(file);
    };

    constexpr int kOpens = 8;
    // Sized before the threads start, so each thread writes to an element of its own and the
    // vector never reallocates. That is why no lock is needed.
    std::vector<ApiResponse> answers(kOpens);
    std::vector<std::thread> threads;
    const std::string body = Json{{"path", path.string()}}.dump();
    for (int i = 0; i < kOpens; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference and outlives them through the joins below.
        threads.emplace_back([&, i] {
            answers[i] = http::project::open_project(state, post("/projects:open", body));
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(loads->load(), 1);
    int created = 0;
    std::set<std::string> ids;
    for (const auto& answer : answers) {
        // The open that loaded the file answers 201, the ones that joined the loaded project
        // answer 200. With eight opens that makes one 201 and seven 200s, all with the same id.
        ASSERT_TRUE(answer.status == 201 || answer.status == 200) << answer.body;
        created += answer.status == 201;
        ids.insert(Json::parse(answer.body)["id"].get<std::string>());
    }
    EXPECT_EQ(created, 1);
    ASSERT_EQ(ids.size(), 1u);
    const auto session = state.registry->find_open_project(*ids.begin());
    ASSERT_TRUE(session);
    // Joining an open project still counts as a client, so all eight callers are counted although
    // the file was loaded once.
    EXPECT_EQ(session->clients.load(), kOpens);
    EXPECT_EQ(session->revision(), kOpens);  // one project.opened each
    // The registry's locks for files being opened must be gone once the opens are done; a leftover
    // would pile up with every further path.
    EXPECT_EQ(state.registry->opening_lock_count(), 0u);
}

TEST(ProjectPaths, Normalized) {
    const fs::path here = fs::current_path();
    struct Case {
        std::string text;
        fs::path expected;
    };
    // The rules work on the text, since none of these files has to exist. A ".." at the root stays
    // at the root, a trailing slash is dropped, and a backslash is an ordinary character in a
    // name. A relative path is taken from the working folder, but an empty one stays empty and
    // does not turn into that folder.
    const std::vector<Case> cases = {
        {"/a/b/c.vlrn", "/a/b/c.vlrn"},
        {"/a/./b//c.vlrn", "/a/b/c.vlrn"},
        {"/a/x/../b/c.vlrn/", "/a/b/c.vlrn"},
        {"/../../c.vlrn", "/c.vlrn"},
        {"/a\\b.vlrn", "/a\\b.vlrn"},
        {"rel/c.vlrn", here / "rel" / "c.vlrn"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::projects::normalize_project_path(c.text), c.expected) << c.text;
}

// The saver of the route, with one more published event between its write
// and the route's bookkeeping: another client's open landing meanwhile.
TEST(SaveProject, ARevisionMovedDuringTheWriteKeepsTheProjectDirty) {
    testing::ScratchDir dir("save-race");
    auto state = lifecycle_state();
    auto registered = state.registry->register_new_project(testing::new_project());
    auto session = registered.session;
    // Set by hand, because a newly registered project has no unsaved change and the test needs a
    // flag that the save could wrongly clear.
    session->dirty.store(true);
    const auto save = state.saver;
    // The session is captured weakly so that the callable kept in `state` does not prolong its
    // life.
    state.saver = [save, weak = std::weak_ptr(session)](
                      const std::shared_ptr<rid_uri::project::Project>& project,
                      const fs::path& path, lib_base::Held<std::mutex> journal,
                      lib_base::Held<std::shared_mutex> write) {
        // The order matters: the file is written first and the event published afterwards, so the
        // session's revision has moved past what the file holds by the time the route does its
        // bookkeeping.
        auto written = save(project, path, journal, write);
        if (const auto held = weak.lock())
            http::project::publish_project_opened(*held);
        return written;
    };
    const fs::path target = dir.file("moved.vlrn");
    const int64_t before = session->revision();
    const ApiResponse answer = http::project::save_project(
        state,
        post("/projects/x:save", Json{{"path", target.string()}}.dump(), {{"id", registered.id}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    // The one extra revision is the event published inside the saver. The save itself adds none
    // here, because the project did not become clean.
    EXPECT_EQ(Json::parse(answer.body)["revision"], before + 1);
    EXPECT_TRUE(session->dirty.load());
    // The file was written, so the project is bound to it even though it stays dirty.
    EXPECT_EQ(session->save_path(), target);
    // The log is shared state of the session and is read under its mutex. A
    // project.persistence.changed event here would tell clients of a clean project that is not
    // clean.
    std::lock_guard lock(session->state_mutex);
    for (const auto& logged : session->log.events)
        EXPECT_NE(core::event_type_name(*logged.event), "project.persistence.changed");
}

TEST(SaveProject, AFailedWriteChangesNothing) {
    testing::ScratchDir dir("save-fails");
    auto state = lifecycle_state();
    // Installed before the request so that an exception recorded during the save would land in
    // this store, which is expected to be empty at the end.
    auto store = testing::fresh_exception_store();
    auto registered = state.registry->register_new_project(testing::new_project());
    // The folder is never created, so the save has to be refused because of the parent and not
    // because of the file.
    const fs::path target = dir.file("no-such-folder") / "x.vlrn";
    const int64_t before = registered.session->revision();
    const ApiResponse answer = http::project::save_project(
        state,
        post("/projects/x:save", Json{{"path", target.string()}}.dump(), {{"id", registered.id}}));
    // The user's missing folder: said so before anything is written, and
    // not recorded as the server's fault.
    ASSERT_EQ(answer.status, 404u) << answer.body;
    const Json json = Json::parse(answer.body);
    EXPECT_EQ(json["code"], "not_found");
    EXPECT_EQ(json["message"],
              "the folder " + dir.file("no-such-folder").string() + " does not exist");
    // A failed save must leave the project unbound and at the same revision. A path kept from the
    // failed attempt would send later saves to a place that cannot be written.
    EXPECT_EQ(registered.session->save_path(), std::nullopt);
    EXPECT_EQ(registered.session->revision(), before);
    EXPECT_EQ(store->size(), 0u);
}

TEST(Diagnostics, TildePaths) {
    // The home folder is matched by whole path components: /home/anna begins with the same letters
    // as /home/ann but stays unchanged. A trailing slash on the home folder makes no difference,
    // the folder itself becomes "~/", and without a known home folder the path is returned as it
    // is.
    const std::optional<fs::path> home = fs::path("/home/ann");
    EXPECT_EQ(http::diagnostics::tilde_path("/home/ann/x/y.db", home), "~/x/y.db");
    EXPECT_EQ(http::diagnostics::tilde_path("/home/ann", home), "~/");
    EXPECT_EQ(http::diagnostics::tilde_path("/home/anna/y.db", home), "/home/anna/y.db");
    EXPECT_EQ(http::diagnostics::tilde_path("/srv/y.db", home), "/srv/y.db");
    EXPECT_EQ(http::diagnostics::tilde_path("/home/ann/y.db", fs::path("/home/ann/")), "~/y.db");
    EXPECT_EQ(http::diagnostics::tilde_path("/home/ann/y.db", std::nullopt), "/home/ann/y.db");
}

// Filled by hand with empty exception and call stores. The library path is merely text to be
// shown, so no file has to exist there; `staging` is the folder the download uses for its
// temporary copy.
http::diagnostics::DiagnosticsState diagnostics_state(
    std::shared_ptr<core::registry::ProjectRegistry> registry, const fs::path& staging) {
    http::diagnostics::DiagnosticsState state;
    state.library_db = "/srv/velloran/library.db";
    state.import_staging = staging;
    state.started = std::chrono::steady_clock::now();
    state.registry = std::move(registry);
    state.exceptions = std::make_shared<core::exceptions::ExceptionStore>();
    state.calls = std::make_shared<http::filters::CallLog>();
    return state;
}

TEST(Diagnostics, TheDocument) {
    testing::ScratchDir dir("diagnostics");
    auto registry = std::make_shared<core::registry::ProjectRegistry>(30000);
    auto state = diagnostics_state(registry, dir.file("staging"));

    const Json empty = Json::parse(http::diagnostics::get_diagnostics(state, {}).body);
    // Collected in the order of the document, so the comparison below checks the order of the four
    // sections as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : empty.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"server", "calls", "exceptions", "projects"}));
    EXPECT_EQ(empty["projects"], Json::array());
    EXPECT_EQ(empty["server"]["library"], "/srv/velloran/library.db");
    EXPECT_EQ(empty["server"]["os"], "linux");

    // 250 events: the 200 newest, oldest first.
    auto busy = registry->register_new_project(testing::new_project("Busy"));
    for (int i = 0; i < 250; ++i)
        http::project::publish_project_opened(*busy.session);
    std::vector<std::string> ids{busy.id};
    for (int i = 0; i < 5; ++i)
        ids.push_back(registry->register_new_project(testing::new_project()).id);
    // The document lists projects by id and not in the order they were opened, so the six expected
    // ids are sorted before the comparison.
    std::sort(ids.begin(), ids.end());

    // Four times as many records as the document shows. The ids are drawn in sequence from exc-1
    // to exc-200.
    for (int i = 0; i < 200; ++i) {
        core::exceptions::CapturedException record;
        record.id = state.exceptions->draw_id();
        record.exception_class = "Error::InvalidState";
        state.exceptions->append(std::move(record));
    }
    state.calls->append({.at_ms = 5,
                         .operation = "newProject",
                         .method = "POST",
                         .path = "/projects:new",
                         .status = 201,
                         .duration_ms = 3,
                         .error = std::nullopt});

    const Json document = Json::parse(http::diagnostics::get_diagnostics(state, {}).body);
    std::vector<std::string> listed;
    for (const auto& project : document["projects"])
        listed.push_back(project["project_id"]);
    EXPECT_EQ(listed, ids);
    // Looked up by id, because its place among the six depends on how its generated id sorts.
    const auto busy_entry = std::find_if(document["projects"].begin(), document["projects"].end(),
                                         [&](const Json& p) { return p["project_id"] == busy.id; });
    ASSERT_NE(busy_entry, document["projects"].end());
    const Json& events = (*busy_entry)["events"];
    ASSERT_EQ(events.size(), 200u);
    // With 250 events and 200 kept, the oldest one shown has revision 250 - 200 + 1 = 51.
    EXPECT_EQ(events.front(), Json({{"revision", 51}, {"kind", "project.opened"}}));
    EXPECT_EQ(events.back()["revision"], 250);
    EXPECT_EQ((*busy_entry)["revision"], 250);
    EXPECT_EQ((*busy_entry)["save_path"], nullptr);
    ASSERT_EQ(document["exceptions"].size(), 50u);
    // Exceptions run the other way round from events: newest first. The 50 shown go from exc-200
    // down to exc-151, since 200 - 50 + 1 = 151.
    EXPECT_EQ(document["exceptions"].front()["id"], "exc-200");
    EXPECT_EQ(document["exceptions"].back()["id"], "exc-151");
    EXPECT_EQ(document["calls"],
              Json::parse(R"([{"at_ms":5,"operation":"newProject","method":"POST",)"
                          R"("path":"/projects:new","status":201,"duration_ms":3,"error":null}])"));

    // A save path under the home folder.
    busy.session->set_save_path(fs::path("/home/ann/jobs/busy.vlrn"));
    // The home folder is an argument here, so the result does not depend on the account that runs
    // the test.
    const Json entry =
        http::diagnostics::project_diagnostics(busy.id, *busy.session, fs::path("/home/ann"));
    EXPECT_EQ(entry["save_path"], "~/jobs/busy.vlrn");
    // Producing the document must not create the staging folder; that is left to the download.
    EXPECT_FALSE(fs::exists(dir.file("staging")));
}

std::string decode_base64(const std::string& text) {
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough: 8 characters need no more than 6 bytes. The string is cut to the decoded
    // length afterwards.
    std::string out(text.size(), '\0');
    size_t length = 0;
    // With no end pointer passed, libsodium reports failure for trailing characters it cannot
    // decode, so a result of 0 means that the whole text was valid.
    EXPECT_EQ(
        sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    out.resize(length);
    return out;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This route reads the id from the parameter project_id, where the save route reads `id`.
ApiResponse download(const http::diagnostics::DiagnosticsState& state, const std::string& id) {
    ApiRequest request;
    request.path = "/projects/" + id + "/diagnostics/file";
    request.params = {{"project_id", id}};
    return http::diagnostics::get_project_file(state, request);
}

TEST(ProjectFileDownload, TheProjectAsHeldLeavingItsFileAlone) {
    testing::ScratchDir dir("download");
    auto registry = std::make_shared<core::registry::ProjectRegistry>(30000);
    const fs::path staging = dir.file("staging");
    auto state = diagnostics_state(registry, staging);

    // An unknown id: 404, and no staging folder made for it.
    const ApiResponse unknown = download(state, "p_000000000000");
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(Json::parse(unknown.body)["message"], "no such project: p_000000000000");
    EXPECT_FALSE(fs::exists(staging));

    // A saved project with an unsaved edit kept in its journal.
    const fs::path own = dir.file("own.vlrn");
    auto project = testing::saved_project(own);
    // The session starts bound to the saved file, and the same path is given to the registry, as
    // for a project opened from disk.
    auto session = core::session::new_project_session(project, own);
    const std::string id = core::registry::new_project_id();
    registry->register_opened_project(id, session, own);
    ASSERT_TRUE(http::support::apply_undoable_command(
        *session, std::make_unique<testing::AddPartEdit>(1, 2)));
    ASSERT_TRUE(session->dirty.load());
    // Puts the edit into the recovery journal, which gives the project unsaved content both in
    // memory and on disk. The download must leave the two as they are.
    ASSERT_TRUE(core::autosave::write_autosave(project, own));
    // The file's bytes, the binding and the revision are noted after the autosave, so any later
    // difference comes from the downloads.
    const std::string own_bytes = file_bytes(own);
    const auto binding = project->file_binding();
    const int64_t revision = session->revision();

    // The second round shows that a download can be repeated: the first one neither used up the
    // unsaved edit nor left a file that gets in the way.
    for (int round = 0; round < 2; ++round) {
        const ApiResponse answer = download(state, id);
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const Json json = Json::parse(answer.body);
        // The name is built from the project's name "Sign" and not from its file, which is
        // own.vlrn.
        EXPECT_EQ(json["file_name"], "Sign.vlrn");
        const fs::path copy = dir.file("copy.vlrn");
        // The stream is a temporary that closes at the end of this statement, so the copy is
        // complete on disk before it is opened.
        std::ofstream(copy, std::ios::binary) << decode_base64(json["vlrn_base64"]);
        const auto loaded = rid_uri::loader::open_project_file(copy);
        ASSERT_TRUE(loaded);
        // Edit 1 was never saved to own.vlrn, so finding it here proves that the download is made
        // from the project in memory. The copy also has no journal changes: it is complete by
        // itself.
        EXPECT_EQ(testing::edits_held(**loaded, 2).numbers, std::vector<int>{1});
        EXPECT_EQ(recovery_journal_has_changes(copy), RecoveryJournalState::NoChanges);
        fs::remove(copy);
        // Nothing is left in the staging folder.
        EXPECT_EQ(fs::directory_iterator(staging), fs::directory_iterator());
    }
    EXPECT_TRUE(session->dirty.load());
    EXPECT_EQ(session->revision(), revision);
    // Writing the staged copy must not bind the project to that copy, or the next autosave would
    // go to a file that has already been deleted.
    EXPECT_EQ(project->file_binding(), binding);
    EXPECT_EQ(file_bytes(own), own_bytes);
    EXPECT_EQ(recovery_journal_has_changes(own), RecoveryJournalState::HasChanges);

    // The next autosave still writes the project's own file.
    ASSERT_TRUE(http::support::apply_undoable_command(
        *session, std::make_unique<testing::AddPartEdit>(2, 2)));
    ASSERT_TRUE(core::autosave::write_autosave(project, own));
    // The replay finds both edits: the download between them neither cleared the journal nor broke
    // the link that lets edit 2 follow edit 1.
    const auto replayed = rid_uri::loader::replay_recovery_journal(own);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(testing::edits_held(**replayed, 2).numbers, (std::vector<int>{1, 2}));

    // A project never saved stays unbound.
    auto fresh = registry->register_new_project(testing::new_project("Loose: <name>?"));
    const ApiResponse loose = download(state, fresh.id);
    ASSERT_EQ(loose.status, 200u) << loose.body;
    // The characters of the project's name reach the answer unchanged, including the colon, angle
    // brackets and question mark.
    EXPECT_EQ(Json::parse(loose.body)["file_name"], "Loose: <name>?.vlrn");
    // Downloading wrote a file for a project that had none, yet neither the project nor its
    // session may take that file for its own.
    EXPECT_EQ(fresh.session->project()->file_binding(), nullptr);
    EXPECT_EQ(fresh.session->save_path(), std::nullopt);
}

}  // namespace
}  // namespace velloran_server::project_lifecycle_test
