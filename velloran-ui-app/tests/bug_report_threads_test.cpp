// A bug report from the start to the outbox: the form opens at once while
// "bug-report-gather" fills it, Send seals on "bug-report-send" and posts
// the outcome back, a form closed meanwhile gets nothing, and "My Bug
// Reports" lists, answers, saves and checks the outbox. Sending reaches a
// test intake on 127.0.0.1 that opens the archive with its own key; the
// gathering asks the built server, also one that needs its token.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "intake_support.hpp"
#include "lib_base/atomic_file.hpp"
#include "lib_bug_report/courier.hpp"
#include "lib_bug_report/outbox.hpp"
#include "lib_bug_report/seal.hpp"
#include "replica_support.hpp"
#include "seal_support.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/diagnostics.hpp"
#include "velloran_client/rest/transport.hpp"
#include "velloran_ui_app/bug_report/form_dialog.hpp"
#include "velloran_ui_app/bug_report/gather.hpp"
#include "velloran_ui_app/bug_report/outbox_dialog.hpp"
#include "velloran_ui_app/bug_report/start.hpp"

namespace velloran_ui_app::bug_report_threads_test {
namespace {

namespace fs = std::filesystem;
namespace bug = lib_bug_report;
using namespace bug_report;
using lib_service::testing::TempDir;
using shell_fixture::ManualGui;
using shell_fixture::RecordingDialogs;

// Nothing listens there: the courier's passes fail fast and change nothing.
constexpr std::string_view kNoIntake = "http://127.0.0.1:9";

// The pieces the bug report code needs of a main window, over one data folder: a GUI queue that
// the test pumps by hand, dialogs that are recorded, and a starter wired to both. Tests drop crash
// files straight into the data folder, while the outbox lives in its "reports" folder below.
struct Window {
    explicit Window(const fs::path& data_dir)
        : app(std::make_shared<context::AppContext>(data_dir, nullptr, nullptr)) {
        // This outbox is put together field by field instead of being opened, so its folder has to
        // be made here before a test writes an entry into it.
        fs::create_directories(data_dir / "reports");
        starter.outbox = bug::ReportOutbox{
            .crash_folder = data_dir / "reports",
            .folder = data_dir / "reports",
            .base_url = std::string(kNoIntake),
            .executor = [executor = gui.executor()](std::move_only_function<void()> task) {
                // The task is a move-only function and has to be moved on; passing it by copy
                // would not compile.
                executor(std::move(task));
            }};
        starter.sources.app = app;
        // Has to be set before the first dialog opens, as the tests reach the open dialogs later
        // through managers().
        dialogs->hold_managers = true;
        starter.dialogs = dialogs;
    }
    // The open dialogs' models hold the dialogs that hold them.
    ~Window() { dialogs->drop_managers(); }
    // The index counts all managers in the order they opened, not just report forms: after two
    // outbox dialogs the follow-up form is number 2. A manager of another type gives null, an
    // index past the end throws.
    std::shared_ptr<ReportFormDialog> form_dialog(size_t i) const {
        return std::dynamic_pointer_cast<ReportFormDialog>(dialogs->managers().at(i));
    }

