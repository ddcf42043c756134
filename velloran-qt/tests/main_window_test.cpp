#include "velloran_qt/main_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/canvas_window.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/form_field.hpp"
#include "velloran_qt/generation_panel.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/property_form.hpp"
#include "velloran_qt/ui.hpp"

namespace velloran_qt::main_window_test {
namespace {

using testing::calls_of;
using testing::EventRecord;
using testing::RecordingEvents;

// Controllers that record how build_ui uses them and hand out a recording
// receiver.
class RecordingControllers final : public ui::WiredControllers {
  public:
    explicit RecordingControllers(std::shared_ptr<EventRecord> record)
        : record_(std::move(record)) {}

    std::unique_ptr<bridge::ffi::Events> make_events(const ui::WindowShares& shares) override {
        steps.push_back(std::string("make_events") + (shares.notifier ? " with notifier" : ""));
        return std::make_unique<RecordingEvents>(record_);
    }
    void attach_window(const ui::WindowShares&) override {
        bool shown = false;
        bridge::with_main_window([&](MainWindow& window) { shown = window.frame()->isVisible(); });
        steps.push_back(std::string("attach_window ") +
                        (bridge::has_main_window() ? "stored" : "missing") +
                        (shown ? " shown" : " hidden"));
    }

    std::vector<std::string> steps;

  private:
    std::shared_ptr<EventRecord> record_;
};

class MainWindowTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        built = build(record);
        ASSERT_TRUE(built.has_value());
        frame = find_frame();
        ASSERT_NE(frame, nullptr);
        tabs = frame->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        for (auto* splitter : frame->findChildren<QSplitter*>())
            (splitter->orientation() == Qt::Vertical ? outline : central) = splitter;
        ASSERT_NE(outline, nullptr);
        ASSERT_NE(central, nullptr);
        record->calls.clear();
    }

    std::expected<ui::WindowHandle, ui::WiringError> build(std::shared_ptr<EventRecord> events) {
        auto made = std::make_shared<RecordingControllers>(std::move(events));
        controllers = made;
        return ui::build_ui([made](const lib_ui_kit::Executor&) { return made; },
                            lib_qt::ui_executor(),
                            std::make_shared<const std::function<void()>>([] {}));
    }

    static QMainWindow* find_frame() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<QMainWindow*>(widget);
                main != nullptr && main->isVisible())
                return main;
        return nullptr;
    }

    QWidget* by_accessible_name(const QString& name) const {
        for (auto* widget : frame->findChildren<QWidget*>())
            if (widget->accessibleName() == name)
                return widget;
        return nullptr;
    }

    std::shared_ptr<EventRecord> record = std::make_shared<EventRecord>();
    std::shared_ptr<RecordingControllers> controllers;
    std::expected<ui::WindowHandle, ui::WiringError> built;
    QMainWindow* frame = nullptr;
    QTabBar* tabs = nullptr;
    QSplitter* outline = nullptr;
    QSplitter* central = nullptr;
};

