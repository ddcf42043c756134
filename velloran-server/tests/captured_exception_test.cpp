/*
 * Checks how a ServerError becomes a CapturedException record, and how such records are numbered,
 * stored, logged, filtered and written as JSON. capture_exception finds its store through the
 * process-wide current store, so a test that captures first installs its own with
 * testing::fresh_exception_store, which also restarts the ids at exc-1. The test of the initial
 * store is the exception: it needs a process in which nothing was installed yet and skips itself
 * otherwise. The filter and JSON tests use no installed store and build their store or records by
 * hand.
 */
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_server/core/exceptions/capture.hpp"

namespace velloran_server::core::exceptions::captured_exception_test {
namespace {

using rid_uri::CamError;

// Engine errors keep the lib_cam class prefix and the server's own errors have the plain Error
// one. The last case has an empty text, which must come back empty rather than be replaced by a
// default.
TEST(ServerError, ClassesTextsAndCauses) {
    struct Case {
        ServerError error;
        std::string class_name;
        std::string text;
        bool engine;
    };
    const std::vector<Case> cases = {
        {ServerError::engine(CamError::invalid_argument("bad depth")),
         "lib_cam::Error::InvalidArgument", "bad depth", true},
        {ServerError::engine(CamError::invalid_state("busy")), "lib_cam::Error::InvalidState",
         "busy", true},
        {ServerError::engine(CamError::storage("disk")), "lib_cam::Error::Storage", "disk", true},
        {ServerError::engine(CamError::load("corrupt")), "lib_cam::Error::Load", "corrupt", true},
        {ServerError::engine(CamError::cancelled()), "lib_cam::Error::Cancelled", "cancelled",
         true},
        {ServerError::not_found("no such project: P"), "Error::NotFound", "no such project: P",
         false},
        {ServerError::invalid_argument("bad"), "Error::InvalidArgument", "bad", false},
        {ServerError::invalid_state(""), "Error::InvalidState", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.class_name(), c.class_name);
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.is_engine(), c.engine);
        // The chain is not empty for an engine error even without a nested cause: its one entry
        // repeats the error's own class and text. A server error gives no entry.
        const auto causes = cause_chain(c.error);
        if (c.engine) {
            EXPECT_EQ(causes, (std::vector<ExceptionCause>{{c.class_name, c.text}}));
        } else {
            EXPECT_TRUE(causes.empty());
        }
    }
}

// A named frame for the trace test; kept out of line so it shows in the stack.
[[gnu::noinline]] CapturedException capture_from_named_frame_for_trace(const ServerError& e) {
    // The last argument asks for the trace. The record is held in a local so that the barrier can
    // stand between the call and the return.
    auto record = capture_exception("GET /traced", std::nullopt, e, std::nullopt, true);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return record;
}

// The level depends on the kind of error, not only on its origin: a cancelled engine call is
// logged at INFO like a missing item, while a corrupt load is an ERROR.
TEST(CaptureException, RecordsLevelsAndLogLines) {
    struct Case {
        ServerError error;
        bool trace;
        std::string level;
    };
    const std::vector<Case> cases = {
        {ServerError::not_found("gone"), false, "INFO"},
        {ServerError::engine(CamError::cancelled()), false, "INFO"},
        {ServerError::invalid_state("broken"), true, "WARN"},
        {ServerError::engine(CamError::load("corrupt")), true, "ERROR"},
    };
    for (const auto& c : cases) {
        // Both are made anew for each case, so every record is exc-1 and the log holds one line.
        testing::CapturedLog log;
        auto store = testing::fresh_exception_store();
        const CapturedException r =
            capture_exception("GET /x", std::nullopt, c.error, std::nullopt, c.trace);
        EXPECT_EQ(r.id, "exc-1");
        EXPECT_EQ(r.source, "GET /x");
        EXPECT_EQ(r.project_id, std::nullopt);
        EXPECT_EQ(r.exception_class, c.error.class_name());
        EXPECT_EQ(r.message, c.error.to_string());
        EXPECT_EQ(r.libcam_origin, c.error.is_engine());
        EXPECT_EQ(r.causes, cause_chain(c.error));
        // Passing no context gives an empty object, not null.
        EXPECT_EQ(r.context, nlohmann::ordered_json::object());
        // Both forms of stack_trace start with this head. Without a trace it is the whole text,
        // with no newline after it; with one, the frames follow on new lines. For
        // "Error::InvalidState: broken", 27 characters, the traced text must be longer than 47, so
        // a head with nothing useful after it fails.
        const std::string head = r.exception_class + ": " + c.error.to_string();
        if (c.trace) {
            EXPECT_TRUE(r.stack_trace.starts_with(head + "\n")) << r.stack_trace;
            EXPECT_GT(r.stack_trace.size(), head.size() + 20);
        } else {
            EXPECT_EQ(r.stack_trace, head);
        }
        // The frames are part of the same log entry, so a traced capture still counts as one line
        // here despite its newlines.
        const auto lines = log.lines_of(kExceptionsTarget);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.level +
                                " velloran_server::core::exceptions: Captured exception "
                                "[exc-1] from GET /x (project=none): " +
                                r.stack_trace);
        EXPECT_EQ(store->find("exc-1")->stack_trace, r.stack_trace);
    }
}

