// The server's hold on open projects: the registry, the session with its
// event log and operation-record cache, the readers of {id} and {opId},
// If-Match, and command application with undo and redo.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_base/thread.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "test_support.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/commands.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/revision.hpp"

namespace velloran_server::project_session_test {
namespace {

using core::ProjectEvent;
using core::registry::PathIndex;
using core::registry::ProjectRegistry;
using core::session::ProjectSession;
using core::session::ServerError;
using core::session::UndoableCommand;
using rid_uri::operation::OperationGroup;
namespace ev = core::events;

// Each call asks for a new project with a new machine, so a test that needs two sessions or two
// registry entries gets unrelated ones.
std::shared_ptr<rid_uri::project::Project> new_project() {
    return rid_uri::project::Project::create("P", "Oak", rid_uri::project::Vec3{300, 200, 12},
                                             rid_uri::project::Machine::create("M"));
}

// A command whose apply gives `events` renames and whose revert gives one;
// it can be told to fail, and says on which thread it was destroyed.
class TestCommand final : public UndoableCommand {
  public:
    // With the defaults the command succeeds, gives one event and reports nothing on destruction.
    // The string for the thread name is shared with the test because the test reads it after the
    // command is gone.
    TestCommand(std::string name, int events = 1, bool fail = false,
                std::shared_ptr<std::string> destroyed_on = nullptr)
        : name_(std::move(name)),
          events_(events),
          fail_(fail),
          destroyed_on_(std::move(destroyed_on)) {}
    // Runs on whichever thread drops the last owner of the command, and that is the name it
    // records.
    ~TestCommand() override {
        if (destroyed_on_)
            *destroyed_on_ = lib_base::current_thread_name();
    }
    std::string description() const override { return name_; }
    // The session argument is ignored: the command only returns events, so any change of revision,
    // dirty flag, log or history that a test sees was made by the code that applied it. The index
    // is appended to the name, so "Set stock" with two events gives "Set stock0" and "Set stock1".
    std::expected<std::vector<ProjectEvent>, ServerError> apply(ProjectSession&) override {
        if (fail_)
            return std::unexpected(ServerError::invalid_state("the command failed"));
        std::vector<ProjectEvent> out;
        for (int i = 0; i < events_; ++i)
            out.emplace_back(ev::OperationRenamed{"op", name_ + std::to_string(i)});
        return out;
    }
    // Gives a single event however many apply gave, named after the command: undoing "A" reports
    // the name "undo A".
    std::expected<std::vector<ProjectEvent>, ServerError> revert(ProjectSession&) override {
        if (fail_)
            return std::unexpected(ServerError::invalid_state("the revert failed"));
        return std::vector<ProjectEvent>{ev::OperationRenamed{"op", "undo " + name_}};
    }
    // Fails from now on.
    void break_it() { fail_ = true; }

  private:
    std::string name_;
    int events_;
    // Read by both apply and revert, so break_it can turn a command that was applied successfully
    // into one whose undo fails.
    bool fail_;
    std::shared_ptr<std::string> destroyed_on_;
};

// What a session's event listener hears: "<type> <revision>" per event,
// with the renamed name for renames.
struct Heard {
    // Guards lines, because the listener can run on several writer threads while a test collects.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The listener keeps a plain pointer to this object, so the object must not be moved, and must
    // not be destroyed while the session can still raise events.
    void install(ProjectSession& session) {
        session.set_event_listener(std::make_shared<const core::session::EventListener>(
            [this](const core::session::SharedEvent& event, int64_t revision) {
                std::string line = core::event_type_name(*event) + " " + std::to_string(revision);
                if (const auto* renamed = std::get_if<ev::OperationRenamed>(&event->value))
                    line += " " + renamed->name;
                // The line is put together before the lock is taken, so the lock covers just the
                // append.
                std::lock_guard lock(mutex);
                lines.push_back(line);
            }));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so the next call returns just the events heard since this one.
        return std::exchange(lines, {});
    }
};

// The tests call the request readers directly, without a router, so the path parameters are passed
// in ready made. The path itself is a fixed filler and need not agree with them.
server::ApiRequest request_with(std::map<std::string, std::string> params,
                                std::vector<server::Header> headers = {}) {
    server::ApiRequest request;
    request.method = server::Method::Post;
    request.path = "/projects/x";
    request.params = std::move(params);
    request.headers = std::move(headers);
    return request;
}

TEST(ProjectRegistry, RegisterReopenStaleAndClose) {
    int64_t now = 1000;
    // The clock captures now by reference, so an assignment to now moves the registry's time
    // without any waiting.
    ProjectRegistry registry(30000, [&] { return now; });
    int opened = 0;
    registry.set_project_opened_hook([&](const std::shared_ptr<ProjectSession>&) { ++opened; });
    std::vector<std::string> closed;
    // Two hooks with different prefixes show that both are called, and in the order in which they
    // were added.
    registry.add_project_closed_hook([&](const std::string& id) { closed.push_back("a " + id); });
    registry.add_project_closed_hook([&](const std::string& id) { closed.push_back("b " + id); });

    auto first = registry.register_new_project(new_project());
    auto second = registry.register_new_project(new_project());
    for (const auto& id : {first.id, second.id}) {
        // An id is "p_" followed by twelve lower-case hexadecimal digits, 14 characters in all.
        ASSERT_EQ(id.size(), 14u);
        EXPECT_TRUE(id.starts_with("p_"));
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
    }
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.opened);
    // Registering counts as the first client and stamps the access time from the injected clock.
    EXPECT_EQ(first.session->clients.load(), 1);
    EXPECT_EQ(first.session->last_access.load(), 1000);
    EXPECT_EQ(opened, 2);
    // The server's preferences start with automatic generation off.
    EXPECT_FALSE(first.session->project()->generation_state()->auto_generate());

