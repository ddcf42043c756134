#include "velloran_qt/dialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "lib_base/log.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran_qt/message_dialogs.hpp"

namespace velloran_qt::dialogs_test {
namespace {

using dialogs::FileFilter;
using dialogs::PendingAnswer;
using dialogs::SaveDecision;
using testing::run_ui_tasks;
using testing::ShownDialogs;

TEST(QtFilterStrings, ShowEachFilterWithItsPatternsOnce) {
    struct Case {
        FileFilter filter;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{"SVG files", {"*.svg"}}, "SVG files (*.svg)"},
        {{"Velloran Project (*.vlrn)", {"*.vlrn"}}, "Velloran Project (*.vlrn)"},
        {{"Supported files", {"*.svg", "*.dxf"}}, "Supported files (*.svg *.dxf)"},
        // Only the part from the last " (" on is replaced.
        {{"Images (raster) (old)", {"*.png"}}, "Images (raster) (*.png)"},
        {{"Anything", {}}, "Anything ()"},
        // The last " (" at the very end: the name is kept whole.
        {{"Odd (", {"*.o"}}, "Odd ( (*.o)"},
        {{"Close(d)", {"*.c"}}, "Close(d) (*.c)"},
    };
    std::vector<FileFilter> filters;
    std::vector<std::string> expected;
    for (const auto& one : cases) {
        filters.push_back(one.filter);
        expected.push_back(one.expected);
    }
    EXPECT_EQ(dialogs::qt_filter_strings(filters), expected);
}

// A callback that notes its calls and, through `alive`, whether it still
// exists.
struct Probe {
    std::vector<std::string> calls;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> alive() const { return token; }
};

dialogs::TextCallback text_probe(Probe& probe) {
    return [&probe, token = probe.token](std::optional<std::string> text) {
        probe.calls.push_back(text ? "text '" + *text + "'" : "no text");
    };
}

dialogs::ChoiceCallback choice_probe(Probe& probe) {
    return [&probe, token = probe.token](std::optional<uint32_t> index) {
        probe.calls.push_back(index ? "choice " + std::to_string(*index) : "no choice");
    };
}

dialogs::DecisionCallback decision_probe(Probe& probe) {
    return [&probe, token = probe.token](SaveDecision decision) {
        probe.calls.push_back("decision " + std::to_string(static_cast<int>(decision)));
    };
}

dialogs::PathCallback path_probe(Probe& probe) {
    return [&probe, token = probe.token](std::optional<std::filesystem::path> path) {
        probe.calls.push_back(path ? "path " + path->string() : "no path");
    };
}

TEST(PendingAnswer, AnswersOnceWithItsOwnKindAndReleasesOtherwise) {
    {
        Probe probe;
        auto answer = PendingAnswer::for_text(text_probe(probe));
        const auto alive = probe.alive();
        probe.token.reset();
        answer->text(true, "");
        answer->text(true, "again");
        EXPECT_EQ(probe.calls, (std::vector<std::string>{"text ''"}));
        EXPECT_TRUE(alive.expired());
    }
    {
        Probe probe;
        auto answer = PendingAnswer::for_text(text_probe(probe));
        answer->text(false, "typed");
        EXPECT_EQ(probe.calls, (std::vector<std::string>{"no text"}));
    }
    {
        // Another kind's answer releases the callback uncalled.
        Probe probe;
        auto answer = PendingAnswer::for_path(path_probe(probe));
        const auto alive = probe.alive();
        probe.token.reset();
        answer->choice(0);
        EXPECT_TRUE(alive.expired());
        answer->path("/tmp/x");
        EXPECT_TRUE(probe.calls.empty());
    }
    {
        // Never answered: released with the receiver, uncalled.
        Probe probe;
        auto answer = PendingAnswer::for_choice(choice_probe(probe));
        const auto alive = probe.alive();
        probe.token.reset();
        answer.reset();
        EXPECT_TRUE(alive.expired());
        EXPECT_TRUE(probe.calls.empty());
    }
    {
        Probe probe;
        PendingAnswer::for_path(path_probe(probe))->path("");
        PendingAnswer::for_path(path_probe(probe))->path("/a/b c&d.svg");
        PendingAnswer::for_choice(choice_probe(probe))->choice(-1);
        PendingAnswer::for_choice(choice_probe(probe))->choice(2);
        for (int index : {0, 1, 2, 7, -1})
            PendingAnswer::for_decision(decision_probe(probe))->choice(index);
        EXPECT_EQ(probe.calls,
                  (std::vector<std::string>{"no path", "path /a/b c&d.svg", "no choice", "choice 2",
                                            "decision 0", "decision 1", "decision 2", "decision 2",
                                            "decision 2"}));
    }
}

// The settings section of the tests: its keys and the descriptions of its
// saves.
class MemorySection final : public dialogs::SettingsSection {
  public:
    void set_text(std::string_view key, std::string_view value) override {
        values[std::string(key)] = std::string(value);
    }
    void save(std::string_view description) override { saves.emplace_back(description); }

