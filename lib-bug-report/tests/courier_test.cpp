/*
 * Runs the courier against a local HTTP intake and checks what it sends, what it leaves in the
 * outbox and what it logs. Each fixture test seals a real report into a temporary folder, sweeps
 * it, and reads the entry back. IntakeScript both checks the requests and gives the answer the
 * test has chosen; its findings are collected and compared with an empty list in TearDown. The
 * last test needs no intake and checks how answers are turned into statuses.
 */
#include "lib_bug_report/courier.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "intake_support.hpp"
#include "lib_bug_report/form.hpp"
#include "lib_bug_report/intake_settings.hpp"
#include "lib_bug_report/seal.hpp"
#include "seal_support.hpp"
#include "test_support.hpp"

namespace lib_bug_report::courier_test {
namespace {

namespace fs = std::filesystem;
using testing::http_answer;
using testing::LogLines;
using testing::SeenRequest;
using testing::TempDir;
using testing::TestIntake;
using testing::TestKeyPair;

// What the test intake checks of every request, and what it answers.
struct IntakeScript {
    // Not owned; SetUp points it at the fixture's key before any request arrives.
    const TestKeyPair* key = nullptr;
    // Held for the whole of handle, so a request served on another thread cannot meet a
    // half-changed answer or fault list.
    std::mutex mutex;
    std::string next_answer = http_answer(201, "{\"status\":\"received\"}");  // guarded
    std::vector<std::string> faults;                                          // guarded
    std::map<std::string, std::string> token_hashes;                          // guarded: id -> hash

    void answer_with(std::string raw) {
        std::lock_guard lock(mutex);
        next_answer = std::move(raw);
    }
    std::vector<std::string> faults_so_far() {
        std::lock_guard lock(mutex);
        return faults;
    }

    // Takes a POST as an upload and any other method as a status request. A failed check only adds
    // a fault; the scripted answer is returned regardless, so the courier's behaviour does not
    // depend on the checks.
    std::string handle(const SeenRequest& request) {
        std::lock_guard lock(mutex);
        const auto fault = [&](std::string what) { faults.push_back(std::move(what)); };
        if (request.header("X-Velloran-Client") != "1")
            fault("no client header");
        if (request.method == "POST") {
            if (request.target != "/api/report")
                fault("upload to " + request.target);
            // A body that does not open, or does not unzip, leaves tar empty and ends in the fault
            // below.
            const auto archive = testing::open_sealed(*key, request.body);
            const auto tar = archive ? testing::gunzip(*archive) : std::nullopt;
            // A tar starts with the name of its first entry, so this requires report.json to come
            // first. The explicit length of 12 keeps the zero byte after the 11 characters, which
            // rules out a longer name with the same start.
            if (!tar || tar->substr(0, 12) != std::string("report.json\0", 12) ||
                tar->find("\"title\": \"Holes drilled twice\"") == std::string::npos)
                fault("the upload does not open to report.json");
            if (request.header("Content-Type") != "application/octet-stream" ||
                request.header("X-Report-App") != "velloran" ||
                request.header("X-Report-Version") != "0.8.35" ||
                request.header("X-Report-Size") != std::to_string(request.body.size()) ||
                request.header("X-Report-Sha256") != seal::sha256_hex(request.body))
                fault("the upload's envelope headers do not match its body");
            if (request.has("X-Report-Token"))
                fault("the upload carries the token");
            // Kept by report id, so that a later status request can be checked against the hash
            // its upload announced.
            token_hashes[request.header("X-Report-Id")] = request.header("X-Report-Token-Hash");
        } else {
            // An id that was never uploaded gets an empty hash from the map, which no SHA-256 text
            // equals, so it is recorded as a fault too.
            const std::string id = request.target.substr(std::string("/api/report/").size());
            if (!request.target.starts_with("/api/report/") ||
                seal::sha256_hex(request.header("X-Report-Token")) != token_hashes[id])
                fault("a status request whose token does not match the upload's hash");
        }
        return next_answer;
    }
};

// Gives each test its own outbox folder, key pair, script and log sink. The intakes are locals of
// the tests, so they are destroyed before the script their handlers use.
class CourierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script_.key = &key_;
        sink_ = std::make_shared<LogLines>();
        // Captured from Trace upwards, so that a test expecting no lines covers every level.
        lib_base::log::set_sink(sink_, lib_base::log::Level::Trace);
    }
    void TearDown() override {
        lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
        // Checked here so that every test of the fixture fails on a bad request, even when its own
        // expectations hold.
        EXPECT_EQ(script_.faults_so_far(), std::vector<std::string>{});
    }