TEST_F(MainWindowTest, BuildUiShowsTheFrameLaidOutAroundTheControllersReceiver) {
    EXPECT_EQ(frame->size(), QSize(1280, 800));
    EXPECT_EQ(controllers->steps, (std::vector<std::string>{"make_events with notifier",
                                                            "attach_window stored hidden"}));
    EXPECT_NE(built->shares.notifier, nullptr);

    QWidget* canvas = by_accessible_name("Canvas");
    QWidget* properties = by_accessible_name("Properties");
    auto* new_tab = frame->findChild<QToolButton*>("new-tab");
    auto* generate = frame->findChild<QWidget*>("generate-button");
    auto* export_button = frame->findChild<QWidget*>("export-button");
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(properties, nullptr);
    ASSERT_NE(new_tab, nullptr);
    ASSERT_NE(generate, nullptr);
    ASSERT_NE(export_button, nullptr);

    // Left column: the outline (tree over properties) above the panel.
    EXPECT_EQ(frame->centralWidget(), central);
    EXPECT_EQ(central->orientation(), Qt::Horizontal);
    ASSERT_EQ(central->count(), 2);
    EXPECT_FALSE(central->childrenCollapsible());
    EXPECT_TRUE(central->widget(0)->isAncestorOf(outline));
    EXPECT_TRUE(central->widget(0)->isAncestorOf(generate));
    EXPECT_TRUE(central->widget(1)->isAncestorOf(canvas));
    EXPECT_TRUE(central->widget(1)->isAncestorOf(tabs));
    EXPECT_LT(central->sizes()[0], central->sizes()[1]);
    ASSERT_EQ(outline->count(), 2);
    EXPECT_EQ(outline->widget(1), properties);
    EXPECT_FALSE(outline->childrenCollapsible());
    EXPECT_TRUE(qobject_cast<QScrollArea*>(properties)->widgetResizable());
    const auto outline_bottom = outline->mapTo(frame, QPoint(0, outline->height())).y();
    EXPECT_LE(outline_bottom, generate->mapTo(frame, QPoint(0, 0)).y());
    EXPECT_EQ(outline->sizes()[0], 280);

    // Canvas column: the canvas over the south tab row.
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    EXPECT_LT(canvas->mapTo(frame, QPoint(0, 0)).y(), tabs->mapTo(frame, QPoint(0, 0)).y());
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    EXPECT_TRUE(tabs->tabsClosable());
    EXPECT_TRUE(tabs->documentMode());
    EXPECT_FALSE(tabs->expanding());
    EXPECT_EQ(new_tab->text(), "+");
    EXPECT_EQ(new_tab->toolTip(), "New tab");
    EXPECT_EQ(new_tab->accessibleName(), "New tab");
    EXPECT_TRUE(new_tab->autoRaise());
}

TEST_F(MainWindowTest, ShowingReportsTheColourSchemeAndThemeChangesReportItAgain) {
    bridge::with_main_window([](MainWindow& window) { window.show_window(1280, 800); });
    EXPECT_EQ(calls_of(*record, "scheme_changed"), std::vector<std::string>{"scheme_changed 0"});
    // The palette change reaches the frame through the event loop.
    lib_qt::set_color_scheme(2);
    testing::run_ui_tasks();
    ASSERT_GE(calls_of(*record, "scheme_changed").size(), 2U);
    EXPECT_EQ(calls_of(*record, "scheme_changed").back(), "scheme_changed 1");
    lib_qt::set_color_scheme(1);
    testing::run_ui_tasks();
    EXPECT_EQ(calls_of(*record, "scheme_changed").back(), "scheme_changed 0");
    lib_qt::set_color_scheme(0);
}

TEST_F(MainWindowTest, ShowWindowAlwaysTakesTheRequestedSize) {
    frame->resize(700, 500);
    bridge::with_main_window([](MainWindow& window) { window.show_window(1280, 800); });
    EXPECT_EQ(frame->size(), QSize(1280, 800));
}

TEST_F(MainWindowTest, AFailingWiringReturnsItsErrorAndShowsNothing) {
    bridge::empty_main_window();
    bool made = false;
    const auto failed = ui::build_ui(
        [&](const lib_ui_kit::Executor&)
            -> std::expected<std::shared_ptr<ui::WiredControllers>, ui::WiringError> {
            made = true;
            return std::unexpected(ui::WiringError{"cannot start the task manager"});
        },
        lib_qt::ui_executor(), nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(made);
    EXPECT_EQ(failed.error().message, "cannot start the task manager");
    EXPECT_FALSE(bridge::has_main_window());
    EXPECT_EQ(find_frame(), nullptr);
}

TEST_F(MainWindowTest, ASecondBuildUiDestroysTheFirstWindowBeforeStoringTheNew) {
    std::vector<bool> slot_held;
    record->on_destroyed = [&] { slot_held.push_back(bridge::has_main_window()); };
    auto second_record = std::make_shared<EventRecord>();
    const auto second = build(second_record);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(slot_held, std::vector<bool>{false});
    EXPECT_TRUE(bridge::has_main_window());
    EXPECT_EQ(calls_of(*second_record, "scheme_changed").size(), 1U);
}

TEST_F(MainWindowTest, EachWindowGetsItsOwnCanvasStateReachingTheWindowThroughTheSlot) {
    const auto& state = built->shares.canvas;
    ASSERT_NE(state, nullptr);
    {
        auto content = state->lock();
        EXPECT_EQ(content->view.zoom, 1.0);
        EXPECT_EQ(content->view.pan_x, 0.0);
        EXPECT_EQ(content->view.project_mirror, -1);
        EXPECT_EQ(content->grid_spacing, 10.0);
        EXPECT_EQ(content->colours, canvas::dark_palette());
        EXPECT_TRUE(content->view.show_toolpaths && content->view.show_rapids &&
                    content->view.show_cut_areas);
    }
    const auto& callables = state->callables;
    EXPECT_EQ(callables.glyph_rasteriser(2.0).scale, 2.0);
    EXPECT_EQ(callables.paint_count(), lib_qt::paint_count());
    // The main window's canvas window; none while a view call holds the
    // window, or without a window.
    bridge::with_main_window([&](MainWindow& window) {
        EXPECT_NE(window.canvas_window(), nullptr);
        EXPECT_EQ(callables.canvas_window(), nullptr);
    });
    EXPECT_NE(callables.canvas_window(), nullptr);

    const auto second = build(std::make_shared<EventRecord>());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->shares.canvas, state);
    bridge::empty_main_window();
    EXPECT_EQ(second->shares.canvas->callables.canvas_window(), nullptr);
}

