// The action receiver and dispatcher over a wired main controller (no
// server): the display toggles, the side views, the view and report rows,
// and unknown names.

#include <QAction>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_context_support.hpp"
#include "canvas_state_fixture.hpp"
#include "qt_app.hpp"
#include "quiet_view.hpp"
#include "recording_dialogs.hpp"
#include "test_support.hpp"
#include "velloran_qt/dispatch.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"

namespace velloran_qt::dispatch_test {
namespace {

namespace fs = std::filesystem;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using velloran_ui_app::view::RenderingReport;

// A view whose report the test decides; it counts the zoom calls.
class ReportView final : public velloran_ui_app::view::testing::QuietView {
  public:
    // Empty until a test sets it, and an empty report is how this view says that it is not
    // drawing.
    std::optional<RenderingReport> report;
    // In the order of the calls, so a comparison checks the order and catches an extra call.
    std::vector<std::string> calls;
    void zoom_in() override { calls.push_back("zoom_in"); }
    void zoom_out() override { calls.push_back("zoom_out"); }
    void zoom_to_fit() override { calls.push_back("zoom_to_fit"); }
    void reset_view() override { calls.push_back("reset_view"); }
    std::optional<RenderingReport> rendering_report() override { return report; }
};

// Wires a real main controller to a context in a temporary folder, with recorded dialogs in place
// of real ones. Tests go in by two doors: events::action takes the context and the window state,
// while events::dispatch_action takes the context alone and returns whether it knew the name.
class Dispatch : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        app = testing::app_context_in(dir.path());
        // The executor given here just collects the controllers' GUI tasks; none of them runs
        // during a test body, so no test may wait for the effect of one.
        auto wired = velloran_ui_app::controllers::main::wire_ui(
            app, {[this](lib_ui_kit::Task task) { gui.push_back(std::move(task)); }, nullptr});
        ASSERT_TRUE(wired);
        // Built here and not at its declaration, because it needs the controller that wire_ui
        // returns.
        context = {*wired, dialogs, nullptr, std::make_shared<const std::function<void()>>([] {})};
        bridge::install_main_window(
            std::make_unique<MainWindow>(std::make_unique<testing::RecordingEvents>(record)));
    }
    void TearDown() override {
        // The controller shuts down first, so the collected tasks run against one that is already
        // shut down but still alive. The context's own services stop after them, and Qt goes last
        // because the tasks may still need it.
        context.controller->shutdown();
        for (auto& task : gui)
            task();
        app->project_mutations.stop();
        app->library.stop();
        QtApp::TearDown();
    }

    // Looks one level deep through the menus for an action with exactly this text. False also
    // comes back when no action has the text, so a test should see true for the same text at some
    // point, as the toggle test does.
    bool checked(const char* text) {
        bool on = false;
        // The lambda writes to a local variable, so it has to run before this call returns.
        bridge::with_main_window_now([&](MainWindow& window) {
            for (QAction* top : window.frame()->menuBar()->actions())
                for (QAction* action : top->menu()->actions())
                    if (action->text() == QString::fromUtf8(text))
                        on = action->isChecked();
        });
        return on;
    }

    // Declared first and therefore destroyed last: the folder outlives the context and the other
    // members that may use files in it.
    TempDir dir;
    // The GUI tasks the controllers post; run at the end.
    std::vector<lib_ui_kit::Task> gui;
    std::shared_ptr<velloran_ui_app::context::AppContext> app;
    std::shared_ptr<testing::RecordingDialogs> dialogs =
        std::make_shared<testing::RecordingDialogs>();
    events::ActionContext context;
    // Has to stand before `window`, whose initializer reads canvas.state; the same holds for
    // `toggles`, which the window state and its view share as one cell.
    testing::CanvasStateFixture canvas;
    std::shared_ptr<ui::DisplayToggleCell> toggles = std::make_shared<ui::DisplayToggleCell>();
    events::WindowState window{canvas.state, toggles,
                               std::make_shared<ui::WindowView>(ui::WindowViewSetup{
                                   .canvas = canvas.state,
                                   .notifier = std::make_shared<notice::StatusNotifier>(
                                       notice::kNoticeDuration, lib_ui_kit::discarding_executor(),
                                       [](notice::DisplayCall) {}),
                                   .toggles = toggles,
                                   .post_window_call = nullptr,
                                   .menus = ui::main_window_menus(),
                                   .refresh_machines = {},
                               })};
    // Shared with the RecordingEvents object that SetUp hands to the main window.
    std::shared_ptr<testing::EventRecord> record = std::make_shared<testing::EventRecord>();
};

TEST_F(Dispatch, ToggleRapidsTwiceRestoresTheFlagsAndShowsEachChange) {
    events::action(context, window, "toggle-rapids");
    // The menu is read after the queued UI tasks have run, so a check mark set by a posted task
    // counts.
    testing::run_ui_tasks();
    EXPECT_FALSE(canvas.state->lock()->view.show_rapids);
    EXPECT_FALSE(checked("Show Rapids"));
    EXPECT_TRUE(checked("Show Toolpaths"));
    events::action(context, window, "toggle-rapids");
    testing::run_ui_tasks();
    // One copy taken under the lock, which ends with this statement; the three flags below come
    // from the same moment.
    const auto view = canvas.state->lock()->view;
    EXPECT_TRUE(view.show_toolpaths);
    EXPECT_TRUE(view.show_rapids);
    EXPECT_TRUE(view.show_cut_areas);
    EXPECT_TRUE(checked("Show Rapids"));
}