    std::map<std::string, std::string> values;
    std::vector<std::string> saves;
};

class RecordingSink final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
    void write(const lib_base::log::Record& record) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(record.target) + ": " + std::string(record.message));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

class Dialogs : public testing::QtApp {
  protected:
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        testing::QtApp::TearDown();
    }

    std::shared_ptr<dialogs::DialogService> service = dialogs::make_dialog_service();
};

TEST_F(Dialogs, ErrorBoxesFromAnotherThreadAppearInOrder) {
    auto sink = std::make_shared<RecordingSink>();
    lib_base::log::set_sink(sink, lib_base::log::Level::Warn);
    ShownDialogs shown;
    std::thread([&] {
        service->show_error("");
        service->show_error("second");
    }).join();
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    run_ui_tasks();

    const auto boxes = shown.of_type<QMessageBox>();
    ASSERT_EQ(boxes.size(), 2U);
    for (auto* box : boxes) {
        EXPECT_EQ(box->windowTitle(), "Error");
        EXPECT_EQ(box->text(), "Error");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    }
    EXPECT_EQ(boxes[0]->informativeText(), "");
    EXPECT_EQ(boxes[1]->informativeText(), "second");
    EXPECT_EQ(sink->lines,
              (std::vector<std::string>{"velloran_qt::dialogs: ", "velloran_qt::dialogs: second"}));
}

TEST_F(Dialogs, DialogsBelongToTheMainWindowWhenNoneIsActive) {
    QMainWindow window;
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(widgets::find_parent_window(), &window);
    ShownDialogs shown;
    service->show_information("Saved", "All saved", "3 files");
    run_ui_tasks();
    const auto boxes = shown.of_type<QMessageBox>();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0]->parentWidget(), &window);
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Information);
    EXPECT_EQ(boxes[0]->informativeText(), "3 files");
    EXPECT_EQ(boxes[0]->detailedText(), "");
}

TEST_F(Dialogs, ChoiceButtonsAnswerTheirPositionsWithEnterAndEscOnTheEnds) {
    struct Case {
        std::vector<std::string> choices;
        std::string enter;
        std::string escape;
    };
    const std::vector<Case> cases{
        {{"Keep", "Replace"}, "choice 0", "choice 1"},
        {{"OK"}, "choice 0", "choice 0"},
        {{"Yes", "Maybe", "No"}, "choice 0", "choice 2"},
    };
    for (const auto& one : cases) {
        for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
            Probe probe;
            ShownDialogs shown;
            service->prompt_choice("Pick", "Which?", "", one.choices, choice_probe(probe));
            run_ui_tasks();
            const auto boxes = shown.of_type<QMessageBox>();
            ASSERT_EQ(boxes.size(), 1U);
            QTest::keyClick(boxes[0], key);
            run_ui_tasks();
            EXPECT_EQ(probe.calls,
                      std::vector<std::string>{key == Qt::Key_Return ? one.enter : one.escape})
                << one.choices.size() << " choices, key " << key;
        }
    }
    Probe probe;
    ShownDialogs shown;
    service->prompt_choice("Pick", "Which?", "", {"Yes", "Maybe", "No"}, choice_probe(probe));
    run_ui_tasks();
    auto* box = shown.of_type<QMessageBox>().at(0);
    QPushButton* middle = nullptr;
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == "Maybe")
            middle = button;
    ASSERT_NE(middle, nullptr);
    middle->click();
    run_ui_tasks();
    EXPECT_EQ(probe.calls, std::vector<std::string>{"choice 1"});
}