    // Declared first and so destroyed last: the starter's outbox holds an executor that posts to
    // this queue.
    ManualGui gui;
    std::shared_ptr<context::AppContext> app;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    ReportStarter starter;
};

// The state is shared with the gathering and sending threads, so the phase is read under the
// form's mutex. The answer is a snapshot, which makes it fit for polling from pump_until.
bool phase_is_ready(const bug::ReportForm& form) {
    std::lock_guard lock(form.mutex);
    return std::holds_alternative<bug::ReportPhase::Ready>(form.state.phase);
}

// Holds copies, so a test can go on using number and title after the form's mutex is released.
struct SentReport {
    std::string number;
    std::string title;
};
// The form's report once sent: its number and title (none before).
std::optional<SentReport> sent_report(const bug::ReportForm& form) {
    // The lock covers both the look at the phase and the copying below: the pointer into the
    // variant is good just as long as no other thread can change the phase.
    std::lock_guard lock(form.mutex);
    const auto* sent = std::get_if<bug::ReportPhase::Sent>(&form.state.phase);
    if (sent == nullptr)
        return std::nullopt;
    return SentReport{sent->number, form.state.report.title};
}

// An environment variable set for one test, removed after it.
class ScopedEnv {
  public:
    // The 1 lets setenv replace a value the variable already has. The name is kept as a bare
    // pointer for the destructor, so it must outlive this object; the tests pass string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name_); }
    // A copy would unset the variable when it died, while the first object still counts on it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
};

// Bytes that do not compress: a report of this size seals to about as much.
std::string incompressible(size_t size) {
    // An xorshift generator with a fixed start value fills the string, so each run gets the same
    // bytes. The start must not be zero, because shifting and xoring zero gives zero for ever.
    std::string out(size, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (size_t at = 0; at < size; at += sizeof x) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The last step copies just what is left: for a size of 20 the steps start at 0, 8 and 16,
        // and the third copies 4 bytes instead of 8.
        std::memcpy(out.data() + at, &x, std::min(sizeof x, size - at));
    }
    return out;
}

// An entry of a tar archive, by its name.
std::optional<std::string> tar_entry(std::string_view tar, std::string_view name) {
    size_t at = 0;
    // A tar archive is a row of 512-byte blocks and ends with zeroed ones, so a header whose name
    // starts with NUL means no more entries. The size check keeps a cut-off archive from being
    // read past its end.
    while (at + 512 <= tar.size() && tar[at] != '\0') {
        const std::string_view header = tar.substr(at, 512);
        std::string_view entry = header.substr(0, 100);
        // The name field is 100 bytes, padded with NUL. A name that fills it has no NUL; find then
        // gives npos and substr keeps all 100.
        entry = entry.substr(0, entry.find('\0'));
        // The size is stored as octal text, 12 bytes from offset 124: "00000000017" means 15
        // bytes. Parsing stops at the NUL or space that closes the field.
        const uint64_t size = std::stoull(std::string(header.substr(124, 12)), nullptr, 8);
        if (entry == name)
            return std::string(tar.substr(at + 512, size));
        // Skips the header and the data, which is padded to whole blocks. An entry of 600 bytes
        // takes 512 + 1024 = 1536 bytes, an empty one just its 512-byte header.
        at += 512 + (size + 511) / 512 * 512;
    }
    return std::nullopt;
}

// The notice is the last row of the form. The page is asked for anew on each call, so polling this
// function sees the notice change.
std::string form_notice_row(ReportFormDialog& dialog) {
    return dialog.page().form.back().value;
}

TEST(BugReportThreads, TheFormOpensAtOnceAndSendSealsOffTheGuiThread) {
    TempDir dir;
    // The crash file has to be there before the form opens, since opening is what picks it up.
    ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / "crash-10.json", "{}").has_value());
    Window window(dir.path());