TEST_F(MainWindowTest, SetTabsChangesTabsInPlaceWithoutReportingThem) {
    bridge::with_main_window([](MainWindow& window) {
        window.set_tabs({"one", "two", "three"}, 1);
    });
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 1);
    bridge::with_main_window([](MainWindow& window) { window.set_tabs({"uno", "two"}, 0); });
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "uno");
    EXPECT_EQ(tabs->currentIndex(), 0);
    bridge::with_main_window([](MainWindow& window) { window.set_tabs({}, -1); });
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(tabs->currentIndex(), -1);
    EXPECT_TRUE(calls_of(*record, "tab_activated").empty());
    EXPECT_FALSE(tabs->signalsBlocked());
}

TEST_F(MainWindowTest, TheUsersTabGesturesAreReportedButTheLastTabGoingIsNot) {
    bridge::with_main_window([](MainWindow& window) { window.set_tabs({"one", "two"}, 0); });
    tabs->setCurrentIndex(1);
    emit tabs->tabCloseRequested(1);
    tabs->removeTab(1);
    tabs->removeTab(0);
    frame->findChild<QToolButton*>("new-tab")->click();
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tab_activated 1", "tab_close_requested 1",
                                                       "tab_activated 0", "new_tab"}));
}

TEST_F(MainWindowTest, OutlineHeightsAreAppliedWithoutReportsAndUserMovesAreReported) {
    const int total = outline->height();
    ASSERT_GT(total, 600);
    bridge::with_main_window([](MainWindow& window) { window.set_outline_height(400); });
    EXPECT_EQ(outline->sizes()[0], 400);
    bridge::with_main_window([](MainWindow& window) { window.set_outline_height(0); });
    EXPECT_EQ(outline->sizes()[0], 280);
    bridge::with_main_window([](MainWindow& window) { window.set_outline_height(-5); });
    EXPECT_EQ(outline->sizes()[0], 280);
    bridge::with_main_window([&](MainWindow& window) { window.set_outline_height(total); });
    EXPECT_EQ(outline->sizes()[0], 280) << "a height the outline cannot hold changes nothing";
    EXPECT_TRUE(calls_of(*record, "outline_resized").empty());
    EXPECT_FALSE(outline->signalsBlocked());

    emit outline->splitterMoved(333, 1);
    EXPECT_EQ(calls_of(*record, "outline_resized"),
              std::vector<std::string>{"outline_resized 333"});
}