TEST_F(Dialogs, UnsavedChangesClosedWithEscIsCancel) {
    Probe probe;
    ShownDialogs shown;
    service->prompt_unsaved_changes("Save a.vlrn?", "It has changes.", decision_probe(probe));
    service->prompt_unsaved_changes("Save b.vlrn?", "", decision_probe(probe));
    run_ui_tasks();
    const auto boxes = shown.of_type<QMessageBox>();
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[0]->windowTitle(), "Unsaved Changes");
    EXPECT_EQ(boxes[0]->text(), "Save a.vlrn?");
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    QTest::keyClick(boxes[0], Qt::Key_Escape);
    boxes[1]->button(QMessageBox::Discard)->click();
    run_ui_tasks();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"decision 2", "decision 1"}));
}

TEST_F(Dialogs, AcceptedEmptyTextIsATextAndCancelIsNone) {
    Probe probe;
    ShownDialogs shown;
    service->prompt_text("Rename", "Name:", "Pocket 1", text_probe(probe));
    service->prompt_text("Rename", "Name:", "Pocket 2", text_probe(probe));
    run_ui_tasks();
    const auto inputs = shown.of_type<QInputDialog>();
    ASSERT_EQ(inputs.size(), 2U);
    EXPECT_EQ(inputs[0]->labelText(), "Name:");
    EXPECT_EQ(inputs[0]->textValue(), "Pocket 1");
    inputs[0]->setTextValue("");
    inputs[0]->accept();
    QTest::keyClick(inputs[1], Qt::Key_Escape);
    run_ui_tasks();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"text ''", "no text"}));
}

TEST_F(Dialogs, ADialogDeletedUnansweredReleasesItsCallbackUncalled) {
    Probe probe;
    ShownDialogs shown;
    service->prompt_text("Rename", "Name:", "", text_probe(probe));
    const auto alive = probe.alive();
    probe.token.reset();
    run_ui_tasks();
    ASSERT_FALSE(alive.expired());
    auto inputs = shown.of_type<QInputDialog>();
    ASSERT_EQ(inputs.size(), 1U);
    // Dropped before it finished, e.g. with its parent window.
    delete inputs[0];
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(probe.calls.empty());
}

TEST_F(Dialogs, AboutIsOpenWhileTheAboutDialogIsVisible) {
    EXPECT_FALSE(service->about_is_open());
    std::vector<std::string> pressed;
    service->show_about({"About Velloran",
                         "Velloran 1.0",
                         {{"version", "Version", "1.0"}},
                         {{"licence", "Licence"}}},
                        [&](const std::string& id) { pressed.push_back(id); });
    EXPECT_FALSE(service->about_is_open());
    run_ui_tasks();
    EXPECT_TRUE(service->about_is_open());
    EXPECT_NE(lib_qt::describe_about_windows().find("button licence Licence"), std::string::npos);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == "About Velloran")
            widget->close();
    run_ui_tasks();
    EXPECT_FALSE(service->about_is_open());
}

TEST(NoticesText, IsATitledListOfLibrariesWithCrLfLines) {
    const std::string_view text = dialogs::notices_text();
    const std::string_view title = "Velloran Third-Party Notices";
    ASSERT_TRUE(
        text.starts_with(std::string(title) + "\r\n" + std::string(title.size(), '=') + "\r\n"));
    for (const char* library : {"Qt 6", "SQLite", "Boost", "OpenSSL", "libsodium", "{fmt}"})
        EXPECT_NE(text.find(library), std::string_view::npos) << library;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "line feed at " << at;
}

