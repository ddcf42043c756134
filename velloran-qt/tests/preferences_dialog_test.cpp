// The Preferences dialog: its rows, the checks of an accepted answer, and
// the bridge's form dialog driven for real on the offscreen platform.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "fit_check.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "test_support.hpp"
#include "velloran_qt/preferences_dialog.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::preferences_dialog_test {
namespace {

namespace fs = std::filesystem;
using namespace velloran_ui_app::prefs;
using namespace velloran_qt::preferences_dialog;
using dialogs::FormValues;
using lib_service::testing::slurp;
using lib_service::testing::TempDir;
using testing::RecordingDialogs;

// A controller on a store in a temporary folder, counting listener calls.
struct Fixture {
    Fixture() {
        store = load_settings_store(dir.path(), dir.path() / "no-legacy");
        controller = std::make_shared<PreferencesController>(SettingsSection("preferences", store),
                                                             read_preferences(*store),
                                                             read_window_state(*store));
        controller->set_listener([this] { ++notified; });
        fs::remove(file());
    }
    fs::path file() const { return dir.path() / "preferences.toml"; }

    TempDir dir;
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<PreferencesController> controller;
    int notified = 0;
};

TEST(PreferencesDialogRows, TenRowsFromTheDefaults) {
    const FormValues values = preferences_initial_values(Preferences{});
    EXPECT_EQ(values, (FormValues{{"theme", "Follow the System"},
                                  {"grid-spacing", "10"},
                                  {"stock-width", "100"},
                                  {"stock-height", "100"},
                                  {"stock-thickness", "20"},
                                  {"update-check", "true"}}));
    Preferences other;
    other.theme = Theme::Dark;
    other.grid_spacing = 2.5;
    other.update_check_enabled = false;
    EXPECT_EQ(preferences_initial_values(other).at("grid-spacing"), "2.5");
    EXPECT_EQ(preferences_initial_values(other).at("theme"), "Dark");
    EXPECT_EQ(preferences_initial_values(other).at("update-check"), "false");

    const auto rows = preferences_form_fields(values);
    const std::vector<std::tuple<FieldKind, std::string, std::string, std::string>> expected = {
        {FieldKind::Heading, "", "Appearance", ""},
        {FieldKind::Choice, "theme", "Theme:", "Follow the System"},
        {FieldKind::Heading, "", "Canvas", ""},
        {FieldKind::Text, "grid-spacing", "Grid spacing (mm):", "10"},
        {FieldKind::Heading, "", "New Projects", ""},
        {FieldKind::Text, "stock-width", "Stock width (mm):", "100"},
        {FieldKind::Text, "stock-height", "Stock height (mm):", "100"},
        {FieldKind::Text, "stock-thickness", "Stock thickness (mm):", "20"},
        {FieldKind::Heading, "", "Updates", ""},
        {FieldKind::CheckBox, "update-check", "Check for a newer release at start", ""},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::tuple(rows[i].kind, rows[i].key, rows[i].label, rows[i].value), expected[i])
            << i;
        EXPECT_TRUE(rows[i].enabled);
    }
    EXPECT_EQ(rows[1].options, (std::vector<std::string>{"Follow the System", "Light", "Dark"}));
    EXPECT_EQ(rows[1].tooltip,
              "Follow the System tracks the desktop's light or dark mode as it changes.");
    EXPECT_TRUE(rows[9].checked);
    // Missing values give empty texts and an unchecked box.
    const auto empty = preferences_form_fields({});
    EXPECT_EQ(empty[3].value, "");
    EXPECT_EQ(empty[1].value, "");
    EXPECT_FALSE(empty[9].checked);
}

FormValues answer_with(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    FormValues values = preferences_initial_values(Preferences{});
    for (const auto& [key, value] : changes) {
        values[key] = value;
    }
    return values;
}

// A refused number names the first bad field and changes nothing at all,
// not the theme nor the update check given with it.
TEST(PreferencesAnswer, NumbersNotFiniteAndAboveZeroRejectTheWholeAnswer) {
    const struct {
        const char* field;
        const char* text;
        const char* message;
    } cases[] = {
        {"grid-spacing", "0", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "-1", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "abc", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "inf", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "NaN", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "", "The grid spacing must be a number of millimetres above 0."},
        {"grid-spacing", "1e999", "The grid spacing must be a number of millimetres above 0."},
        {"stock-width", "x", "The stock width must be a number of millimetres above 0."},
        {"stock-height", "0", "The stock height must be a number of millimetres above 0."},
        {"stock-thickness", "-2", "The stock thickness must be a number of millimetres above 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = '" + c.text + "'");
        Fixture f;
        RecordingDialogs dialogs;
        apply_preferences_answer(*f.controller, dialogs,
                                 answer_with({{"grid-spacing", "12.5"},
                                              {"theme", "Dark"},
                                              {"update-check", "false"},
                                              {c.field, c.text}}));
        EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{c.message}));
        EXPECT_TRUE(same_preferences(f.controller->current_preferences(), Preferences{}));
        EXPECT_EQ(f.notified, 0);
        EXPECT_FALSE(fs::exists(f.file()));
    }
    // A missing key is an empty field.
    Fixture f;
    RecordingDialogs dialogs;
    apply_preferences_answer(*f.controller, dialogs, FormValues{{"theme", "Dark"}});
    EXPECT_EQ(
        dialogs.errors(),
        (std::vector<std::string>{"The grid spacing must be a number of millimetres above 0."}));
}