    // Reopening its file gives the same session, one more client.
    registry.record_save_location(first.id, *first.session, "/projects/a/b.velloran");
    // Any value other than zero will do here: it makes visible that reopening the project clears
    // the deadline.
    first.session->grace_deadline_ms.store(99);
    now = 2000;
    // The doubled slash is deliberate: the path is normalised before the search, so a//b.velloran
    // finds the entry recorded as a/b.velloran.
    auto again = registry.find_open_project_by_path("/projects/a//b.velloran");
    ASSERT_TRUE(again);
    // The opened flag separates a newly registered project from one that was already open. For the
    // same reason the opened hook does not run again, and its count stays at two below.
    EXPECT_FALSE(again->opened);
    EXPECT_EQ(again->session, first.session);
    EXPECT_EQ(first.session->clients.load(), 2);
    EXPECT_EQ(first.session->grace_deadline_ms.load(), 0);
    EXPECT_EQ(first.session->last_access.load(), 2000);
    EXPECT_EQ(opened, 2);
    // A backslash is an ordinary character here.
    EXPECT_FALSE(registry.find_open_project_by_path("/projects/a\\b.velloran"));

    // Lookup by id: exact text only.
    now = 3000;
    // A lookup by id also counts as an access and moves last_access to the current time.
    EXPECT_EQ(registry.lookup_open_project(second.id), second.session);
    EXPECT_EQ(second.session->last_access.load(), 3000);
    EXPECT_EQ(registry.lookup_open_project("P" + second.id.substr(1)), nullptr);

    // A path entry whose project left the table is stale.
    registry.with_open_close_lock([&](PathIndex&) {
        // Removal clears the path from the index it is given. Handing it a throwaway index takes
        // the project out of the table but leaves its entry in the real index, which produces the
        // stale state.
        PathIndex elsewhere;
        registry.remove_project(elsewhere, first.id, *first.session);
    });
    EXPECT_FALSE(registry.find_open_project_by_path("/projects/a/b.velloran"));
    // The failed search above also dropped the stale entry. The second project was never given a
    // save location, so nothing else could be in the index.
    EXPECT_TRUE(registry.with_open_close_lock([](PathIndex& index) { return index.empty(); }));