    start_bug_report(window.starter);
    ASSERT_EQ(window.dialogs->managers().size(), 1U);
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->form()->crash_reports, (std::vector<fs::path>{dir.path() / "crash-10.json"}));
    services::dialogs::ManagerPage page = dialog->page();
    // The form is complete before any gathering result has come in, as the GUI queue has not been
    // pumped yet; just Send waits for the result.
    EXPECT_EQ(page.form.size(), 12U);
    EXPECT_FALSE(page.buttons.at(0).enabled);

    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    page = dialog->page();
    std::vector<std::string> listed;
    // Rows with an empty id are kept in the list too, so the check covers the order of all eight
    // rows and where the groups begin.
    for (const auto& item : page.items)
        listed.push_back(item.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"", "report", "", "report.json", "system.json",
                                                "log", "crash.json", "state/selection.json"}));

    dialog->edited("title", "The pocket is too deep");
    // Edits arrive as text whatever the field holds, so the flag for consent is switched on with
    // the word "true".
    dialog->edited("keep", "true");
    dialog->pressed("send");
    // This cannot race with a quick seal: the outcome comes back through the GUI queue, and
    // nothing pumps that between the press and this check.
    EXPECT_TRUE(dialog->sending());
    EXPECT_FALSE(dialog->page().buttons.at(0).enabled) << "Send is off while the report seals";
    // An edit made after Send must not reach the report under way. The title checked below, in the
    // form and in the outbox entry, is the one that stood when Send was pressed.
    dialog->edited("title", "changed while sealing");

    ASSERT_TRUE(window.gui.pump_until([&] { return !dialog->sending(); }));
    const auto sent = sent_report(*dialog->form());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->title, "The pocket is too deep");
    const std::string& number = sent->number;
    // The notice stays at "Sending" because nothing answers at kNoIntake. The report counts as
    // sent by the form once it lies in the outbox, not once it is delivered.
    EXPECT_EQ(dialog->page().form.back().value,
              "Report " + number + ": Sending. Velloran ▸ My Bug Reports follows it from here.");
    auto entries = bug::list_outbox_entries(dir.path() / "reports");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1U);
    EXPECT_EQ(entries->at(0).title, "The pocket is too deep");
    // An outbox entry is two files, the description listed above and the sealed archive; a courier
    // needs both.
    EXPECT_TRUE(
        fs::exists(bug::outbox_sealed_path(dir.path() / "reports", entries->at(0).envelope.id)));

    // Closing the form sets the offered crash report aside.
    dialog->closed();
    // The crash file is moved, not deleted: gone from the data folder, so that it is not offered
    // again, and still to be found under reports/crashes.
    EXPECT_FALSE(fs::exists(dir.path() / "crash-10.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "reports" / "crashes" / "crash-10.json"));
}

// Send with consent to an intake named by VELLORAN_REPORT_URL, sealed for
// the key named by VELLORAN_REPORT_KEY: the GUI queue runs while 15 MiB
// seal, the outbox holds the report, the notice follows the intake's answer
// and the intake opens the archive with its own key.
TEST(BugReportThreads, SendWithConsentReachesTheIntake) {
    TempDir dir;
    Window window(dir.path());
    // 15 MiB stays below the 20 MiB limit of one report. As gzip cannot shrink these bytes, the
    // sealing has enough work to be seen still running further down.
    const std::string library = incompressible(15 << 20);
    ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / "library.db", library).has_value());

    // The intake answers only once the test has seen the notice before it.
    std::mutex mutex;
    std::condition_variable answer_now;
    // Guarded by the mutex. The wait checks this flag and not just the signal, so a let_answer()
    // that comes before the request is not lost.
    bool may_answer = false;
    bug::testing::TestIntake intake(nullptr, [&](const bug::testing::SeenRequest&) {
        std::unique_lock lock(mutex);
        answer_now.wait(lock, [&] { return may_answer; });
        return bug::testing::http_answer(201, R"({"status": "received"})");
    });
    const auto let_answer = [&] {
        std::lock_guard lock(mutex);
        may_answer = true;
        answer_now.notify_all();
    };
    // Lets the intake answer when the test leaves early through a failed ASSERT. It is declared
    // after the intake and so destroyed before it; otherwise a handler still waiting for the flag
    // would never return. On the normal path let_answer runs twice, which does no harm.
    struct Release {
        std::function<void()> release;
        ~Release() { release(); }
    } release{let_answer};

    const bug::testing::TestKeyPair key;
    // Both variables must be set before the outbox is opened below, which takes its address and
    // key from them. The slash at the end of the address must not show up doubled in the request
    // target, checked later as "/api/report".
    ScopedEnv url("VELLORAN_REPORT_URL", "http://127.0.0.1:" + std::to_string(intake.port()) + "/");
    ScopedEnv public_key("VELLORAN_REPORT_KEY", key.public_hex());
    // The new outbox takes over the executor of the one it replaces, so its results still arrive
    // on the queue this test pumps.
    auto outbox = bug::open_report_outbox(dir.path(), window.starter.outbox->executor);
    ASSERT_TRUE(outbox.has_value()) << outbox.error().message();
    window.starter.outbox = std::move(*outbox);

    open_report_form(window.starter, bug::BugReport{}, {});
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    dialog->edited("title", "Pocket cut twice");
    dialog->edited("keep", "true");

    dialog->pressed("send");
    // Send returned before the sealing ended, and the GUI queue still runs.
    EXPECT_TRUE(dialog->sending());
    // Sending is tracked apart from the phase: the form stays Ready while the report seals and
    // changes to Sent when the outcome arrives.
    EXPECT_TRUE(phase_is_ready(*dialog->form()));
    bool ran = false;
    // A task of the test's own shows that the queue is free: had Send blocked the GUI thread, it
    // would not run until the seal was done.
    window.gui.executor()([&] { ran = true; });
    window.gui.pump();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dialog->sending()) << "15 MiB seal for longer than one turn of the queue";

    ASSERT_TRUE(window.gui.pump_until([&] { return !dialog->sending(); }));
    const auto sent = sent_report(*dialog->form());
    ASSERT_TRUE(sent);
    const std::string& number = sent->number;
    const std::string follows = ". Velloran ▸ My Bug Reports follows it from here.";
    // The intake is still held back by may_answer, so "Sending" is the one state the notice can
    // show here, however quick the courier is.
    EXPECT_EQ(form_notice_row(*dialog), "Report " + number + ": Sending" + follows);
    auto entries = bug::list_outbox_entries(dir.path() / "reports");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1U);
    const std::string id = entries->at(0).envelope.id;
    // The number shown to the user is derived from the envelope's id, so either one leads to the
    // same report.
    EXPECT_EQ(bug::report_number(id), number);
    EXPECT_TRUE(fs::exists(dir.path() / "reports" / (id + ".age")));
    EXPECT_TRUE(fs::exists(dir.path() / "reports" / (id + ".json")));

    let_answer();
    // The answer travels from the intake to the courier's thread and from there through the GUI
    // queue to the form, so the queue has to be pumped for the notice to change.
    EXPECT_TRUE(window.gui.pump_until([&] {
        return form_notice_row(*dialog) == "Report " + number + ": Received" + follows;
    })) << form_notice_row(*dialog);

    const std::vector<bug::testing::SeenRequest> seen = intake.seen();
    // Exactly one request: a report that was answered with 201 is not sent a second time.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/report");
    EXPECT_EQ(seen[0].header("X-Report-Id"), id);
    // The body is undone in the reverse order of its making: opened with the private key, then
    // unzipped, then read as a tar archive.
    const auto archive = bug::testing::open_sealed(key, seen[0].body);
    ASSERT_TRUE(archive.has_value()) << "the intake's key opens the report";
    const auto tar = bug::testing::gunzip(*archive);
    ASSERT_TRUE(tar.has_value());
    const auto report = tar_entry(*tar, "report.json");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(nlohmann::json::parse(*report).at("title"), "Pocket cut twice");
    // Compared byte for byte over the whole 15 MiB, so a cut or reordered chunk anywhere in the
    // seal would show.
    EXPECT_EQ(tar_entry(*tar, "library/library.db"), library);
}