class FileDialogs : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        root = std::filesystem::temp_directory_path() /
               ("velloran-dialogs-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "jobs");
    }
    void TearDown() override {
        Dialogs::TearDown();
        std::filesystem::remove_all(root);
    }

    // The one file dialog shown since `shown` began.
    static QFileDialog* only_file_dialog(const ShownDialogs& shown) {
        const auto found = shown.of_type<QFileDialog>();
        return found.size() == 1 ? found[0] : nullptr;
    }

    std::filesystem::path root;
    std::shared_ptr<MemorySection> settings = std::make_shared<MemorySection>();
    std::shared_ptr<dialogs::LastFileFolder> last = std::make_shared<dialogs::LastFileFolder>();
    std::shared_ptr<dialogs::FileDialogService> files =
        dialogs::make_file_dialog_service(settings, last);
};

TEST_F(FileDialogs, AnAcceptedSaveRemembersItsFolderForTheNextDialog) {
    Probe probe;
    {
        ShownDialogs shown;
        files->prompt_save_file("Export G-code", "job.nc", {"G-code (*.nc)", {"*.nc"}},
                                path_probe(probe));
        run_ui_tasks();
        auto* dialog = only_file_dialog(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Export G-code");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), QStringList{"G-code (*.nc)"});
        dialog->selectFile(QString::fromStdString((root / "jobs" / "job.nc").string()));
        static_cast<QDialog*>(dialog)->accept();
        run_ui_tasks();
    }
    EXPECT_EQ(probe.calls, std::vector<std::string>{"path " + (root / "jobs" / "job.nc").string()});
    EXPECT_EQ(last->get(), (root / "jobs").string());
    EXPECT_EQ(
        settings->values,
        (std::map<std::string, std::string>{{"lastFileDirectory", (root / "jobs").string()}}));
    EXPECT_EQ(settings->saves, std::vector<std::string>{"last file directory"});

    {
        // Cancelled: nothing remembered, the callback still hears.
        ShownDialogs shown;
        files->prompt_open_file_filters(
            "Import", {{"SVG files", {"*.svg"}}, {"Supported files", {"*.svg", "*.dxf"}}},
            path_probe(probe));
        run_ui_tasks();
        auto* dialog = only_file_dialog(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(),
                  QString::fromStdString((root / "jobs").string()));
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{"SVG files (*.svg)", "Supported files (*.svg *.dxf)"}));
        dialog->reject();
        run_ui_tasks();
    }
    EXPECT_EQ(probe.calls.back(), "no path");
    EXPECT_EQ(settings->saves.size(), 1U);
    EXPECT_EQ(last->get(), (root / "jobs").string());

    // A remembered folder that is gone is not where the next dialog starts;
    // it stays remembered.
    EXPECT_EQ(dialogs::start_folder(*last), (root / "jobs").string());
    std::filesystem::remove_all(root / "jobs");
    EXPECT_EQ(dialogs::start_folder(*last), "");
    std::filesystem::create_directories(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "jobs");
    EXPECT_EQ(dialogs::start_folder(*last), "");
    EXPECT_EQ(last->get(), (root / "jobs").string());
}

TEST(ExternalOpener, HandsTheTargetOverAsOneUnchangedArgument) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("velloran-opener-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto script = dir / "opener.sh";
    const auto out = dir / "args.txt";
    {
        std::ofstream file(script);
        file << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (dir / "args.tmp").string()
             << "\"\nmv \"" << (dir / "args.tmp").string() << "\" \"" << out.string() << "\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    const std::string target = "/tmp/my jobs/a & b; echo pwned | x.vlrn";
    const auto error = dialogs::make_external_opener(script.string())->open_external(target);
    ASSERT_EQ(error, std::nullopt);
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return std::filesystem::exists(out); }));
    std::ifstream file(out);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "1\n" + target + "\n");

    const auto missing =
        dialogs::make_external_opener((dir / "no-such-opener").string())->open_external("x");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velloran_qt::dialogs_test