    registry.with_open_close_lock(
        [&](PathIndex& index) { registry.remove_project(index, second.id, *second.session); });
    // Removing a project does not run the closed hooks; this separate call does. The first project
    // was removed without it, so the list below names just the second.
    registry.notify_project_closed(second.id);
    EXPECT_EQ(closed, (std::vector<std::string>{"a " + second.id, "b " + second.id}));
    EXPECT_EQ(registry.lookup_open_project(second.id), nullptr);
    EXPECT_TRUE(registry.snapshot_open_projects().empty());
}

TEST(ProjectSession, LastReferenceIsReleasedOnItsOwnThread) {
    auto destroyed_on = std::make_shared<std::string>();
    {
        // This block holds the only named reference to the session, so leaving it starts the
        // release.
        auto session = core::session::new_project_session(new_project());
        // The history owns the command, so the command is destroyed together with the session and
        // its destructor reports the thread that did it.
        session->history.undo.push_front(
            std::make_unique<TestCommand>("A", 1, false, destroyed_on));
    }
    for (int i = 0; i < 200 && destroyed_on->empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The name differs from the test's own thread: the caller that drops the last reference does
    // not run the destructors itself.
    EXPECT_EQ(*destroyed_on, "project-release");
}

TEST(ProjectSession, EventLogBoundsOverflowAndEventsSince) {
    auto session = core::session::new_project_session(new_project());
    EXPECT_EQ(session->revision(), 0);
    EXPECT_FALSE(session->project()->generation_state()->auto_generate());
    // A reader that is already up to date gets an empty list, which is a different answer from
    // having no result at all.
    EXPECT_EQ(core::session::events_since(*session, 0)->size(), 0u);
    auto event = std::make_shared<const ProjectEvent>(ev::ProjectOpened{1});
    // One append more than the log holds. The event of revision 1 is pushed out, so 4096 events
    // remain, numbered 2 to 4097.
    for (int i = 0; i < 4097; ++i)
        ASSERT_TRUE(core::session::append_event_log(*session, event));
    ASSERT_EQ(session->log.events.size(), 4096u);
    EXPECT_EQ(session->log.events.front().revision, 2);
    EXPECT_EQ(session->log.events.back().revision, 4097);

    EXPECT_EQ(core::session::events_since(*session, 4097)->size(), 0u);
    // The answer holds the events after the given revision: from 4095 these are 4096 and 4097.
    // From 1 it is the whole log, since revision 2 is the oldest one kept.
    EXPECT_EQ(core::session::events_since(*session, 4095)->size(), 2u);
    EXPECT_EQ(core::session::events_since(*session, 1)->size(), 4096u);
    EXPECT_FALSE(core::session::events_since(*session, 0));     // beyond the log
    EXPECT_FALSE(core::session::events_since(*session, 4098));  // above the revision

    // At the largest revision the append is refused before anything is stored, so the counter does
    // not overflow and the log keeps its 4096 entries.
    session->log.revision = std::numeric_limits<int64_t>::max();
    auto refused = core::session::append_event_log(*session, event);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "revision overflow");
    EXPECT_EQ(session->log.events.size(), 4096u);
}

// A replay and the history's byte count read one session's state under
// that session's lock: a proof of another session's stops the sanitizer
// trees.
TEST(ProjectSession, ReadsUnderALockTakeTheProofOfTheirOwnSession) {
    auto mine = core::session::new_project_session(new_project());
    auto other = core::session::new_project_session(new_project());
    {
        const std::unique_lock state(mine->state_mutex);
        // The caller passes the lock it already holds as proof, and the function reads under that
        // lock.
        EXPECT_EQ(core::session::events_since_locked(*mine, 0, state)->size(), 0u);
        const std::shared_lock write(mine->write_lock);
        // The history is read under the write lock instead, and holding it shared is enough.
        EXPECT_EQ(core::session::history_bytes(*mine, write), 0u);
    }
#if defined(VELLORAN_CHECKS)
    // This lock really is held, but on the other session's mutex. A check that merely asked
    // whether the lock owns something would accept it, so the mutex itself has to be compared.
    const std::unique_lock state(other->state_mutex);
    EXPECT_DEATH(static_cast<void>(core::session::events_since_locked(*mine, 0, state)),
                 "a lock proof of another mutex");
    const std::shared_lock write(other->write_lock);
    EXPECT_DEATH(static_cast<void>(core::session::history_bytes(*mine, write)),
                 "a lock proof of another mutex");
#endif
}

// Root > outer > inner > {a, b}, Root > lone.
struct Tree {
    std::shared_ptr<rid_uri::project::Project> project = new_project();
    std::shared_ptr<OperationGroup> outer = OperationGroup::create("outer");
    std::shared_ptr<OperationGroup> inner = OperationGroup::create("inner");
    std::shared_ptr<OperationGroup> a = OperationGroup::create("a");
    std::shared_ptr<OperationGroup> b = OperationGroup::create("b");
    std::shared_ptr<OperationGroup> lone = OperationGroup::create("lone");
    // Uses EXPECT because the ASSERT macros return from the enclosing function and cannot be used
    // in a constructor.
    Tree() {
        EXPECT_TRUE(project->root_group()->add_child(outer));
        EXPECT_TRUE(outer->add_child(inner));
        EXPECT_TRUE(inner->add_child(a));
        EXPECT_TRUE(inner->add_child(b));
        EXPECT_TRUE(project->root_group()->add_child(lone));
    }
    // The index, the cache and the request parameters all take ids as text, so the tests compare
    // in that form.
    static std::string id(const std::shared_ptr<OperationGroup>& node) {
        return node->core().id().to_string();
    }
};

TEST(OperationTreeIndex, SubtreeAndPath) {
    Tree tree;
    core::session::OperationTreeIndex index(tree.project->root_group());
    using Set = core::session::IdSet;
    // The subtree set also contains the ancestors: for inner it holds outer above it and a and b
    // below it, but not the project's root group or the unrelated lone.
    EXPECT_EQ(
        index.subtree_ids(Tree::id(tree.inner)),
        (Set{Tree::id(tree.outer), Tree::id(tree.inner), Tree::id(tree.a), Tree::id(tree.b)}));
    // The path set has the same ancestors and the node itself, without the descendants.
    EXPECT_EQ(index.path_ids(Tree::id(tree.inner)),
              (Set{Tree::id(tree.outer), Tree::id(tree.inner)}));
    EXPECT_EQ(index.subtree_ids(Tree::id(tree.lone)), (Set{Tree::id(tree.lone)}));
    // The root group is not itself an entry, so asking for it gives no result.
    EXPECT_FALSE(index.subtree_ids(tree.project->root_group()->core().id().to_string()));
    std::string upper = Tree::id(tree.a);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    // Ids are compared as exact text here. Other spellings are accepted further out, where the
    // request is read.
    EXPECT_FALSE(index.path_ids(upper));

    auto bare = new_project();
    core::session::OperationTreeIndex empty(bare->root_group());
    EXPECT_FALSE(empty.subtree_ids(bare->root_group()->core().id().to_string()));
    EXPECT_FALSE(empty.path_ids("x"));
}

TEST(OperationRecordCache, InvalidationByEventKind) {
    Tree tree;
    auto session = core::session::new_project_session(tree.project);
    auto& cache = session->operation_cache();
    // Clears first, so each case below starts from the same five records and does not depend on
    // what the previous one left behind.
    auto fill = [&] {
        cache.clear();
        for (const auto& node : {tree.outer, tree.inner, tree.a, tree.b, tree.lone}) {
            auto record = std::make_shared<records::OperationDto>();
            record->id = Tree::id(node);
            record->type = "group";
            cache.insert(record->id, record);
            // Caches the fact that there are no matched paths. The later lookup can then tell a
            // stored empty value from a missing entry.
            cache.store_matched_paths(record->id, std::nullopt);
        }
    };
    fill();
    // A rename drops the record of the node and those of its ancestors: for a these are a, inner
    // and outer. Its sibling b and the separate lone keep theirs.
    cache.invalidate(ProjectEvent(ev::OperationRenamed{Tree::id(tree.a), "x"}));
    EXPECT_FALSE(cache.record(Tree::id(tree.a)));
    EXPECT_FALSE(cache.record(Tree::id(tree.inner)));
    EXPECT_FALSE(cache.record(Tree::id(tree.outer)));
    EXPECT_TRUE(cache.record(Tree::id(tree.b)));
    EXPECT_TRUE(cache.record(Tree::id(tree.lone)));
    EXPECT_TRUE(cache.matched_paths(Tree::id(tree.b)));

    fill();
    cache.invalidate(ProjectEvent(ev::PersistenceChanged{true, std::nullopt, std::nullopt}));
    // A change of the saved state affects no operation record, so all five stay.
    EXPECT_EQ(cache.record_count(), 5u);
    // An import is not tied to one operation, so it empties the cache, including the matched
    // paths.
    cache.invalidate(ProjectEvent(ev::PartImported{}));
    EXPECT_EQ(cache.record_count(), 0u);
    EXPECT_FALSE(cache.matched_paths(Tree::id(tree.b)));

    fill();
    // The id is not in the tree, so there is no telling which records are affected, and the whole
    // cache is dropped.
    cache.invalidate(ProjectEvent(ev::OperationEnabledChanged{"unknown", true, {}}));
    EXPECT_EQ(cache.record_count(), 0u);
}

TEST(RequestReaders, ProjectAndOperationFromPath) {
    ProjectRegistry registry(30000);
    Tree tree;
    // Placed four groups below the root, so the reader has to search the tree and the parent it
    // hands over is a, not the root group.
    auto deep = OperationGroup::create("deep");
    ASSERT_TRUE(tree.a->add_child(deep));
    auto registered = registry.register_new_project(tree.project);

    auto missing = http::support::project_from_path(registry, request_with({{"id", "P_Nope"}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 404);
    // The message repeats the id exactly as it was sent, with its case unchanged.
    EXPECT_EQ(missing.error().body, R"({"code":"not_found","message":"no such project: P_Nope"})");

    const std::string deep_id = Tree::id(deep);
    std::string upper = deep_id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    // The third accepted spelling is the id without its hyphens. All three spellings must lead to
    // the same node.
    std::string bare = deep_id;
    std::erase(bare, '-');
    for (const auto& text : {deep_id, upper, bare}) {
        const auto answer = http::support::with_operation(
            registry, request_with({{"id", registered.id}, {"opId", text}}),
            [&](ProjectSession& session, const std::shared_ptr<OperationGroup>& parent,
                const rid_uri::operation::SharedNode& node) {
                EXPECT_EQ(&session, registered.session.get());
                EXPECT_EQ(parent, tree.a);
                EXPECT_EQ(node->core().id(), deep->core().id());
                // In this test 204 comes from the callback alone, so the status checked below also
                // proves that the callback ran.
                return server::ApiResponse{204, {}, {}};
            });
        EXPECT_EQ(answer.status, 204) << text;
    }
    // The root group does exist, but it is not an operation that a request can address. It gets
    // the same 404 as text that is no id at all.
    const std::string root_id = tree.project->root_group()->core().id().to_string();
    for (const auto& text : {root_id, std::string("nope")}) {
        const auto answer = http::support::with_operation(
            registry, request_with({{"id", registered.id}, {"opId", text}}),
            [](auto&, auto&, auto&) {
                return server::ApiResponse{204, {}, {}};
            });
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body,
                  R"({"code":"not_found","message":"no such operation: )" + text + "\"}");
    }
}

TEST(IfMatch, Values) {
    // Each pair is a header value and whether the precondition fails at revision 7. A missing or
    // blank value sets no condition. Otherwise the value is read as a whole number, with
    // surrounding spaces, a plus sign and leading zeros allowed. Anything else fails as a mismatch
    // instead of being ignored: quoted tags, the star, trailing text and numbers too large for the
    // revision type.
    const std::vector<std::pair<std::optional<std::string>, bool>> at_seven = {
        {std::nullopt, false}, {"", false},    {"   ", false},
        {"7", false},          {" 7 ", false}, {"+7", false},
        {"007", false},        {"6", true},    {"8", true},
        {"-7", true},          {"7.0", true},  {"\"7\"", true},
        {"W/\"7\"", true},     {"*", true},    {"99999999999999999999", true},
        {"+", true},           {"7 7", true},
    };
    for (const auto& [value, fails] : at_seven)
        EXPECT_EQ(http::support::if_match_fails(value, 7), fails) << value.value_or("(none)");
    // Minus zero is the number zero, so it matches revision 0, while -7 above is a valid number
    // that does not match 7.
    EXPECT_FALSE(http::support::if_match_fails("-0", 0));

    auto session = core::session::new_project_session(new_project());
    session->log.revision = 7;
    // A repeated header does not fail here although its second value is wrong; the first one
    // matches.
    EXPECT_FALSE(http::support::check_if_match({{"if-match", "7"}, {"if-match", "8"}}, *session));
    const auto conflict = http::support::check_if_match({{"if-match", "6"}}, *session);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(conflict->body,
              R"({"code":"revision_conflict","message":"If-Match precondition failed; rebase )"
              R"(and retry","current_revision":7})");
}