TEST(CaptureException, TraceNamesTheCapturingFunctionWithFileAndLine) {
    auto store = testing::fresh_exception_store();
    const auto r = capture_from_named_frame_for_trace(ServerError::invalid_state("x"));
    EXPECT_NE(r.stack_trace.find("capture_from_named_frame_for_trace"), std::string::npos)
        << r.stack_trace;
    EXPECT_NE(r.stack_trace.find("capture_exception"), std::string::npos) << r.stack_trace;
    // Function names are required in every build, file names only where the build can resolve
    // them.
    if (VELLORAN_TRACE_HAS_LINES) {
        EXPECT_NE(r.stack_trace.find("captured_exception_test.cpp:"), std::string::npos)
            << r.stack_trace;
    }
}

// The store holds 200 records and drops the oldest for a new one. Ids come from a counter that
// neither eviction nor clear() resets, so an id is not used twice within a store.
TEST(CaptureException, NumberingEvictionAndClear) {
    testing::CapturedLog quiet;
    auto store = testing::fresh_exception_store();
    const ServerError e = ServerError::not_found("n");
    // Fills the store exactly to its limit: exc-1 is still there, and the next capture is the
    // first to push a record out.
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(capture_exception("s", std::nullopt, e, std::nullopt, false).id,
                  "exc-" + std::to_string(i));
    }
    EXPECT_EQ(store->size(), 200u);
    EXPECT_TRUE(store->find("exc-1"));
    EXPECT_EQ(capture_exception("s", std::nullopt, e, std::nullopt, false).id, "exc-201");
    EXPECT_EQ(store->size(), 200u);
    EXPECT_FALSE(store->find("exc-1"));
    EXPECT_TRUE(store->find("exc-2"));
    // clear() returns how many records it removed: 200 here, though 201 were captured, then 1,
    // then 0 on an empty store.
    EXPECT_EQ(store->clear(), 200u);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(capture_exception("s", std::nullopt, e, std::nullopt, false).id, "exc-202");
    EXPECT_EQ(store->clear(), 1u);
    EXPECT_EQ(store->clear(), 0u);
}

// The counter belongs to the store, not to the process, so both stores have an exc-1. The shared
// pointer keeps the replaced store and its record readable.
TEST(CaptureException, NewStoreRestartsNumberingAndOldStoreKeepsItsRecords) {
    auto first = testing::fresh_exception_store();
    capture_exception("s", std::nullopt, ServerError::not_found("a"), std::nullopt, false);
    auto second = testing::fresh_exception_store();
    EXPECT_EQ(
        capture_exception("s", std::nullopt, ServerError::not_found("b"), std::nullopt, false).id,
        "exc-1");
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(second->size(), 1u);
    EXPECT_EQ(current_exception_store(), second);
}

// A suite of its own: run as one start of the program per suite, it comes
// before any other test installs a store.
TEST(InitialExceptionStore, ACaptureBeforeAnyInstallLandsInIt) {
    if (testing::hub_was_installed())
        GTEST_SKIP() << "an earlier test of this process installed a store";
    auto initial = current_exception_store();
    // Compared as a difference, so records already in the initial store do not matter.
    const size_t before = initial->size();
    capture_exception("toolpath-job", "p", ServerError::not_found("x"), std::nullopt, false);
    EXPECT_EQ(initial->size(), before + 1);
    // Nothing else can observe the default sink: installing a store now
    // leaves the initial one with its record.
    auto next = testing::fresh_exception_store();
    EXPECT_EQ(initial->size(), before + 1);
    EXPECT_EQ(next->size(), 0u);
}

