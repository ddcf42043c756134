// A bug report from the start to the outbox: the form opens at once while
// "bug-report-gather" fills it, Send seals on "bug-report-send" and posts
// the outcome back, a form closed meanwhile gets nothing, and "My Bug
// Reports" lists, answers, saves and checks the outbox. One test gathers
// from the built server.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"
#include "lib_bug_report/outbox.hpp"
#include "lib_bug_report/seal.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/diagnostics.hpp"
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

struct Window {
    explicit Window(const fs::path& data_dir)
        : app(std::make_shared<context::AppContext>(data_dir, nullptr, nullptr)) {
        fs::create_directories(data_dir / "reports");
        starter.outbox = bug::ReportOutbox{
            .crash_folder = data_dir / "reports",
            .folder = data_dir / "reports",
            .base_url = std::string(kNoIntake),
            .executor = [executor = gui.executor()](std::move_only_function<void()> task) {
                executor(std::move(task));
            }};
        starter.sources.app = app;
        dialogs->hold_managers = true;
        starter.dialogs = dialogs;
    }
    // The open dialogs' models hold the dialogs that hold them.
    ~Window() { dialogs->drop_managers(); }
    std::shared_ptr<ReportFormDialog> form_dialog(size_t i) const {
        return std::dynamic_pointer_cast<ReportFormDialog>(dialogs->managers().at(i));
    }

    ManualGui gui;
    std::shared_ptr<context::AppContext> app;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    ReportStarter starter;
};

bool phase_is_ready(const bug::ReportForm& form) {
    std::lock_guard lock(form.mutex);
    return std::holds_alternative<bug::ReportPhase::Ready>(form.state.phase);
}

TEST(BugReportThreads, TheFormOpensAtOnceAndSendSealsOffTheGuiThread) {
    TempDir dir;
    ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / "crash-10.json", "{}").has_value());
    Window window(dir.path());

    start_bug_report(window.starter);
    ASSERT_EQ(window.dialogs->managers().size(), 1U);
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->form()->crash_reports, (std::vector<fs::path>{dir.path() / "crash-10.json"}));
    services::dialogs::ManagerPage page = dialog->page();
    EXPECT_EQ(page.form.size(), 12U);
    EXPECT_FALSE(page.buttons.at(0).enabled);

    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    page = dialog->page();
    std::vector<std::string> listed;
    for (const auto& item : page.items)
        listed.push_back(item.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"", "report", "", "report.json", "system.json",
                                                "log", "crash.json", "state/selection.json"}));

    dialog->edited("title", "The pocket is too deep");
    dialog->edited("keep", "true");
    dialog->pressed("send");
    EXPECT_TRUE(dialog->sending());
    EXPECT_FALSE(dialog->page().buttons.at(0).enabled) << "Send is off while the report seals";
    dialog->edited("title", "changed while sealing");

    ASSERT_TRUE(window.gui.pump_until([&] { return !dialog->sending(); }));
    std::string number;
    {
        std::lock_guard lock(dialog->form()->mutex);
        const auto* sent = std::get_if<bug::ReportPhase::Sent>(&dialog->form()->state.phase);
        ASSERT_NE(sent, nullptr);
        number = sent->number;
        EXPECT_EQ(dialog->form()->state.report.title, "The pocket is too deep");
    }
    EXPECT_EQ(dialog->page().form.back().value,
              "Report " + number + ": Sending. Velloran ▸ My Bug Reports follows it from here.");
    auto entries = bug::list_outbox_entries(dir.path() / "reports");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1U);
    EXPECT_EQ(entries->at(0).title, "The pocket is too deep");
    EXPECT_TRUE(
        fs::exists(bug::outbox_sealed_path(dir.path() / "reports", entries->at(0).envelope.id)));

    // Closing the form sets the offered crash report aside.
    dialog->closed();
    EXPECT_FALSE(fs::exists(dir.path() / "crash-10.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "reports" / "crashes" / "crash-10.json"));
}

TEST(BugReportThreads, CrashReportsLeftBehindAreOfferedOnceAndSetAside) {
    TempDir dir;
    Window window(dir.path());
    EXPECT_FALSE(offer_crash_report(window.starter)) << "no crash report, no form";
    EXPECT_TRUE(window.dialogs->managers().empty());

    for (const char* name : {"crash-200.json", "crash-100.JSON"})
        ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / name, "{}").has_value());
    ASSERT_TRUE(offer_crash_report(window.starter));
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(dialog);
    {
        std::lock_guard lock(dialog->form()->mutex);
        EXPECT_EQ(dialog->form()->state.report.title, "Velloran stopped");
        EXPECT_EQ(dialog->form()->state.report.category, bug::BugCategory::Crash);
    }
    EXPECT_EQ(
        dialog->form()->crash_reports,
        (std::vector<fs::path>{dir.path() / "crash-100.JSON", dir.path() / "crash-200.json"}));
    const services::dialogs::ManagerPage page = dialog->page();
    EXPECT_EQ(page.form.at(1).value, "Velloran stopped");
    EXPECT_EQ(page.form.at(5).key, "category");
    EXPECT_EQ(page.form.at(5).value, "Velloran stopped or hung");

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
    auto form = std::make_shared<bug::ReportForm>("Velloran", *window.starter.outbox,
                                                  std::vector<fs::path>{}, bug::BugReport{});
    ReportSnapshot snapshot;
    snapshot.data_dir = dir.path();
    ASSERT_TRUE(start_gathering(GatherInput{.snapshot = std::move(snapshot),
                                            .draft = {},
                                            .outbox = *window.starter.outbox,
                                            .form = form})
                    .has_value());
    std::weak_ptr<bug::ReportForm> weak = form;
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
        entry.envelope.id = std::to_string(100 + i) + "-waiting";
        entry.title = "waiting";
        ASSERT_TRUE(bug::write_outbox_entry(folder, entry).has_value());
        { std::ofstream touch(bug::outbox_sealed_path(folder, entry.envelope.id)); }
        fs::resize_file(bug::outbox_sealed_path(folder, entry.envelope.id), bug::report_size_limit);
    }
    bug::BugReport report;
    report.title = "Full";
    report.keep = true;
    open_report_form(window.starter, report, {});
    std::shared_ptr<ReportFormDialog> dialog = window.form_dialog(0);
    ASSERT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*dialog->form()); }));
    dialog->pressed("send");
    ASSERT_TRUE(window.gui.pump_until([&] { return !dialog->sending(); }));
    EXPECT_TRUE(phase_is_ready(*dialog->form()));
    ASSERT_EQ(window.dialogs->errors().size(), 1U);
    EXPECT_TRUE(
        window.dialogs->errors()[0].starts_with("The report could not be kept: the outbox holds "));
    EXPECT_TRUE(dialog->page().buttons.at(0).enabled);
}