TEST(CommandApplication, RevisionsEventOrderAndAcknowledgement) {
    // Starting from 12, the two renames take 13 and 14. A project that is already dirty goes
    // straight to the undo state at 15. A clean one first announces at 15 that it has become
    // dirty, which moves the undo state to 16.
    for (const bool dirty : {true, false}) {
        auto session = core::session::new_project_session(new_project());
        session->log.revision = 12;
        session->dirty = dirty;
        Heard heard;
        heard.install(*session);
        const auto answer = http::support::apply_command_and_ack(
            request_with({}), *session, std::make_unique<TestCommand>("Set stock", 2));
        EXPECT_EQ(answer.status, 200);
        const int64_t expected = dirty ? 15 : 16;
        // The answer carries the revision of the last event the command caused, in the body and in
        // the header, so a client can base its next If-Match on it.
        EXPECT_EQ(answer.body, "{\"revision\":" + std::to_string(expected) + "}");
        EXPECT_EQ(answer.headers,
                  (std::vector<server::Header>{{"Content-Type", "application/json"},
                                               {"X-Project-Revision", std::to_string(expected)}}));
        std::vector<std::string> want = {"operation.renamed 13 Set stock0",
                                         "operation.renamed 14 Set stock1"};
        if (!dirty)
            want.push_back("project.persistence.changed 15");
        want.push_back("project.undo.state.changed " + std::to_string(expected));
        EXPECT_EQ(heard.take(), want);
        // The undo state is the last event in the log and already describes the command just
        // applied.
        const auto& state = std::get<ev::UndoStateChanged>(session->log.events.back().event->value);
        EXPECT_TRUE(state.state.can_undo);
        EXPECT_EQ(state.state.next_undo_description, "Set stock");
    }
}

