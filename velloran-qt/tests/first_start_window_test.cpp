// A user's first start, walked through the whole window under Xvfb over the
// built server's fresh library, with the window's own dialogs: the project
// the start opens stays behind the initial setup, in which the user owns
// only the generic LinuxCNC router; a drawing imported into that project
// through File ▸ Import, a pocket from the preset picker, Generate and
// Export then write a program for that machine: its dialect line and the
// setup sheet's machine say LinuxCNC, and the tool bar names the machine
// the project has.

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "velloran_client/project/replica.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::first_start_window_test {
namespace {

namespace fs = std::filesystem;
using FirstStartScreenshot = testing::WindowQtApp;
using testing::settle;
using testing::shown_child_with_text;

constexpr const char* kMachine = "Generic LinuxCNC Router";

// The file choosers as a user answers them: Import opens the drawing, Save
// G-code writes the program.
class AnsweringFileDialogs final : public dialogs::FileDialogService {
  public:
    AnsweringFileDialogs(fs::path drawing, fs::path program)
        : drawing_(std::move(drawing)), program_(std::move(program)) {}
    void prompt_open_file(std::string_view, dialogs::FileFilter,
                          dialogs::PathCallback answer) override {
        answer(drawing_);
    }
    void prompt_open_file_filters(std::string_view, std::vector<dialogs::FileFilter>,
                                  dialogs::PathCallback answer) override {
        answer(drawing_);
    }
    void prompt_save_file(std::string_view, std::string_view, dialogs::FileFilter,
                          dialogs::PathCallback answer) override {
        answer(program_);
    }