TEST(BugReportThreads, CrashReportsLeftBehindAreOfferedOnceAndSetAside) {
    TempDir dir;
    Window window(dir.path());
    // The return value tells whether a form was opened, so with an empty data folder both it and
    // the list of dialogs must say no.
    EXPECT_FALSE(offer_crash_report(window.starter)) << "no crash report, no form";
    EXPECT_TRUE(window.dialogs->managers().empty());

    // Written with 200 before 100 and with one extension in capitals: the form must list them
    // sorted by name and must not miss the capital one.
    for (const char* name : {"crash-200.json", "crash-100.JSON"})
        ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / name, "{}").has_value());
    ASSERT_TRUE(offer_crash_report(window.starter));
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(dialog);
    {
        // The block ends the lock before page() is called below, which reads the same form.
        std::lock_guard lock(dialog->form()->mutex);
        EXPECT_EQ(dialog->form()->state.report.title, "Velloran stopped");
        EXPECT_EQ(dialog->form()->state.report.category, bug::BugCategory::Crash);
    }
    EXPECT_EQ(
        dialog->form()->crash_reports,
        (std::vector<fs::path>{dir.path() / "crash-100.JSON", dir.path() / "crash-200.json"}));
    const services::dialogs::ManagerPage page = dialog->page();
    EXPECT_EQ(page.form.at(1).value, "Velloran stopped");
    // The row carries the text shown to the user, not the name of the enum value, so a change of
    // wording has to be made here as well.
    EXPECT_EQ(page.form.at(5).key, "category");
    EXPECT_EQ(page.form.at(5).value, "Velloran stopped or hung");

    // The gathering is waited for first, so that it is done with the crash files before closed()
    // moves them.
    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    dialog->closed();
    for (const char* name : {"crash-200.json", "crash-100.JSON"}) {
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
        EXPECT_TRUE(fs::exists(dir.path() / "reports" / "crashes" / name)) << name;
    }
    EXPECT_FALSE(offer_crash_report(window.starter)) << "set aside, not offered again";
}