TEST(CommandApplication, FailedApplyLeavesTheProjectAsItWas) {
    testing::fresh_exception_store();
    auto session = core::session::new_project_session(new_project());
    Heard heard;
    heard.install(*session);
    const auto answer = http::support::apply_command_and_ack(
        request_with({}), *session, std::make_unique<TestCommand>("Bad", 1, true));
    // The command's own error text stays on the server; the client gets the general message.
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"code":"internal","message":"internal server error"})");
    // A failed apply leaves no trace in the session: it stays clean, no revision is used, no event
    // is sent and nothing is added to the history.
    EXPECT_FALSE(session->dirty.load());
    EXPECT_EQ(session->revision(), 0);
    EXPECT_TRUE(heard.take().empty());
    EXPECT_TRUE(session->history.undo.empty());
}

TEST(CommandApplication, UndoDepthAndIfMatchUnderTheLock) {
    auto session = core::session::new_project_session(new_project());
    // One command more than the history holds. The newest is at the front, so the oldest, C0,
    // falls off the back and C1 becomes the last entry.
    for (int i = 0; i < 513; ++i) {
        ASSERT_TRUE(http::support::apply_undoable_command(
            *session, std::make_unique<TestCommand>("C" + std::to_string(i))));
    }
    ASSERT_EQ(session->history.undo.size(), 512u);
    EXPECT_EQ(session->history.undo.back()->description(), "C1");
    EXPECT_EQ(session->history.undo.front()->description(), "C512");

    // Two writes based on one revision: the later is refused.
    const std::string based_on = std::to_string(session->revision());
    // Applying this command raises the revision, so the same If-Match value no longer holds for
    // the next request.
    const auto first = http::support::apply_command_and_ack(
        request_with({}, {{"if-match", based_on}}), *session, std::make_unique<TestCommand>("X"));
    EXPECT_EQ(first.status, 200);
    const auto second = http::support::apply_command_and_ack(
        request_with({}, {{"if-match", based_on}}), *session, std::make_unique<TestCommand>("Y"));
    EXPECT_EQ(second.status, 409);
    // The refusal names the revision the session has now, which the client needs in order to
    // rebase.
    EXPECT_NE(second.body.find("\"current_revision\":" + std::to_string(session->revision())),
              std::string::npos);
}