TEST(CaptureException, SinkGetsTheRecordOutsideTheLocks) {
    std::shared_ptr<ExceptionStore> store;
    std::vector<std::string> seen;
    // The sink refers to the variable store, which is assigned only when this call returns; that
    // works because the sink first runs at a capture. Each entry is the id, the store's size and 1
    // if the store is the current one. "exc-1 1 1" thus also shows that the record is stored
    // before the sink is called.
    store = testing::fresh_exception_store([&](const CapturedException& r) {
        // Reads the store and the hub: would deadlock if a lock were held.
        seen.push_back(r.id + " " + std::to_string(store->size()) + " " +
                       std::to_string(current_exception_store() == store));
    });
    capture_exception("s", std::nullopt, ServerError::not_found("a"), std::nullopt, false);
    capture_exception("s", std::nullopt, ServerError::not_found("b"), std::nullopt, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"exc-1 1 1", "exc-2 2 1"}));
}

TEST(RequestCapture, ContextSortedByNameAndProjectFromId) {
    auto store = testing::fresh_exception_store();
    server::ApiRequest request;
    // Query, body and headers are filled in so that the exact comparisons below show that none of
    // them reach the source or the context. The parameters are added out of order to show the
    // sorting.
    request.method = server::Method::Delete;
    request.path = "/projects/P%201/operations/o1";
    request.query = "force=true";
    request.body = "{\"secret\":1}";
    request.headers = {{"authorization", "Bearer t"}};
    request.params.emplace("opId", "o1");
    request.params.emplace("zeta", "z");
    request.params.emplace("id", "P 1");
    capture_request_error(request, ServerError::invalid_argument("nope"));
    const auto r = store->find("exc-1");
    ASSERT_TRUE(r);
    // The source keeps the path as it was sent, with %20, while the project id comes from the
    // decoded parameter "id".
    EXPECT_EQ(r->source, "DELETE /projects/P%201/operations/o1");
    EXPECT_EQ(r->project_id, "P 1");
    EXPECT_EQ(r->context.dump(), R"({"id":"P 1","opId":"o1","zeta":"z"})");
    EXPECT_EQ(r->stack_trace, "Error::InvalidArgument: nope");

    // The method is left at its default, which is GET. Parameter names are case-sensitive: "ID"
    // does not set the project.
    server::ApiRequest no_id;
    no_id.path = "/debug/exceptions/e";
    no_id.params.emplace("ID", "not the id");
    capture_request_error_traced(no_id, ServerError::invalid_state("x"));
    const auto r2 = store->find("exc-2");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->project_id, std::nullopt);
    EXPECT_EQ(r2->source, "GET /debug/exceptions/e");
    EXPECT_NE(r2->stack_trace.find('\n'), std::string::npos);
}

TEST(RecentCaptures, SinceLimitAndProjectFilter) {
    ExceptionStore store;
    const std::vector<std::optional<std::string>> projects = {"a", std::nullopt, "b", "a",
                                                              std::nullopt};
    for (const auto& p : projects) {
        CapturedException r;
        // Drawing an id and appending are separate steps, so the records can be given a project by
        // hand. They become exc-1 (a), exc-2 (none), exc-3 (b), exc-4 (a) and exc-5 (none).
        r.id = store.draw_id();
        r.project_id = p;
        store.append(r);
    }
    const auto ids = [](const std::vector<CapturedException>& rs) {
        std::vector<std::string> out;
        for (const auto& r : rs)
            out.push_back(r.id);
        return out;
    };
    using V = std::vector<std::string>;
    const auto none = std::nullopt;
    // Results come newest first, and a limit of zero or below means no limit.
    EXPECT_EQ(ids(store.recent_captures(0, none, none)),
              (V{"exc-5", "exc-4", "exc-3", "exc-2", "exc-1"}));
    EXPECT_EQ(ids(store.recent_captures(-5, none, none)),
              (V{"exc-5", "exc-4", "exc-3", "exc-2", "exc-1"}));
    EXPECT_EQ(ids(store.recent_captures(2, none, none)), (V{"exc-5", "exc-4"}));
    // The third argument returns only records newer than that id, without the record itself. An id
    // the store does not hold gives an empty list, not the full one.
    EXPECT_EQ(ids(store.recent_captures(50, none, "exc-5")), V{});
    EXPECT_EQ(ids(store.recent_captures(50, none, "exc-9")), V{});
    EXPECT_EQ(ids(store.recent_captures(50, none, "")), V{});
    EXPECT_EQ(ids(store.recent_captures(50, none, "exc-1")),
              (V{"exc-5", "exc-4", "exc-3", "exc-2"}));
    EXPECT_EQ(ids(store.recent_captures(0, "a", none)), (V{"exc-4", "exc-1"}));
    // The project filter applies before the limit: exc-5 is newer but has no project, so the one
    // result is exc-4.
    EXPECT_EQ(ids(store.recent_captures(1, "a", none)), (V{"exc-4"}));
    // An empty project name is a filter like any other and does not match records without a
    // project.
    EXPECT_EQ(ids(store.recent_captures(0, "", none)), V{});
    EXPECT_EQ(ids(store.recent_captures(0, "a", "exc-2")), (V{"exc-4"}));
}