TEST(PreferencesAnswer, AcceptedAnswersApplyInOrder) {
    {
        Fixture f;
        RecordingDialogs dialogs;
        apply_preferences_answer(*f.controller, dialogs,
                                 answer_with({{"grid-spacing", " 12.5 "},
                                              {"theme", "Light"},
                                              {"stock-thickness", "\t7\n"},
                                              {"update-check", "false"}}));
        EXPECT_TRUE(dialogs.calls().empty());
        const Preferences p = f.controller->current_preferences();
        EXPECT_EQ(p.grid_spacing, 12.5);
        EXPECT_EQ(p.theme, Theme::Light);
        EXPECT_EQ(p.default_stock_z, 7);
        EXPECT_FALSE(p.update_check_enabled);
        EXPECT_EQ(f.notified, 3);  // theme, grid, stock: the update check notifies nobody
        const Preferences reread =
            read_preferences(*load_settings_store(f.dir.path(), f.dir.path()));
        EXPECT_TRUE(same_preferences(reread, p));
    }
    {
        // Nothing changed: the update-check flag still rewrites the file,
        // and no listener hears of it.
        Fixture f;
        RecordingDialogs dialogs;
        apply_preferences_answer(*f.controller, dialogs, answer_with({}));
        EXPECT_EQ(f.notified, 0);
        EXPECT_EQ(slurp(f.file()), "[preferences]\nupdateCheckEnabled = true\n");
    }
    {
        Fixture f;
        RecordingDialogs dialogs;
        apply_preferences_answer(*f.controller, dialogs, std::nullopt);
        EXPECT_FALSE(fs::exists(f.file()));
    }
}

class PreferencesDialog : public testing::QtApp {
  protected:
    void SetUp() override {
        testing::QtApp::SetUp();
        shown = std::make_unique<testing::ShownDialogs>();
    }
    void TearDown() override {
        for (QDialog* dialog : shown->of_type<QDialog>())
            if (dialog->isVisible())
                dialog->reject();
        flush();
        shown.reset();
        testing::QtApp::TearDown();
    }
    static void flush() {
        testing::run_ui_tasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QDialog* open(Fixture& f) {
        open_preferences_dialog(f.controller, dialogs::make_dialog_service());
        flush();
        return shown->newest();
    }
    template <typename Widget>
    static Widget* field(QDialog* dialog, const char* key) {
        return testing::keyed_child<Widget>(*dialog, QLatin1String(key));
    }

    std::unique_ptr<testing::ShownDialogs> shown;
};

TEST_F(PreferencesDialog, OpensWithTheCurrentValuesAndSavesTheTypedOnes) {
    Fixture f;
    QDialog* dialog = open(f);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Preferences"));
    auto* grid = field<QLineEdit>(dialog, "grid-spacing");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->text(), QStringLiteral("10"));
    auto* theme = field<QComboBox>(dialog, "theme");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->currentText(), QStringLiteral("Follow the System"));
    ASSERT_NE(field<QCheckBox>(dialog, "update-check"), nullptr);
    EXPECT_TRUE(field<QCheckBox>(dialog, "update-check")->isChecked());

    QApplication::setActiveWindow(dialog);
    grid->setFocus(Qt::OtherFocusReason);
    grid->selectAll();
    QTest::keyClicks(grid, " 2.5 ");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    flush();
    EXPECT_EQ(f.controller->current_preferences().grid_spacing, 2.5);
    EXPECT_EQ(f.notified, 1);
    EXPECT_EQ(read_preferences(*load_settings_store(f.dir.path(), f.dir.path())).grid_spacing, 2.5);
}

TEST_F(PreferencesDialog, CancelChangesNothing) {
    Fixture f;
    QDialog* dialog = open(f);
    ASSERT_NE(dialog, nullptr);
    QApplication::setActiveWindow(dialog);
    auto* grid = field<QLineEdit>(dialog, "grid-spacing");
    grid->setFocus(Qt::OtherFocusReason);
    grid->selectAll();
    QTest::keyClicks(grid, "3");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    flush();
    EXPECT_EQ(f.controller->current_preferences().grid_spacing, 10.0);
    EXPECT_FALSE(fs::exists(f.file()));
}

// Under Xvfb (label gui): the dialog drawn for real, its picture left in
// the test's output folder.
class PreferencesScreenshot : public PreferencesDialog {};

TEST_F(PreferencesScreenshot, TheDialogIsDrawnWithTheDefaults) {
    const fs::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Fixture f;
    QDialog* dialog = open(f);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* grid = field<QLineEdit>(dialog, "grid-spacing");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->text(), QStringLiteral("10"));
    bool labelled = false;
    for (auto* label : dialog->findChildren<QLabel*>())
        labelled = labelled || label->text() == QStringLiteral("Grid spacing (mm):");
    EXPECT_TRUE(labelled);
    // The grid spacing's page, so the picture shows the value checked.
    auto* pages = dialog->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == QStringLiteral("Canvas"))
            pages->setCurrentIndex(i);
    EXPECT_TRUE(grid->isVisible());
    // It opened at a size that shows its content: every tab's caption
    // without scroll arrows, every page's rows.
    testing::run_ui_tasks();
    EXPECT_GE(dialog->width(), dialog->sizeHint().width());
    EXPECT_GE(dialog->height(), dialog->sizeHint().height());
    EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{});
    const QWidget* stack = pages->currentWidget()->parentWidget();
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_GE(stack->height(), pages->widget(i)->minimumSizeHint().height())
            << pages->tabText(i).toStdString();
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "preferences-dialog.png"));
}

}  // namespace
}  // namespace velloran_qt::preferences_dialog_test