TEST(CommandApplication, ConcurrentCommandsNeverInterleave) {
    auto session = core::session::new_project_session(new_project());
    // Already dirty, so no persistence events appear among those of the commands.
    session->dirty = true;
    Heard heard;
    heard.install(*session);
    std::vector<std::thread> writers;
    for (const char* name : {"L", "R"}) {
        // The name is captured by value because the loop variable changes before the thread may
        // read it. The session can be captured by reference since the threads are joined before it
        // goes away.
        writers.emplace_back([&session, name] {
            for (int i = 0; i < 20; ++i) {
                // A failed ASSERT returns from the lambda alone, so it ends this writer and not
                // the test.
                ASSERT_TRUE(http::support::apply_undoable_command(
                    *session, std::make_unique<TestCommand>(name, 5)));
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    std::vector<std::string> renames;
    for (const auto& line : heard.take()) {
        // Keeps the text after the last space, the renamed name: "operation.renamed 13 L0" becomes
        // "L0".
        if (line.starts_with("operation.renamed"))
            renames.push_back(line.substr(line.rfind(' ') + 1));
    }
    // Two writers, twenty commands each, five events per command.
    ASSERT_EQ(renames.size(), 200u);
    // Which writer comes next is open, but each run of five must come from one command: L0 L1 L2
    // L3 L4 or the same with R. An event of the other writer in between would break the letter or
    // the count.
    for (size_t i = 0; i < renames.size(); i += 5) {
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(renames[i + k], renames[i].substr(0, 1) + std::to_string(k)) << i;
    }
}

TEST(UndoRedo, StepsAndTheirEvents) {
    auto session = core::session::new_project_session(new_project());
    auto nothing = http::support::undo_last_command(*session);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().to_string(), "nothing to undo");
    // Having nothing to undo is an error that uses up no revision.
    EXPECT_EQ(session->revision(), 0);

    ASSERT_TRUE(
        http::support::apply_undoable_command(*session, std::make_unique<TestCommand>("A")));
    ASSERT_TRUE(
        http::support::apply_undoable_command(*session, std::make_unique<TestCommand>("B")));
    // Undoes B, the latest command, so A is the one left for the undo that is checked below.
    ASSERT_TRUE(http::support::undo_last_command(*session));
    // Undo after a save: the project becomes dirty again, announced first.
    session->dirty = false;
    Heard heard;
    heard.install(*session);
    const int64_t before = session->revision();
    ASSERT_TRUE(http::support::undo_last_command(*session));
    // One event from the revert, then the dirty flag, then the undo state, on three consecutive
    // revisions.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{
                                "operation.renamed " + std::to_string(before + 1) + " undo A",
                                "project.persistence.changed " + std::to_string(before + 2),
                                "project.undo.state.changed " + std::to_string(before + 3)}));
    // Redo runs in the reverse order of undo: A was undone last, so it comes back first, and B
    // follows.
    ASSERT_TRUE(http::support::redo_last_command(*session));
    EXPECT_EQ(session->history.undo.front()->description(), "A");
    ASSERT_TRUE(http::support::redo_last_command(*session));
    EXPECT_EQ(session->history.undo.front()->description(), "B");

    // Leaves B available for redo. Applying C then discards it, since a new command starts a
    // different line of history.
    ASSERT_TRUE(http::support::undo_last_command(*session));
    ASSERT_TRUE(
        http::support::apply_undoable_command(*session, std::make_unique<TestCommand>("C")));
    auto no_redo = http::support::redo_last_command(*session);
    ASSERT_FALSE(no_redo);
    EXPECT_EQ(no_redo.error().to_string(), "nothing to redo");
}