TEST_F(Dispatch, TheSideInViewAgainChangesNothing) {
    {
        // The braces release the lock before events::action, which works on the same canvas state
        // and could otherwise block on it.
        auto content = canvas.state->lock();
        content->view.side_choice = 1;
        content->view.pan_x = 12.0;
    }
    events::action(context, window, "sides-front");
    EXPECT_TRUE(canvas.side_views.empty());
    EXPECT_EQ(canvas.state->lock()->view.pan_x, 12.0);

    // Another side is stored and told; "view-back" flips on a one-sided
    // project too.
    events::action(context, window, "sides-both");
    events::action(context, window, "view-back");
    // "view-back" changes the second flag and keeps the 3 that "sides-both" stored. The earlier
    // "sides-front" left no entry, since choice 1 was already set.
    EXPECT_EQ(canvas.side_views,
              (std::vector<std::tuple<bool, bool, uint8_t>>{{false, false, 3}, {false, true, 3}}));
}

TEST_F(Dispatch, UnknownNamesAreLoggedAsReceived) {
    CapturedLog log;
    // Near misses of a known name: another case, a trailing blank and two prefixes. Names are
    // matched whole, and the log keeps the blank.
    for (const char* name : {"Open", "open ", "op", "o"})
        events::action(context, window, name);
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines())
        if (line.starts_with("WARN velloran_qt::events: "))
            warnings.push_back(line);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"WARN velloran_qt::events: no action is named Open",
                                        "WARN velloran_qt::events: no action is named open ",
                                        "WARN velloran_qt::events: no action is named op",
                                        "WARN velloran_qt::events: no action is named o"}));
    // The view toggles belong to the receiver alone.
    EXPECT_FALSE(events::dispatch_action(context, "toggle-toolpaths"));
}

TEST_F(Dispatch, ViewRowsReachTheBoundViewAndDoNothingWithoutOne) {
    // True without a view: the result says that the name is known, not that something happened.
    for (const char* name : {"zoom-in", "zoom-out", "zoom-to-fit", "reset-view"})
        EXPECT_TRUE(events::dispatch_action(context, name)) << name;
    auto view = std::make_shared<ReportView>();
    context.controller->view->set(view);
    for (const char* name : {"zoom-in", "zoom-out", "zoom-to-fit", "reset-view"})
        EXPECT_TRUE(events::dispatch_action(context, name)) << name;
    // Four calls and not eight, so the round without a view was dropped and not kept for the view
    // bound later.
    EXPECT_EQ(view->calls,
              (std::vector<std::string>{"zoom_in", "zoom_out", "zoom_to_fit", "reset_view"}));
}

TEST_F(Dispatch, ARenderingReportIsWrittenOrTheReasonShown) {
    // No view, then a view that is not drawing: the same error.
    EXPECT_TRUE(events::dispatch_action(context, "report-rendering-error"));
    auto view = std::make_shared<ReportView>();
    context.controller->view->set(view);
    EXPECT_TRUE(events::dispatch_action(context, "report-rendering-error"));
    const std::string not_drawing = "Could not write rendering report: the canvas is not drawing.";
    EXPECT_EQ(dialogs->errors(), (std::vector<std::string>{not_drawing, not_drawing}));

    // A report with a 2 × 1 screenshot.
    view->report = RenderingReport{"frames: 3\n", velloran_ui_app::view::ReportScreenshot{
                                                      {255, 0, 0, 255, 0, 0, 255, 128}, 2, 1}};
    EXPECT_TRUE(events::dispatch_action(context, "report-rendering-error"));
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dir.path() / "render-reports"))
        folders.push_back(entry.path());
    // One folder after three requests: the two that failed left nothing on disk.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].filename().string().rfind("render-", 0), 0u);
    EXPECT_EQ(lib_service::testing::slurp(folders[0] / "report.txt"), "frames: 3\n");
    const QImage shot(QString::fromStdString((folders[0] / "screenshot.png").string()));
    // An image that could not be loaded has size 0 × 0, so this stops the test before the pixels
    // are read.
    ASSERT_EQ(shot.size(), QSize(2, 1));
    EXPECT_EQ(QColor::fromRgba(shot.pixel(0, 0)), QColor(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(shot.pixel(1, 0)), 128);
    EXPECT_EQ(dialogs->calls().back(),
              "information Report Rendering Error|Rendering report written|Rendering report "
              "written to:\n" +
                  folders[0].string());

    // A zero-sized screenshot fails after report.txt was written.
    view->report = RenderingReport{"x", velloran_ui_app::view::ReportScreenshot{{}, 0, 0}};
    // Called directly to choose the folder. The result is false on failure, and report.txt stays
    // behind because it is written before the screenshot is tried.
    const auto failed = events::write_rendering_report(dir.path() / "zero", *view->report);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(fs::exists(dir.path() / "zero" / "report.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "zero" / "screenshot.png"));
}

TEST_F(Dispatch, ClearRecentEmptiesTheList) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is remembered.
    std::ofstream(dir.path() / "a.vlrn") << "x";
    velloran_ui_app::controllers::file::remember_recent_file(*context.controller->files,
                                                             dir.path() / "a.vlrn");
    EXPECT_TRUE(events::dispatch_action(context, "clear-recent"));
    EXPECT_TRUE(
        velloran_ui_app::controllers::file::recent_files_snapshot(*context.controller->files)
            .empty());
}

}  // namespace
}  // namespace velloran_qt::dispatch_test