TEST_F(MainWindowTest, RaisingAMinimisedWindowShowsItAgain) {
    frame->showMinimized();
    bridge::with_main_window([](MainWindow& window) { window.raise_window(); });
    EXPECT_FALSE(frame->windowState().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainWindowTest, TheCloseButtonOnlyReportsACloseRequest) {
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(record->calls, std::vector<std::string>{"close_requested"});
}

TEST_F(MainWindowTest, KeysGoToTheReceiverAndUnhandledOnesOnToQt) {
    QKeyEvent unhandled(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier,
                        QStringLiteral("a"));
    record->key_answer = false;
    QCoreApplication::sendEvent(frame, &unhandled);
    EXPECT_FALSE(unhandled.isAccepted()) << "QWidget::keyPressEvent ignores the key";

    QKeyEvent handled(QEvent::KeyPress, Qt::Key_F5, Qt::AltModifier | Qt::MetaModifier);
    record->key_answer = true;
    QCoreApplication::sendEvent(frame, &handled);
    EXPECT_TRUE(handled.isAccepted());
    EXPECT_EQ(record->calls,
              (std::vector<std::string>{"key_pressed " + std::to_string(Qt::Key_A) + " 'a' 110",
                                        "key_pressed " + std::to_string(Qt::Key_F5) + " '' 101"}));
}

TEST_F(MainWindowTest, TheCanvasWindowReportsToTheReceiverWithItsArguments) {
    lib_qt::CanvasWindow* canvas = nullptr;
    for (auto* window : QGuiApplication::allWindows())
        if (auto* found = dynamic_cast<lib_qt::CanvasWindow*>(window); found != nullptr)
            canvas = found;
    ASSERT_NE(canvas, nullptr);
    // Shown, it reports its size through the event loop.
    testing::run_ui_tasks();
    EXPECT_FALSE(calls_of(*record, "canvas_resized").empty());
    record->calls.clear();

    const QPointF at(30, 40);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, canvas->mapToGlobal(at), Qt::MiddleButton,
                      Qt::MiddleButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(canvas, &press);
    const QPointF to(35, 45);
    QMouseEvent move(QEvent::MouseMove, to, to, canvas->mapToGlobal(to), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, to, canvas->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(canvas, &release);
    record->key_answer = true;
    QWheelEvent wheel(to, canvas->mapToGlobal(to), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    QCoreApplication::sendEvent(canvas, &key);
    EXPECT_TRUE(key.isAccepted());
    EXPECT_EQ(record->calls, (std::vector<std::string>{
                                 "canvas_pressed 30 40 2 10", "canvas_moved 35 45",
                                 "canvas_released 35 45 1 01", "canvas_scrolled 35 45 120",
                                 "key_pressed " + std::to_string(Qt::Key_Plus) + " '+' 000"}));
}

TEST_F(MainWindowTest, TheGenerationViewCallsReachThePanel) {
    bridge::with_main_window([](MainWindow& window) {
        window.set_generation_buttons("Stop", true);
        window.set_generation_panel({.title = "Check",
                                     .any_critical = 1,
                                     .issues = {{"One", 0}, {"Two", 0}, {"Three", 1}}});
    });
    auto* export_button = frame->findChild<QWidget*>("export-button");
    EXPECT_TRUE(export_button->isEnabled());
    auto* panel = export_button->parentWidget();
    bool found = false;
    for (auto* label : panel->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("\u26A0 3 issues");
    EXPECT_TRUE(found);
}

TEST_F(MainWindowTest, ThePropertyFormFillsThePropertiesAreaAndReportsEditsAndFocus) {
    post_property_form(field_rows_from(std::vector<FormField>{
                           form_field_new("", FieldKind::Heading, "Cut", ""),
                           form_field_new("depth", FieldKind::Text, "Depth", "1"),
                           form_field_check_box("on", "On", false)}),
                       {"Cut"}, true);
    testing::run_ui_tasks();
    auto* area = qobject_cast<QScrollArea*>(by_accessible_name(QStringLiteral("Properties")));
    ASSERT_NE(area, nullptr);
    auto* form = area->widget();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("velloran-field-form"));
    auto* tabs = form->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Cut"));

    QLineEdit* depth = nullptr;
    for (auto* edit : form->findChildren<QLineEdit*>())
        if (edit->property("velloran-key").toString() == QStringLiteral("depth"))
            depth = edit;
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->text(), QStringLiteral("1"));
    QApplication::setActiveWindow(frame);
    depth->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(depth, "5");
    QTest::keyClick(depth, Qt::Key_Return);
    form->findChild<QCheckBox*>()->click();
    EXPECT_EQ(testing::calls_of(*record, "property_"),
              (std::vector<std::string>{"property_focus depth 1", "property_edited depth=15",
                                        "property_edited on=true"}));
}

}  // namespace
}  // namespace velloran_qt::main_window_test