TEST(BugReportThreads, AClosedFormGetsNothing) {
    TempDir dir;
    Window window(dir.path());
    // The form is built without a dialog, so the test decides when its own hold on it ends.
    auto form = std::make_shared<bug::ReportForm>("Velloran", *window.starter.outbox,
                                                  std::vector<fs::path>{}, bug::BugReport{});
    ReportSnapshot snapshot;
    // With neither a client nor a session in the snapshot, the gathering has just the data folder
    // to look at.
    snapshot.data_dir = dir.path();
    ASSERT_TRUE(start_gathering(GatherInput{.snapshot = std::move(snapshot),
                                            .draft = {},
                                            .outbox = *window.starter.outbox,
                                            .form = form})
                    .has_value());
    std::weak_ptr<bug::ReportForm> weak = form;
    // Letting go of the form stands for closing the dialog. The weak pointer does not keep it
    // alive and shows when the last owner is gone.
    form.reset();
    // The hand-over still arrives, and finds no form.
    ASSERT_TRUE(window.gui.pump_until([&] { return window.gui.pump() == 0 && weak.expired(); }));
}

TEST(BugReportThreads, AnOutboxOverItsBoundKeepsTheFormReady) {
    TempDir dir;
    Window window(dir.path());
    const fs::path folder = dir.path() / "reports";
    // Ten reports of 20 MiB each still wait (sparse files).
    for (int i = 0; i < 10; ++i) {
        bug::Entry entry;
        // The ids run from "100-waiting" to "109-waiting". They must differ, since the id names
        // the files and a repeated one would overwrite an earlier entry.
        entry.envelope.id = std::to_string(100 + i) + "-waiting";
        entry.title = "waiting";
        ASSERT_TRUE(bug::write_outbox_entry(folder, entry).has_value());
        { std::ofstream touch(bug::outbox_sealed_path(folder, entry.envelope.id)); }
        // resize_file needs a file that exists, hence the empty one made and closed just before.
        // Growing it writes no data, so the ten count as 200 MiB while taking hardly any disk
        // space.
        fs::resize_file(bug::outbox_sealed_path(folder, entry.envelope.id), bug::report_size_limit);
    }
    bug::BugReport report;
    report.title = "Full";
    // Title and consent are filled in beforehand, so Send can be pressed as soon as the gathering
    // is done.
    report.keep = true;
    open_report_form(window.starter, report, {});
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    dialog->pressed("send");
    ASSERT_TRUE(window.gui.pump_until([&] { return !dialog->sending(); }));
    // A refusal by the outbox ends the sending but not the form: the phase is still Ready and Send
    // is on again, so the user can make room and retry without typing anew.
    EXPECT_TRUE(phase_is_ready(*dialog->form()));
    ASSERT_EQ(window.dialogs->errors().size(), 1U);
    // Just the beginning is compared, as the sizes follow after it.
    EXPECT_TRUE(
        window.dialogs->errors()[0].starts_with("The report could not be kept: the outbox holds "));
    EXPECT_TRUE(dialog->page().buttons.at(0).enabled);
}