    // Seals to the fixture's public key, which lets the script open the upload. The app, version
    // and title must match the texts that handle looks for.
    std::string seal_one() {
        ReportBundle bundle;
        bundle.app = "velloran";
        bundle.version = "0.8.35";
        bundle.id = lib_base::Uuid::new_v4();
        BugReport report;
        report.title = "Holes drilled twice";
        EXPECT_TRUE(write_report_json(bundle, report));
        add_attachment(bundle, "velloran.log", "log lines", false);
        auto sealed = build_sealed_report(dir_.path(), bundle, report.title, key_.public_hex());
        EXPECT_TRUE(sealed.has_value());
        return sealed->envelope.id;
    }
    // The entry must exist; the result is dereferenced without a check.
    Status status_of(const std::string& id) { return read_outbox_entry(dir_.path(), id)->status; }
    bool sealed_file_of(const std::string& id) {
        return fs::exists(outbox_sealed_path(dir_.path(), id));
    }
    static std::string base_of(const TestIntake& intake) {
        return "http://127.0.0.1:" + std::to_string(intake.port());
    }

    TempDir dir_;
    TestKeyPair key_;
    IntakeScript script_;
    std::shared_ptr<LogLines> sink_;
};

// Takes one report from Sending to its final statuses, with one sweep for each step.
TEST_F(CourierTest, UploadThenFollowTheStatusToTheEnd) {
    TestIntake intake(nullptr, [this](const SeenRequest& r) { return script_.handle(r); });
    const std::string id = seal_one();

    ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
    EXPECT_EQ(status_of(id).kind, Status::Kind::Received);
    // The sealed file outlives the upload and goes only once the intake says it has stored the
    // report.
    EXPECT_TRUE(sealed_file_of(id));

    script_.answer_with(http_answer(200, "{\"status\":\"stored\"}"));
    ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
    EXPECT_EQ(status_of(id).kind, Status::Kind::Stored);
    EXPECT_FALSE(sealed_file_of(id));
    EXPECT_EQ(read_sealed_report(dir_.path(), id).error().message(),
              "no report " + id + " in the outbox");

    // The same detail writes nothing; another detail rewrites the entry.
    script_.answer_with(http_answer(200, "{\"status\":\"needs_info\",\"detail\":\"which bit?\"}"));
    ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
    EXPECT_EQ(status_of(id), (Status{Status::Kind::NeedsInfo, "which bit?"}));
    const auto written = fs::last_write_time(outbox_entry_path(dir_.path(), id));
    ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
    // An unchanged modification time shows that the second sweep left the entry alone.
    EXPECT_EQ(fs::last_write_time(outbox_entry_path(dir_.path(), id)), written);

    // Final statuses are never asked again.
    for (const char* final_status : {"{\"status\":\"fixed\",\"detail\":\"0.8.36\"}",
                                     "{\"status\":\"not_a_bug\",\"detail\":\"by design\"}"}) {
        script_.answer_with(http_answer(200, final_status));
        ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
        // The count is taken after the sweep that brought the final status, so the next sweep must
        // add no request.
        const size_t asked = intake.seen().size();
        ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
        EXPECT_EQ(intake.seen().size(), asked);
        // Sets the entry back by hand to a status that is still followed; otherwise the next turn
        // of the loop would never ask for its answer.
        auto entry = read_outbox_entry(dir_.path(), id);
        entry->status = Status{Status::Kind::Received, ""};
        ASSERT_TRUE(write_outbox_entry(dir_.path(), *entry));
    }
    EXPECT_TRUE(sink_->lines.empty());
}

// A refused or failed delivery must not fail the sweep or lose the report: the entry stays Sending
// and is tried again.
TEST_F(CourierTest, AnIntakeThatDoesNotTakeTheReportLeavesItSending) {
    const std::string id = seal_one();
    {
        TestIntake intake(nullptr, [this](const SeenRequest& r) { return script_.handle(r); });
        // In order: an error code, a status word that is not known, valid JSON with text after it,
        // and bytes that are not HTTP.
        for (const std::string& answer :
             {http_answer(404, "not here"), http_answer(200, "{\"status\":\"lost\"}"),
              http_answer(200, "{\"status\":\"received\"} x"), std::string("garbage")}) {
            script_.answer_with(answer);
            ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(intake)));
            EXPECT_EQ(status_of(id).kind, Status::Kind::Sending) << answer;
        }
    }
    // The script outlives the intake, so without this the last intake would still answer
    // "garbage".
    script_.answer_with(http_answer(201, "{\"status\":\"received\"}"));
    // A stopped intake: the entry waits; the next sweep delivers it.
    uint16_t gone_port = 0;
    {
        // Started only to obtain a port; once the block ends, this intake no longer serves it.
        TestIntake gone(nullptr, [](const SeenRequest&) { return std::string(); });
        gone_port = gone.port();
    }
    ASSERT_TRUE(sweep_outbox(dir_.path(), "http://127.0.0.1:" + std::to_string(gone_port)));
    EXPECT_EQ(status_of(id).kind, Status::Kind::Sending);
    EXPECT_TRUE(sink_->lines.empty());

    TestIntake back(nullptr, [this](const SeenRequest& r) { return script_.handle(r); });
    // The new intake may have another port, which does not matter because each sweep is given its
    // base address.
    ASSERT_TRUE(sweep_outbox(dir_.path(), base_of(back)));
    EXPECT_EQ(status_of(id).kind, Status::Kind::Received);
}