TEST(BugReportThreads, MyBugReportsListsAnswersSavesAndChecks) {
    TempDir dir;
    Window window(dir.path());
    const fs::path folder = dir.path() / "reports";
    {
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
    auto sealed = bug::build_sealed_report(folder, bundle, "Holes");
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    auto entry = bug::read_outbox_entry(folder, sealed->envelope.id);
    ASSERT_TRUE(entry.has_value());
    entry->status = {bug::Status::Kind::NeedsInfo, "Which machine?"};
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
    EXPECT_TRUE(page.form.empty());

    model->select(id);
    page = model->page();
    std::vector<std::string> texts;
    for (const FormField& row : page.form)
        texts.push_back(row.label + "|" + row.value);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Holes|", "Number:|" + number, "Sent:|1971-01-01",
                         "Status:|" + bug::status_text(entry->status), "Question:|Which machine?",
                         "|", "|The outbox keeps the sealed report until the intake has it."}));
    EXPECT_EQ(page.form[5].buttons.at(0).text, "Answer…");
    EXPECT_TRUE(page.form[6].buttons.at(0).enabled);

    // Answer starts a follow-up report.
    model->edited("answer", "");
    ASSERT_EQ(window.dialogs->managers().size(), 3U);
    auto follow_up = window.form_dialog(2);
    {
        std::lock_guard lock(follow_up->form()->mutex);
        EXPECT_EQ(follow_up->form()->state.report.title, "Re: Holes");
        EXPECT_EQ(follow_up->form()->state.report.happened, "Asked: Which machine?\n\n");
        EXPECT_EQ(follow_up->form()->state.report.follows, id);
    }

    // Save Report: the sealed file and its envelope.
    model->edited("save", "");
    ASSERT_EQ(window.dialogs->file_count(), 1U);
    EXPECT_EQ(std::get<1>(window.dialogs->file_dialog(0)), "Save Report");
    const fs::path saved = dir.path() / ("bug-report-" + number + ".vlbr");
    window.dialogs->answer_file(0, saved);
    EXPECT_EQ(lib_base::read_file(saved).value(), sealed->bytes);
    EXPECT_EQ(lib_base::read_file(fs::path(saved.string() + ".json")).value(),
              bug::write_envelope_json(sealed->envelope).value());
    ASSERT_EQ(window.dialogs->messages().size(), 1U);
    EXPECT_EQ(window.dialogs->messages()[0].text, "Report saved");

    // Check Now reads "Checking…" until its pass reports back.
    model->pressed("check");
    page = model->page();
    EXPECT_EQ(page.buttons.at(0).label, "Checking…");
    EXPECT_FALSE(page.buttons.at(0).enabled);
    ASSERT_TRUE(window.gui.pump_until([&] { return model->page().buttons.at(0).enabled; }));
    EXPECT_EQ(model->page().buttons.at(0).label, "Check Now");
    // The follow-up's gathering ends before the folder goes.
    EXPECT_TRUE(window.gui.pump_until([&] { return phase_is_ready(*follow_up->form()); }));
}

TEST(BugReportThreads, WithoutAnOutboxNothingOpens) {
    TempDir dir;
    Window window(dir.path());
    window.starter.outbox.reset();
    start_bug_report(window.starter);
    open_outbox_dialog(window.starter);
    EXPECT_TRUE(window.dialogs->managers().empty());
    const std::string text =
        "Bug reports cannot be kept: " + (dir.path() / "reports").string() + " cannot be written.";
    EXPECT_EQ(window.dialogs->errors(), (std::vector<std::string>{text, text}));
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
    EXPECT_EQ(required,
              (std::vector<std::string>{"report.json", "system.json", "log", "trail.json"}));
    const auto file =
        velloran_client::rest::fetch_project_file(*client_, tab->session->project_id());
    ASSERT_TRUE(file.has_value());
    const std::string project_file =
        "state/" + tab->session->project_id() + "-" + safe_name(file->file_name, std::nullopt);
    const auto found = std::find(names.begin(), names.end(), project_file);
    ASSERT_NE(found, names.end()) << ::testing::PrintToString(names);
    for (const bug::Attachment& attachment : bundle->attachments) {
        if (attachment.name == project_file) {
            EXPECT_TRUE(attachment.data.starts_with("SQLite format 3")) << attachment.name;
        }
    }
    EXPECT_LT(std::find(names.begin(), names.end(), "trail.json"), found);
}

}  // namespace
}  // namespace velloran_ui_app::bug_report_threads_test