TEST(BugReportThreads, MyBugReportsListsAnswersSavesAndChecks) {
    TempDir dir;
    Window window(dir.path());
    const fs::path folder = dir.path() / "reports";
    {
        // This first dialog stays open as manager 0, which is why the next ones in this test are
        // numbers 1 and 2.
        open_outbox_dialog(window.starter);
        auto empty = window.dialogs->managers().at(0);
        EXPECT_EQ(empty->title(), "My Bug Reports");
        const auto page = empty->page();
        EXPECT_TRUE(page.items.empty());
        EXPECT_EQ(page.help, "No bug reports yet. Velloran ▸ Report a Bug… sends one.");
    }
    bug::ReportBundle bundle{.app = "velloran",
                             .version = "0.8.35",
                             .attachments = {},
                             .home = {},
                             .id = lib_base::Uuid::new_v4()};
    bug::add_attachment(bundle, "report.json", "{}", true);
    // Sealing also writes the entry into the folder, as the read right after it shows; the test
    // then changes that entry in place.
    auto sealed = bug::build_sealed_report(folder, bundle, "Holes");
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    auto entry = bug::read_outbox_entry(folder, sealed->envelope.id);
    ASSERT_TRUE(entry.has_value());
    // Set by hand, as if the intake had asked a question: this status is what brings the Question
    // row and the Answer… button.
    entry->status = {bug::Status::Kind::NeedsInfo, "Which machine?"};
    // Counted in seconds from 1970, a year of 365 days: 31,536,000 seconds is midnight on
    // 1971-01-01, the date expected in the Sent row.
    entry->made = 86'400 * 365;
    ASSERT_TRUE(bug::write_outbox_entry(folder, *entry).has_value());

    open_outbox_dialog(window.starter);
    auto model = std::dynamic_pointer_cast<OutboxDialog>(window.dialogs->managers().at(1));
    ASSERT_TRUE(model);
    const std::string id = sealed->envelope.id;
    const std::string number = bug::report_number(id);
    auto page = model->page();
    ASSERT_EQ(page.items.size(), 1U);
    EXPECT_EQ(page.items[0].text, "Holes: " + bug::status_text(entry->status));
    // Nothing is selected when the dialog opens, so there are no details to show until select() is
    // called.
    EXPECT_TRUE(page.form.empty());

    model->select(id);
    page = model->page();
    std::vector<std::string> texts;
    for (const FormField& row : page.form)
        texts.push_back(row.label + "|" + row.value);
    // Label and value are joined by "|", so rows without a label start with it. The positions
    // matter: the checks below find their buttons in rows 5 and 6.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Holes|", "Number:|" + number, "Sent:|1971-01-01",
                         "Status:|" + bug::status_text(entry->status), "Question:|Which machine?",
                         "|", "|The outbox keeps the sealed report until the intake has it."}));
    EXPECT_EQ(page.form[5].buttons.at(0).text, "Answer…");
    EXPECT_TRUE(page.form[6].buttons.at(0).enabled);

    // Answer starts a follow-up report.
    model->edited("answer", "");
    // Two outbox dialogs and the new form, which opens beside them instead of replacing one.
    ASSERT_EQ(window.dialogs->managers().size(), 3U);
    auto follow_up = window.form_dialog(2);
    {
        std::lock_guard lock(follow_up->form()->mutex);
        EXPECT_EQ(follow_up->form()->state.report.title, "Re: Holes");
        // The question is quoted with an empty line after it, where the user goes on writing. The
        // follows field ties the new report to the old id.
        EXPECT_EQ(follow_up->form()->state.report.happened, "Asked: Which machine?\n\n");
        EXPECT_EQ(follow_up->form()->state.report.follows, id);
    }

    // Save Report: the sealed file and its envelope.
    model->edited("save", "");
    ASSERT_EQ(window.dialogs->file_count(), 1U);
    EXPECT_EQ(std::get<1>(window.dialogs->file_dialog(0)), "Save Report");
    // The test answers the file dialog with this path itself; it is not a name the dialog
    // proposed.
    const fs::path saved = dir.path() / ("bug-report-" + number + ".vlbr");
    window.dialogs->answer_file(0, saved);
    // The saved file holds the very bytes of the seal, so saving does not open the report. The
    // envelope lies beside it, with ".json" added after the whole name: "….vlbr.json".
    EXPECT_EQ(lib_base::read_file(saved).value(), sealed->bytes);
    EXPECT_EQ(lib_base::read_file(fs::path(saved.string() + ".json")).value(),
              bug::write_envelope_json(sealed->envelope).value());
    ASSERT_EQ(window.dialogs->messages().size(), 1U);
    EXPECT_EQ(window.dialogs->messages()[0].text, "Report saved");

    // Check Now reads "Checking…" until its pass reports back.
    model->pressed("check");
    // Read before the queue is pumped again, so the pass cannot have reported back yet.
    page = model->page();
    EXPECT_EQ(page.buttons.at(0).label, "Checking…");
    EXPECT_FALSE(page.buttons.at(0).enabled);
    // The pass finds no intake at kNoIntake, yet it must report back all the same, or the button
    // would stay off.
    ASSERT_TRUE(window.gui.pump_until([&] { return model->page().buttons.at(0).enabled; }));
    EXPECT_EQ(model->page().buttons.at(0).label, "Check Now");
    // The follow-up's gathering ends before the folder goes.
    EXPECT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*follow_up->form()); }));
}