  private:
    fs::path drawing_;
    fs::path program_;
};

// A 220 × 170 mm plate on layer "OUTLINE" with a 100 × 60 mm pocket on layer
// "POCKET", as a drawing program writes it: one LINE entity per side.
std::string plate_dxf() {
    std::string body;
    const auto rectangle = [&](const char* layer, int x0, int y0, int x1, int y1) {
        const int xs[] = {x0, x1, x1, x0, x0};
        const int ys[] = {y0, y0, y1, y1, y0};
        for (int i = 0; i < 4; ++i)
            body += "0\nLINE\n8\n" + std::string(layer) + "\n10\n" + std::to_string(xs[i]) +
                    "\n20\n" + std::to_string(ys[i]) + "\n11\n" + std::to_string(xs[i + 1]) +
                    "\n21\n" + std::to_string(ys[i + 1]) + "\n";
    };
    rectangle("OUTLINE", 0, 0, 220, 170);
    rectangle("POCKET", 60, 55, 160, 115);
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString label_text(QWidget& parent, const char* name) {
    auto* label = parent.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}

// A click on the box's indicator: only it and the text take a click.
void tick(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    const int middle = box->height() / 2;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(middle, middle));
}

// The newest visible dialog titled `title`, its button reading `text`
// clicked.
bool click_in_dialog(const QString& title, const QString& text) {
    QPushButton* button = nullptr;
    if (!settle([&] {
            QDialog* dialog = testing::visible_dialog(title);
            button =
                dialog != nullptr ? shown_child_with_text<QPushButton>(*dialog, text) : nullptr;
            return button != nullptr && button->isEnabled();
        }))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

TEST_F(FirstStartScreenshot, TheProjectBehindTheSetupGetsTheChosenMachineThroughToItsExport) {
    const fs::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    const fs::path drawing = window.home.path() / "plate.dxf";
    std::ofstream(drawing, std::ios::binary) << plate_dxf();
    const fs::path program = window.home.path() / "plate.nc";
    ASSERT_NO_FATAL_FAILURE(
        window.open({.dialogs = dialogs::make_dialog_service(),
                     .file_dialogs = std::make_shared<AnsweringFileDialogs>(drawing, program)}));
    QMainWindow* frame = window.frame;
    const auto& controller = window.controller;
    ASSERT_TRUE(controller->wizard_launch.has_value());

    // The start: the first project, then the check that finds no machine.
    velloran_ui_app::controllers::main::open_first_project(*controller, std::nullopt);
    ASSERT_TRUE(settle([&] { return controller->active->session() != nullptr; }));
    const auto session = controller->active->session();
    // Nothing in the library is the user's yet, so no machine is current.
    EXPECT_FALSE(controller->machines->current_machine().has_value());
    ASSERT_TRUE(
        velloran_ui_app::controllers::wizards::first_start_setup_check(*controller->wizard_launch));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(settle([&] {
        dialog = testing::visible_dialog("Velloran Initial Setup");
        return dialog != nullptr && shown_child_with_text<QCheckBox>(*dialog, "Generic") != nullptr;
    }));
    const auto next_to = [&](const QString& title) {
        QPushButton* next = shown_child_with_text<QPushButton>(*dialog, "Next");
        EXPECT_NE(next, nullptr);
        if (next == nullptr)
            return false;
        QTest::mouseClick(next, Qt::LeftButton);
        return settle([&] { return label_text(*dialog, "velloran-step-title") == title; });
    };
    ASSERT_NO_FATAL_FAILURE(tick(shown_child_with_text<QCheckBox>(*dialog, "Generic")));
    ASSERT_TRUE(next_to("Your Machines"));
    ASSERT_TRUE(settle([&] { return shown_child_with_text<QCheckBox>(*dialog, kMachine); }));
    ASSERT_NO_FATAL_FAILURE(tick(shown_child_with_text<QCheckBox>(*dialog, kMachine)));
    ASSERT_TRUE(next_to("Accessories"));
    ASSERT_TRUE(next_to("Default Machine"));
    ASSERT_TRUE(next_to("Review & Finish"));
    ASSERT_TRUE(click_in_dialog("Velloran Initial Setup", "Finish"));
    ASSERT_TRUE(
        settle([] { return testing::visible_dialog("Velloran Initial Setup") == nullptr; }));

    // The project that stood behind the wizard has the machine now, and
    // the tool bar names it.
    ASSERT_TRUE(settle([&] {
        const auto current = controller->machines->current_machine();
        return current && current->name == kMachine &&
               session->project->get().machine_id == current->id;
    })) << session->project->get().machine_id.value_or("(no machine)");
    // It took the machine as how it starts: no undo entry, and nothing to
    // save for a project the user never touched.
    EXPECT_FALSE(session->dirty->get());
    const auto undo = session->undo_state->get();
    EXPECT_FALSE(undo && undo->can_undo) << undo->next_undo_description.value_or("");
    EXPECT_FALSE(frame->windowTitle().endsWith(QStringLiteral(" *")))
        << frame->windowTitle().toStdString();
    auto* machine_button = frame->findChild<QToolButton*>("machine-menu");
    ASSERT_NE(machine_button, nullptr);
    EXPECT_TRUE(settle([&] {
        return machine_button->text() == QStringLiteral("Machine: ") + QString(kMachine);
    })) << machine_button->text().toStdString();

    // File ▸ Import into that project; the pocket's paths selected as a
    // click on them selects them.
    QAction* import = testing::menu_entry_starting(*frame, QStringLiteral("Import"));
    ASSERT_NE(import, nullptr);
    import->trigger();
    ASSERT_TRUE(settle([&] {
        const auto parts = session->parts->items();
        return parts.size() == 1 && parts[0].paths.size() == 2;
    }));
    // The pocket's outline is the shorter of the two.
    const auto part = session->parts->items()[0];
    const auto& inner = part.paths[0].length < part.paths[1].length ? part.paths[0] : part.paths[1];
    EXPECT_NEAR(inner.length, 320.0, 1e-6);
    ASSERT_TRUE(settle([&] { return controller->tree->selection_slot->get().has_value(); }));
    controller->tree->selection_slot->get()->select_paths({inner.id});

    // A pocket, with the preset the picker offers first.
    auto* pocket = frame->findChild<QToolButton*>("op:Pocket");
    ASSERT_NE(pocket, nullptr);
    ASSERT_TRUE(settle([&] { return pocket->isVisible() && pocket->isEnabled(); }));
    QTest::mouseClick(pocket, Qt::LeftButton);
    QDialog* picker = nullptr;
    ASSERT_TRUE(settle([&] {
        picker = testing::visible_dialog("Select Tool Preset - Pocket");
        return picker != nullptr;
    }));
    QDialogButtonBox* buttons = picker->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_TRUE(settle([&] { return buttons->button(QDialogButtonBox::Ok)->isEnabled(); }));
    buttons->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(settle([&] {
        for (const auto& operation : session->operations->items())
            if (operation.type == "pocket")
                return true;
        return false;
    }));

    // Generate, then Export as the dialogs ask it.
    auto* generate = frame->findChild<QPushButton*>(QStringLiteral("generate-button"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(settle([&] { return generate->isVisible() && generate->isEnabled(); }));
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] {
            testing::run_ui_tasks();
            return controller->generation.bar->panel().status_line == "Complete \u2713" &&
                   controller->generation.bar->buttons().export_enabled;
        },
        std::chrono::seconds(180)))
        << controller->generation.bar->panel().status_line.value_or("");
    QAction* export_gcode = testing::menu_entry_starting(*frame, QStringLiteral("Export G-code"));
    ASSERT_NE(export_gcode, nullptr);
    export_gcode->trigger();
    // Warnings, when the check finds any, are passed over as a user would.
    ASSERT_TRUE(settle([&] {
        if (QDialog* warnings = testing::visible_dialog("Validation Warnings"))
            if (auto* anyway = shown_child_with_text<QPushButton>(*warnings, "Export Anyway"))
                QTest::mouseClick(anyway, Qt::LeftButton);
        return testing::visible_dialog("Export G-code") != nullptr;
    }));
    ASSERT_TRUE(click_in_dialog("Export G-code", QStringLiteral("Choose file\u2026")));
    const fs::path sheet = window.home.path() / "plate-setup.txt";
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] {
            testing::run_ui_tasks();
            return fs::exists(program) && fs::exists(sheet) &&
                   controller->files->tasks->running_tasks->wait_idle(std::chrono::seconds(0));
        },
        std::chrono::seconds(120)));
    const std::string gcode = read_text(program);
    EXPECT_NE(gcode.find("Dialect: LINUXCNC"), std::string::npos) << gcode.substr(0, 600);
    EXPECT_EQ(gcode.find("Dialect: GRBL"), std::string::npos);
    const std::string setup = read_text(sheet);
    EXPECT_NE(setup.find(std::string("Machine: ") + kMachine + " (LINUXCNC)"), std::string::npos)
        << setup.substr(0, 600);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*frame, folder / "first-start-exported.png"));
}

}  // namespace
}  // namespace velloran_qt::first_start_window_test