TEST(UndoRedo, FailedUndoIsAnnouncedAndCaptured) {
    auto store = testing::fresh_exception_store();
    auto session = core::session::new_project_session(new_project());
    auto command = std::make_unique<TestCommand>("A");
    // Ownership passes to the history in the next statement. This plain pointer is valid while the
    // history holds the command, so it is used before the undo, which takes the command out.
    TestCommand* raw = command.get();
    ASSERT_TRUE(http::support::apply_undoable_command(*session, std::move(command)));
    raw->break_it();
    // Reset after the apply, which had made the project dirty, so that the effect of the failed
    // undo itself can be seen.
    session->dirty = false;
    Heard heard;
    heard.install(*session);
    auto failed = http::support::undo_last_command(*session);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "the revert failed");
    // Unlike a failed apply, a failed undo does change the session: the project counts as dirty
    // and the command is gone from the undo list.
    EXPECT_TRUE(session->dirty.load());
    EXPECT_TRUE(session->history.undo.empty());
    const auto lines = heard.take();
    // There is no rename, because the revert returned an error instead of events. The two
    // announcements are still sent, so listeners learn of the changed dirty flag and undo state.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("project.persistence.changed"));
    EXPECT_TRUE(lines[1].starts_with("project.undo.state.changed"));
    // The store was fresh at the start of the test, so this one entry belongs to the failed undo.
    EXPECT_EQ(store->size(), 1u);
}

}  // namespace
}  // namespace velloran_server::project_session_test