// A reports folder that cannot be made: the error is logged and the window
// runs without an outbox or its courier.
TEST(BugReportThreads, AReportsFolderThatCannotBeMadeIsLoggedAndLeavesNoOutbox) {
    TempDir dir;
    // A file where the folder belongs.
    ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / "reports", "").has_value());
    velloran_client::project::testing::LogLines errors({"velloran_ui_app::bug_report"});
    // The log wants a shared pointer, but the sink lives on this stack, so the deleter does
    // nothing. The sink must be taken out again before the function returns.
    lib_base::log::set_sink(std::shared_ptr<lib_base::log::Sink>(&errors, [](auto*) {}),
                            lib_base::log::Level::Warn);
    ManualGui gui;
    BugReportService service = start_bug_report_service(
        dir.path(), [executor = gui.executor()](auto task) { executor(std::move(task)); });
    // Comes before the first ASSERT, which could leave the function early and let the log keep a
    // pointer to a dead sink.
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    EXPECT_FALSE(service.outbox.has_value());
    // A thread that was never started is not joinable, so this tells that no courier runs for a
    // missing outbox.
    EXPECT_FALSE(service.courier.joinable());
    const std::vector<std::string> lines = errors.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("ERROR no bug reports: ")) << lines[0];
}

TEST(BugReportThreads, WithoutAnOutboxNothingOpens) {
    TempDir dir;
    Window window(dir.path());
    // The same state a window is in when its reports folder could not be opened.
    window.starter.outbox.reset();
    start_bug_report(window.starter);
    open_outbox_dialog(window.starter);
    EXPECT_TRUE(window.dialogs->managers().empty());
    const std::string text =
        "Bug reports cannot be kept: " + (dir.path() / "reports").string() + " cannot be written.";
    // The text appears twice because each of the two commands reports the problem for itself.
    EXPECT_EQ(window.dialogs->errors(), (std::vector<std::string>{text, text}));
}

// The window's client of a server that needs its token: the token sent as
// the window would send it, never read from the data folder.
class BearerTransport final : public velloran_client::rest::HttpTransport {
  public:
    BearerTransport(std::shared_ptr<const velloran_client::rest::HttpTransport> inner,
                    std::string token)
        : inner_(std::move(inner)), token_(std::move(token)) {}
    std::expected<velloran_client::rest::HttpResponse, std::string> execute(
        const velloran_client::rest::PreparedRequest& request) const override {
        // The request comes in as const and belongs to the caller, so the header goes onto a copy.
        velloran_client::rest::PreparedRequest with_token = request;
        with_token.headers.emplace_back("Authorization", "Bearer " + token_);
        return inner_->execute(with_token);
    }

  private:
    // The transport that does the real sending. Shared, because the client's own pointer to it is
    // replaced by this wrapper.
    std::shared_ptr<const velloran_client::rest::HttpTransport> inner_;
    std::string token_;
};