TEST_F(CourierTest, BaseEndingInSlashesAndTheOneShotPass) {
    TestIntake intake(nullptr, [this](const SeenRequest& r) { return script_.handle(r); });
    const std::string id = seal_one();
    ::setenv("VELLORAN_REPORT_URL", (base_of(intake) + "//").c_str(), 1);
    const auto outbox = open_report_outbox(dir_.path().parent_path() / dir_.path().filename(), {});
    ::unsetenv("VELLORAN_REPORT_URL");
    ASSERT_TRUE(outbox.has_value());
    // Both trailing slashes are cut, so appending a path such as /api/report gives no doubled
    // slash.
    EXPECT_EQ(outbox->base_url, base_of(intake));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(fs::status(outbox->folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The pass sweeps the folder the handle names and hands over the text.
    ReportOutbox handle = *outbox;
    // Points the handle at the folder where seal_one put the report.
    handle.folder = dir_.path();
    std::vector<std::move_only_function<void()>> posted;
    // Stores the tasks instead of running them, so the test decides when the text reaches the
    // form.
    handle.executor = [&](std::move_only_function<void()> task) {
        posted.push_back(std::move(task));
    };
    auto form =
        std::make_shared<ReportForm>("Velloran", handle, std::vector<fs::path>{}, BugReport{});
    // Starts out as "Sending", so the later "Received" can only come from the posted task.
    form->state.phase = ReportPhase::Sent{report_number(id), "Sending"};
    int notified = 0;
    set_change_listener(*form->slot, [&] { ++notified; });
    // The weak pointer keeps a pass from holding a closed form alive.
    run_courier_pass(handle, id, [weak = std::weak_ptr(form)](std::string text) {
        show_sent_status(weak, text);
    });
    ASSERT_EQ(intake.seen().size(), 1u);
    EXPECT_EQ(intake.seen()[0].target, "/api/report");
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(std::get<ReportPhase::Sent>(form->state.phase).status_text, "Received");
    EXPECT_EQ(notified, 1);

    // A pass for a report the outbox does not hold; its form already closed.
    run_courier_pass(handle, "missing", [weak = std::weak_ptr(form)](std::string text) {
        EXPECT_EQ(text, "no report missing in the outbox");
        show_sent_status(weak, text);
    });
    // The form goes before the queued task runs, so show_sent_status is handed an expired pointer
    // and has to cope with it.
    form.reset();
    posted[1]();
}

// Covers the background thread: one sweep without waiting for the first hour, then a prompt stop.
TEST_F(CourierTest, TheHourlyCourierSweepsAtOnceAndStops) {
    TestIntake intake(nullptr, [this](const SeenRequest& r) { return script_.handle(r); });
    const std::string id = seal_one();
    ReportOutbox outbox{dir_.path(), dir_.path(), base_of(intake), {}};
    lib_base::NamedThread courier = start_outbox_courier(outbox);
    ASSERT_TRUE(courier.joinable());
    EXPECT_EQ(courier.name(), "bug-report-outbox");
    // The sweep runs on the courier's thread, so the test polls every 10 ms. The deadline turns a
    // courier that never delivers into a failed expectation instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status_of(id).kind == Status::Kind::Sending &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status_of(id).kind, Status::Kind::Received);
    courier.request_stop();
    // Joining within 10 seconds shows that a stop request ends the long wait between sweeps.
    EXPECT_TRUE(courier.join_for(std::chrono::seconds(10)));
    // A single request means the courier did not sweep a second time before it stopped.
    EXPECT_EQ(intake.seen().size(), 1u);
}

// An error carries the code and the trimmed body. White space after the JSON is accepted, unlike
// the stray "x" in the test above.
TEST(AnswerToStatus, Texts) {
    EXPECT_EQ(answer_to_status({404, " not here \n"}).error().text, "404: not here");
    EXPECT_TRUE(answer_to_status({200, "{\"status\":\"received\"}\r\n\t "}).has_value());
    // Only the start is compared, which leaves the rest of the parser's message free to change.
    EXPECT_TRUE(answer_to_status({200, "{\"status\":\"x\"}"})
                    .error()
                    .text.starts_with("an answer that is not a status: unknown variant `x`"));
}

}  // namespace
}  // namespace lib_bug_report::courier_test