TEST(CapturedExceptionJson, ValueAndCompactWritersAgree) {
    CapturedException full;
    full.id = "exc-7";
    full.timestamp_ms = 1700000000123;
    full.source = "POST /projects/p\"1/x";
    full.project_id = "p\"1";
    full.exception_class = "lib_cam::Error::Load";
    // Mixes a newline, a control character, valid UTF-8 and a stray byte. The space after \xA9 is
    // needed: b, a and d are hex digits and would be read into the escape.
    full.message = "line\nbreak \x01 caf\xC3\xA9 bad\xFF";
    full.libcam_origin = true;
    full.stack_trace = "lib_cam::Error::Load: ...\n 0# f at a.cpp:1";
    full.causes = {{"lib_cam::Error::Load", "m"}, {"error", std::nullopt}};
    // The keys are deliberately unsorted, since both writers must keep the order of insertion.
    full.context = nlohmann::ordered_json{{"z", "1"}, {"a", "2"}};
    CapturedException bare;
    bare.id = "exc-1";
    bare.exception_class = "Error::NotFound";
    for (const auto& record : {full, bare}) {
        std::string compact;
        append_json(compact, record);
        // Compares the bytes, so key order and escapes must match too. dump() throws on invalid
        // UTF-8 by default, so to_json_value must already have dealt with the stray byte.
        EXPECT_EQ(compact, to_json_value(record).dump());
        // Parsed as ordered_json because plain json would sort the keys and hide their written
        // order.
        const auto parsed = nlohmann::ordered_json::parse(compact);
        std::vector<std::string> keys;
        for (const auto& [k, v] : parsed.items())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp_ms", "source", "project_id",
                                                  "exception_class", "message", "libcam_origin",
                                                  "stack_trace", "causes", "context"}));
    }
    std::string bare_text;
    append_json(bare_text, bare);
    // An unset project or message is written as null, an unset source or trace as an empty string,
    // and empty causes and context are still present.
    EXPECT_EQ(
        bare_text,
        R"({"id":"exc-1","timestamp_ms":0,"source":"","project_id":null,"exception_class":"Error::NotFound","message":null,"libcam_origin":false,"stack_trace":"","causes":[],"context":{}})");
    std::string list;
    append_json(list, std::vector<CapturedException>{bare, bare});
    EXPECT_EQ(list, "[" + bare_text + "," + bare_text + "]");
}

// Four threads of 50 captures make 200 records, exactly what the store holds; more would evict
// some and break the count.
TEST(CaptureException, ConcurrentCapturesGetUniqueIds) {
    testing::CapturedLog quiet;
    // Atomic because the sink runs outside the locks, on whichever thread captures.
    std::atomic<int> sink_calls{0};
    auto store = testing::fresh_exception_store([&](const CapturedException&) { ++sink_calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i)
                capture_exception("s", std::nullopt, ServerError::not_found("n"), std::nullopt,
                                  false);
        });
    }
    for (auto& t : threads)
        t.join();
    const auto all = store->recent_captures(0, std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 200u);
    std::set<std::string> ids;
    for (const auto& r : all)
        ids.insert(r.id);
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_EQ(sink_calls.load(), 200);
}

}  // namespace
}  // namespace velloran_server::core::exceptions::captured_exception_test