// A server bound to an address that is not loopback keeps its token in the
// data folder beside the library and the log: no attachment carries it.
TEST(BugReportTokenServer, NoAttachmentCarriesTheServersToken) {
    TempDir home;
    const fs::path data = home.path() / ".velloran";
    fs::create_directories(data);
    // This is the server's whole environment. HOME points into the temporary folder, so the server
    // keeps away from the files of whoever runs the test.
    std::vector<std::string> env{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                 "VELLORAN_HOST=::ffff:127.0.0.1"};
    // Sanitizer settings are passed on, as the server would otherwise run without those of the
    // test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    velloran_server::testing::ServerProcess server(
        VELLORAN_EXE, {"--server", "--port", "0", "--library-db", (data / "library.db").string()},
        env);
    ASSERT_TRUE(server.wait_for_port(std::chrono::seconds(60))) << server.output();
    std::string token;
    std::ifstream(data / "server.token") >> token;
    // Checked before use: with a missing file the token would be empty, and an empty string is
    // found at position 0 of every attachment.
    ASSERT_EQ(token.size(), 32U) << server.output();

    auto client = std::make_shared<velloran_client::rest::ApiClient>(
        *velloran_client::rest::new_api_client("http://127.0.0.1:" + std::to_string(server.port()),
                                               velloran_client::rest::window_client_options()));
    // The argument is evaluated before the assignment, so the wrapper holds the old transport and
    // not itself.
    client->transport = std::make_shared<BearerTransport>(client->transport, token);
    // An open project, so that its file travels too.
    const auto created =
        client->transport->execute({.url = client->origin + "/projects:new",
                                    .headers = {{"Content-Type", "application/json"}},
                                    .body = R"({"name": "Token box"})",
                                    .method = "POST",
                                    .timeout = std::nullopt});
    ASSERT_TRUE(created.has_value()) << created.error();
    ASSERT_EQ(created->status, 201U) << created->body;

    ReportSnapshot snapshot;
    snapshot.data_dir = data;
    // No session is set, so the project created above has to be found by asking the server, as the
    // check for a .vlrn file confirms.
    snapshot.client = client;
    auto bundle = gather_bundle(snapshot, {}, process_facts());
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message();
    std::vector<std::string> names;
    for (const bug::Attachment& attachment : bundle->attachments) {
        names.push_back(attachment.name);
        // The raw bytes are searched, which finds the token inside the binary library as well as
        // in the log.
        EXPECT_EQ(attachment.data.find(token), std::string::npos) << attachment.name;
    }
    // The server answered, and its library and log were read.
    for (const char* name : {"trail.json", "library/library.db", "log"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << name << " in " << ::testing::PrintToString(names);
    EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& name) {
        return name.starts_with("state/") && name.ends_with(".vlrn");
    })) << ::testing::PrintToString(names);
}

class BugReportAgainstServer : public shell_fixture::ShellServer {};

TEST_F(BugReportAgainstServer, TheServersDiagnosticsAndOpenProjectsTravel) {
    TempDir dir;
    const shell_fixture::TabHandle tab = open_tab("Bracket/left");
    ReportSnapshot snapshot;
    snapshot.data_dir = dir.path();
    snapshot.client = client_;
    snapshot.session = tab->session;
    auto bundle = gather_bundle(snapshot, {}, process_facts());
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message();
    std::vector<std::string> names;
    std::vector<std::string> required;
    for (const bug::Attachment& attachment : bundle->attachments) {
        names.push_back(attachment.name);
        if (attachment.required)
            required.push_back(attachment.name);
    }
    // The order counts as well as the names. The attachments left out here, the project file among
    // them, are those a user may take off the report.
    EXPECT_EQ(required,
              (std::vector<std::string>{"report.json", "system.json", "log", "trail.json"}));
    // The project file is fetched once more on its own to learn its name, from which the expected
    // attachment name is built: "state/", the project id, "-" and the cleaned file name.
    const auto file =
        velloran_client::rest::fetch_project_file(*client_, tab->session->project_id());
    ASSERT_TRUE(file.has_value());
    const std::string project_file =
        "state/" + tab->session->project_id() + "-" + safe_name(file->file_name, std::nullopt);
    const auto found = std::find(names.begin(), names.end(), project_file);
    ASSERT_NE(found, names.end()) << ::testing::PrintToString(names);
    for (const bug::Attachment& attachment : bundle->attachments) {
        if (attachment.name == project_file) {
            // Every SQLite database starts with this text, so the attachment holds the project
            // itself and not an error answer stored under its name.
            EXPECT_TRUE(attachment.data.starts_with("SQLite format 3")) << attachment.name;
        }
    }
    // Both iterators point into the same list, so comparing them compares positions: the server's
    // trail comes before the project file.
    EXPECT_LT(std::find(names.begin(), names.end(), "trail.json"), found);
}

}  // namespace
}  // namespace velloran_ui_app::bug_report_threads_test
