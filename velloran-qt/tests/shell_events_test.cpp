// The receivers of the tab bar, the recent-files menu, the outline
// splitter, the colour scheme and the machine menu, and the observers that
// keep the tabs, the recent files and the machine menu current.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/observers.hpp"
#include "velloran_qt/shell_events.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_qt::shell_events_test {
namespace {

namespace fs = std::filesystem;
namespace prefs = velloran_ui_app::prefs;
using lib_service::testing::TempDir;
using velloran_client::records::MachineDto;
using velloran_ui_app::controllers::file::FileController;

// The receiver clamps the dragged height to 60..2000 and compares the clamped value with the
// stored one before it writes.
TEST(ShellReceivers, TheOutlineHeightIsClampedAndStoredOnlyWhenItChanges) {
    TempDir dir;
    auto store = prefs::load_settings_store(dir.path(), dir.path());
    prefs::PreferencesController preferences(prefs::SettingsSection("preferences", store),
                                             prefs::read_preferences(*store),
                                             prefs::read_window_state(*store));
    int notified = 0;
    preferences.set_listener([&] { ++notified; });
    struct Step {
        int height;
        int32_t stored;
        int notified;
    };
    // Each step runs on the state the one before left. 5000 stores 2000 and notifies a second
    // time; 2000 and then 3000 both come to 2000 again, so the count stays at 2. Comparing the raw
    // height instead would notify for 3000.
    for (const Step& step : std::vector<Step>{
             {10, 60, 1}, {5000, 2000, 2}, {2000, 2000, 2}, {3000, 2000, 2}, {300, 300, 3}}) {
        events::outline_resized(preferences, step.height);
        EXPECT_EQ(preferences.current_preferences().outline_height, step.stored) << step.height;
        EXPECT_EQ(notified, step.notified) << step.height;
    }
    // A second store loaded from the same folder must read 300, so the height has to reach the
    // folder and not just the controller's memory.
    EXPECT_EQ(
        prefs::read_preferences(*prefs::load_settings_store(dir.path(), dir.path())).outline_height,
        300);
}

TEST(ShellReceivers, ASchemeChangeRepaintsOnceAndTheSameSchemeNotAtAll) {
    testing::CanvasStateFixture canvas;
    // Runs the queued UI tasks by hand until none is left. Each task leaves the queue before it
    // runs, so whatever it posts is counted on its own.
    const auto run = [&] {
        while (!canvas.ui.empty()) {
            auto task = std::move(canvas.ui.front());
            canvas.ui.pop_front();
            task();
        }
    };
    events::scheme_changed(canvas.state, false);
    run();
    EXPECT_EQ(canvas.frames, 1);
    EXPECT_EQ(canvas.state->lock()->colours, canvas::light_palette());

    // Both calls come before the queue is drained, and together they may leave a single task: the
    // second finds the dark palette already set.
    events::scheme_changed(canvas.state, true);
    events::scheme_changed(canvas.state, true);
    EXPECT_EQ(canvas.ui.size(), 1u);
    run();
    EXPECT_EQ(canvas.frames, 2);
    EXPECT_EQ(canvas.state->lock()->colours, canvas::dark_palette());
    // With the queue drained there is no waiting repaint that could absorb a request, so an empty
    // queue here shows that an unchanged scheme makes no request at all.
    events::scheme_changed(canvas.state, true);
    EXPECT_TRUE(canvas.ui.empty());
}

// A machine state that was given no library, and a null one, must both make the choice a no-op: no
// listener is called and no task reaches the executor.
TEST(ShellReceivers, WithoutALibraryNoMachineIsChosen) {
    const auto machines = std::make_shared<velloran_ui_app::services::machine::MachineState>();
    int calls = 0;
    machines->add_listener([&](const auto&) { ++calls; });
    int posted = 0;
    events::select_machine(machines, "any", [&](lib_ui_kit::Task) { ++posted; });
    events::select_machine(nullptr, "any", [&](lib_ui_kit::Task) { ++posted; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(machines->current_machine());
    // Having no library reads as an empty list, so callers can loop over the result without a
    // special case.
    EXPECT_TRUE(events::library_machines(*machines).empty());
}

TEST(ShellObservers, TheirDataAsTheWindowReceivesIt) {
    // No active tab: -1.
    auto tabs = velloran_ui_app::services::tabs::TabsService::create([](lib_ui_kit::Task) {},
                                                                     nullptr, std::nullopt);
    EXPECT_EQ(ui::tabs_update_from(*tabs), ui::TabsUpdate{});

    // Alike names say their folders: by name, or whole where those are
    // alike too; a tab never saved has no folder to say.
    const std::vector<ui::TabName> named = {
        {"plate", "/jobs/oak/plate.vlrn"},
        {"plate", "/jobs/pine/plate.vlrn"},
        {"sign", "/a/x/sign.vlrn"},
        {"sign", "/b/x/sign.vlrn"},
        {"New Project", std::nullopt},
        {"New Project", std::nullopt},
        {"cap", "/c/cap.vlrn"},
        {"cap", std::nullopt},
        {"one", "/d/one.vlrn"},
        // A file and its copy hold one project name: each reads its file.
        {"sink", "/e/sink.vlrn"},
        {"sink", "/e/copy.vlrn"},
        // A file renamed outside the program, beside a tab of that name.
        {"Bracket", "/f/old.vlrn"},
        {"old", "/g/old.vlrn"},
    };
    // A saved tab goes by its file's name, and only then are alike names told apart. So "Bracket"
    // in /f/old.vlrn first becomes "old", meets /g/old.vlrn, and both get their folder. The two
    // "sign" folders are both called x, so the whole folder path is used. The saved "cap" gets its
    // folder although the other "cap" has none.
    EXPECT_EQ(
        ui::tab_titles(named),
        (std::vector<std::string>{"plate \u2014 oak", "plate \u2014 pine", "sign \u2014 /a/x",
                                  "sign \u2014 /b/x", "New Project", "New Project", "cap \u2014 c",
                                  "cap", "one", "sink", "copy", "old \u2014 f", "old \u2014 g"}));

    // Labels count from 1 and show the file name. The path "/" has no file name, so the path
    // itself is shown in place of an empty label.
    EXPECT_EQ(ui::recent_file_labels({"/a/first.vlrn", "/b/c/bracket.vlrn", "/"}),
              (std::vector<std::string>{"1. first.vlrn", "2. bracket.vlrn", "3. /"}));

    const auto machine = [](std::string id, std::string name, bool enabled) {
        MachineDto m;
        m.id = std::move(id);
        m.name = std::move(name);
        m.enabled = enabled;
        return m;
    };
    // "Old" is not enabled, so no expected menu below lists it, not even when it is the current
    // machine.
    const std::vector<MachineDto> library = {
        machine("a", "Router", true), machine("b", "Old", false), machine("c", "Laser", true)};
    struct Case {
        const char* name;
        std::optional<MachineDto> current;
        ui::MachinesUpdate expected;
    };
    // The third value of an entry marks the current machine. When the current machine is not
    // enabled, no entry is marked, the fourth value is set on every entry offered, and the button
    // falls back to plain "Machine".
    const std::vector<Case> cases = {
        {"no current machine",
         std::nullopt,
         {{{"a", "Router", false}, {"c", "Laser", false}}, "Machine"}},
        {"an enabled one",
         library[2],
         {{{"a", "Router", false}, {"c", "Laser", true}}, "Machine: Laser"}},
        {"one that is not enabled",
         library[1],
         {{{"a", "Router", false, true}, {"c", "Laser", false, true}}, "Machine"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::machines_update_from(library, c.current), c.expected) << c.name;
    // None enabled (the first start's setup left for later): each library
    // machine is offered, to be switched on by choosing it.
    const std::vector<MachineDto> off = {machine("a", "Router", false),
                                         machine("b", "Laser", false)};
    EXPECT_EQ(ui::machines_update_from(off, std::nullopt),
              (ui::MachinesUpdate{
                  {{"a", "Enable Router", false, false}, {"b", "Enable Laser", false, false}},
                  "Machine"}));
    // An empty library is a different case from one with nothing enabled: there is nothing to
    // offer, but the button keeps its text.
    EXPECT_EQ(ui::machines_update_from({}, std::nullopt), (ui::MachinesUpdate{{}, "Machine"}));
}

// Sets up a real settings store, three files on disk and an installed main window, so that a test
// can compare the recent list, the menu built from it and what a click on it does.
class RecentFilesMenu : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        store = prefs::load_settings_store(dir.path(), dir.path());
        // The tests use nothing but the recent-files functions of this controller, so its other
        // parts stay null. A test that opens or saves through it would have to supply them.
        files = std::make_shared<FileController>(
            velloran_ui_app::controllers::file::FileControllerParts{
                .recent_section = prefs::SettingsSection("recent", store),
                .tasks = nullptr,
                .delay_scheduler = nullptr,
                .tabs = nullptr,
                .view = nullptr,
            });
        // The file remembered last heads the list, so adding c, bracket, a gives the order a,
        // bracket, c. The files are really written because opening an entry depends on the file
        // being there.
        for (const char* name : {"c.vlrn", "bracket.vlrn", "a.vlrn"}) {
            std::ofstream(dir.path() / name) << "x";
            velloran_ui_app::controllers::file::remember_recent_file(*files, dir.path() / name);
        }
        bridge::install_main_window(
            std::make_unique<MainWindow>(std::make_unique<testing::RecordingEvents>(record)));
    }

    // Reads the entries of "Open Recent" from the live menu bar, with "-" for a separator. The
    // result is empty if no such submenu exists. The list is returned right after the call, so the
    // lambda must have run by then.
    std::vector<std::string> menu_texts() {
        std::vector<std::string> texts;
        bridge::with_main_window_now([&](MainWindow& window) {
            for (QAction* top : window.frame()->menuBar()->actions())
                for (QAction* action : top->menu()->actions())
                    if (action->text() == "Open Recent")
                        for (QAction* entry : action->menu()->actions())
                            texts.push_back(entry->isSeparator() ? "-"
                                                                 : entry->text().toStdString());
        });
        return texts;
    }

    // Members are destroyed in reverse order, so the folder outlives the store and the controller
    // that use it.
    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store;
    std::shared_ptr<FileController> files;
    // The list as the menu last showed it. A refresh fills it and open_recent looks its index up
    // in it, so a click means what the user saw even if the live list has changed since.
    events::ShownRecentFiles shown;
    std::shared_ptr<testing::EventRecord> record = std::make_shared<testing::EventRecord>();
};

TEST_F(RecentFilesMenu, TheThirdOfThreeOpensThatFileAndAVanishedOneIsReported) {
    ui::refresh_recent_files(*files, shown);
    // The menu is rebuilt by a queued UI task, so the queue has to run before the menu is read.
    testing::run_ui_tasks();
    EXPECT_EQ(menu_texts(), (std::vector<std::string>{"1. a.vlrn", "2. bracket.vlrn", "3. c.vlrn",
                                                      "-", "Clear Recent Files"}));

    std::vector<fs::path> opened;
    std::vector<std::string> errors;
    const events::OpenProjectFile open = [&](const fs::path& path) { opened.push_back(path); };
    const events::ShowError show = [&](std::string_view text) { errors.emplace_back(text); };
    // The index counts from 0 while the labels count from 1: index 2 is "3. c.vlrn".
    events::open_recent(*files, shown, 2, open, show);
    EXPECT_EQ(opened, std::vector<fs::path>{dir.path() / "c.vlrn"});
    // Index 3 is one past the last file. It is ignored: nothing opens, and the error list checked
    // further down holds no entry for it.
    events::open_recent(*files, shown, 3, open, show);
    EXPECT_EQ(opened.size(), 1u);

    // The first file goes: the menu still shows it; clicking the second
    // entry opens the second file, not the one now second in the list.
    fs::remove(dir.path() / "a.vlrn");
    events::open_recent(*files, shown, 1, open, show);
    EXPECT_EQ(opened.back(), dir.path() / "bracket.vlrn");
    // Index 0 still means the removed a.vlrn. It is reported with its full path, is not opened,
    // and leaves the live list, which then holds two files.
    events::open_recent(*files, shown, 0, open, show);
    EXPECT_EQ(errors,
              std::vector<std::string>{"File not found: " + (dir.path() / "a.vlrn").string()});
    EXPECT_EQ(velloran_ui_app::controllers::file::recent_files_snapshot(*files).size(), 2u);

    // The next refresh shows what is left.
    ui::refresh_recent_files(*files, shown);
    testing::run_ui_tasks();
    EXPECT_EQ(menu_texts(), (std::vector<std::string>{"1. bracket.vlrn", "2. c.vlrn", "-",
                                                      "Clear Recent Files"}));
    velloran_ui_app::controllers::file::clear_recent_files(*files);
    ui::refresh_recent_files(*files, shown);
    testing::run_ui_tasks();
    // With no files left the placeholder stands alone, without the separator and the clear entry.
    EXPECT_EQ(menu_texts(), std::vector<std::string>{"(No recent files)"});
}

}  // namespace
}  // namespace velloran_qt::shell_events_test
