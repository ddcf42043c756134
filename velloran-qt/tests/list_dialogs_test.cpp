#include "velloran_qt/list_dialogs.hpp"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "qt_app.hpp"
#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::list_dialogs_test {
namespace {

using list_dialogs::PickItem;
using list_dialogs::PickKind;
using testing::run_ui_tasks;
using testing::ShownDialogs;

// A tool shelf: a heading, a plain note and choices, two of them under a
// sub-heading.
std::vector<PickItem> shelf(std::string_view filter) {
    std::vector<PickItem> items{
        {"", "Milling", 0, PickKind::Heading},
        {"note", "Presets of this machine", 1, PickKind::Plain},
        {"em6", "6 mm end mill", 1, PickKind::Choice},
        {"vb60", "60° v-bit", 1, PickKind::Choice},
    };
    if (filter == "Laser")
        items = {{"", "Laser", 0, PickKind::Heading}, {"l1", "Diode 5 W", 1, PickKind::Choice}};
    if (filter == "None")
        items = {{"", "Nothing here", 0, PickKind::Heading}};
    return items;
}

TEST(PickPosition, PreselectedRowElseFirstChoiceElseNone) {
    const auto items = shelf("");
    struct Case {
        std::optional<std::string> preselected;
        int32_t expected;
    };
    for (const auto& one : std::vector<Case>{{std::nullopt, 2},
                                             {"vb60", 3},
                                             {"gone", 2},
                                             // An id names its row whatever its kind.
                                             {"note", 1}}) {
        EXPECT_EQ(list_dialogs::pick_position(items, one.preselected), one.expected)
            << one.preselected.value_or("(none)");
    }
    EXPECT_EQ(list_dialogs::pick_position(shelf("None"), "em6"), -1);
    EXPECT_EQ(list_dialogs::pick_position({}, std::nullopt), -1);
}

TEST(PickRows, HeadingsBoldChoicesItalicAndOnlyChoicesSelectable) {
    const std::vector<PickItem> items{
        {"h", "Heading", 0, PickKind::Heading},
        {"p", "Plain", 1, PickKind::Plain},
        {"c", "Choice", 5000000000ULL, PickKind::Choice},
    };
    EXPECT_EQ(list_dialogs::pick_rows(items),
              (std::vector<ListRow>{{"h", "Heading", 0, 1, 0, 0},
                                    {"p", "Plain", 1, 0, 0, 0},
                                    {"c", "Choice", kDeepestListLevel, 0, 1, 1}}));
}

TEST(DialogNumbers, EveryOpeningTakesANewOne) {
    const uint64_t first = list_dialogs::next_dialog_number();
    const uint64_t second = list_dialogs::next_dialog_number();
    EXPECT_GE(first, 1U);
    EXPECT_EQ(second, first + 1);
}

class PickDialogs : public testing::QtApp {
  protected:
    void TearDown() override {
        // Every dialog of a test was closed through its answer or by hand.
        run_ui_tasks();
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        testing::QtApp::TearDown();
    }

    list_dialogs::PickRequest request(std::optional<std::string> preselected = std::nullopt) {
        return {"Select Tool Preset - Pocket 1",
                "Choose the preset for this operation",
                "Shelf:",
                {"Milling", "Laser", "None"},
                "Milling",
                "Use Preset",
                std::move(preselected),
                [this](std::string_view filter) {
                    queries.emplace_back(filter);
                    return shelf(filter);
                },
                std::nullopt};
    }

    list_dialogs::PickAnswer record_answer() {
        return
            [this](std::optional<std::string> id) { answers.push_back(id ? "id " + *id : "none"); };
    }

    // The open pick dialog's parts.
    struct Parts {
        QDialog* dialog = nullptr;
        QTreeWidget* list = nullptr;
        QComboBox* filter = nullptr;
        QPushButton* ok = nullptr;
    };
    Parts parts(const ShownDialogs& shown) {
        Parts found;
        found.dialog = shown.only();
        if (found.dialog == nullptr)
            return found;
        found.list = found.dialog->findChild<QTreeWidget*>("velloran-list");
        found.filter = found.dialog->findChild<QComboBox*>("velloran-filter");
        found.ok = found.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        return found;
    }

    static QTreeWidgetItem* row(QTreeWidget* list, int position) {
        QTreeWidgetItemIterator it(list);
        for (int i = 0; i < position && *it != nullptr; ++i)
            ++it;
        return *it;
    }

    std::vector<std::string> queries;
    std::vector<std::string> answers;
};

TEST_F(PickDialogs, WithoutPreselectionTheFirstChoiceIsCurrentAndOkEnabled) {
    ShownDialogs shown;
    auto service = dialogs::make_dialog_service();
    service->open_pick_dialog(request(), record_answer());
    run_ui_tasks();
    const Parts p = parts(shown);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(p.dialog->windowTitle(), "Select Tool Preset - Pocket 1");
    EXPECT_EQ(p.dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(p.filter->currentText(), "Milling");
    EXPECT_EQ(p.filter->count(), 3);
    EXPECT_EQ(p.ok->text(), "Use Preset");
    EXPECT_EQ(queries, std::vector<std::string>{"Milling"});

    // The heading on top, the rest nested under it; choices italic.
    ASSERT_EQ(p.list->topLevelItemCount(), 1);
    auto* heading = p.list->topLevelItem(0);
    EXPECT_EQ(heading->childCount(), 3);
    EXPECT_TRUE(heading->font(0).bold());
    EXPECT_FALSE(heading->font(0).italic());
    EXPECT_TRUE(heading->child(1)->font(0).italic());
    EXPECT_FALSE(heading->child(0)->font(0).italic());
    EXPECT_EQ(p.list->currentItem(), heading->child(1));
    EXPECT_TRUE(p.ok->isEnabled());

    // Double clicks on a heading or a plain row do nothing.
    for (auto* item : {heading, heading->child(0)}) {
        emit p.list->itemDoubleClicked(item, 0);
        run_ui_tasks();
        EXPECT_TRUE(p.dialog->isVisible());
        EXPECT_EQ(p.list->currentItem(), heading->child(1));
    }
    // Moving to a row that cannot be chosen disables OK.
    p.list->setCurrentItem(heading->child(0));
    EXPECT_FALSE(p.ok->isEnabled());
    EXPECT_TRUE(answers.empty());

    QPointer<QDialog> dialog = p.dialog;
    emit p.list->itemDoubleClicked(heading->child(2), 0);
    run_ui_tasks();
    EXPECT_EQ(answers, std::vector<std::string>{"id vb60"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(PickDialogs, AFilterChangeFallsBackToTheFirstChoiceOfTheNewList) {
    ShownDialogs shown;
    list_dialogs::run_pick_dialog(request("vb60"), record_answer());
    const Parts p = parts(shown);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(p.list->currentItem()->text(0), "60° v-bit");

    p.filter->setCurrentIndex(1);
    emit p.filter->textActivated("Laser");
    // The rows arrive as a UI task, after the signal.
    EXPECT_EQ(p.list->currentItem()->text(0), "60° v-bit");
    run_ui_tasks();
    EXPECT_EQ(queries, (std::vector<std::string>{"Milling", "Laser"}));
    EXPECT_EQ(p.list->currentItem()->text(0), "Diode 5 W");
    EXPECT_TRUE(p.ok->isEnabled());

    emit p.filter->textActivated("None");
    run_ui_tasks();
    EXPECT_EQ(p.list->currentItem(), nullptr);
    EXPECT_TRUE(p.list->selectedItems().isEmpty());
    EXPECT_FALSE(p.ok->isEnabled());

    emit p.filter->textActivated("Milling");
    run_ui_tasks();
    EXPECT_EQ(p.list->currentItem()->text(0), "60° v-bit");
    p.ok->click();
    run_ui_tasks();
    EXPECT_EQ(answers, std::vector<std::string>{"id vb60"});
}

TEST_F(PickDialogs, CancelEscAndCloseAnswerNone) {
    for (int way = 0; way < 3; ++way) {
        answers.clear();
        ShownDialogs shown;
        list_dialogs::run_pick_dialog(request(), record_answer());
        const Parts p = parts(shown);
        ASSERT_NE(p.dialog, nullptr);
        if (way == 0)
            p.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        else if (way == 1)
            QTest::keyClick(p.list, Qt::Key_Escape);
        else
            p.dialog->close();
        run_ui_tasks();
        EXPECT_EQ(answers, std::vector<std::string>{"none"}) << "way " << way;
    }
}

TEST_F(PickDialogs, TheActionButtonClosesUnansweredThenRunsItsAction) {
    // Without an action there is no such button.
    {
        ShownDialogs shown;
        list_dialogs::run_pick_dialog(request(), record_answer());
        const Parts p = parts(shown);
        ASSERT_NE(p.dialog, nullptr);
        EXPECT_EQ(p.dialog->findChild<QPushButton*>("velloran-pick-action"), nullptr);
        p.dialog->reject();
        run_ui_tasks();
    }
    answers.clear();
    ShownDialogs shown;
    list_dialogs::PickRequest with_action = request();
    with_action.action = list_dialogs::PickRequest::Action{
        .label = "Add V-Bit\u2026", .pressed = [this] { answers.emplace_back("action"); }};
    list_dialogs::run_pick_dialog(std::move(with_action), record_answer());
    const Parts p = parts(shown);
    ASSERT_NE(p.dialog, nullptr);
    auto* action = p.dialog->findChild<QPushButton*>("velloran-pick-action");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8("Add V-Bit\u2026"));
    QPointer<QDialog> dialog = p.dialog;
    action->click();
    run_ui_tasks();
    EXPECT_EQ(answers, (std::vector<std::string>{"none", "action"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(PickDialogs, AClosedDialogDropsItsRowsAndItsUnansweredCallback) {
    ShownDialogs shown;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> alive = token;
    const uint64_t number = list_dialogs::run_pick_dialog(
        request(), [token = std::move(token)](std::optional<std::string>) {
            ADD_FAILURE() << "answered after closing";
        });
    const Parts p = parts(shown);
    ASSERT_NE(p.dialog, nullptr);
    QPointer<QDialog> dialog = p.dialog;

    list_dialogs::close_pick_dialog(number);
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(dialog->isVisible());
    // Rows for it arrive too late and are dropped.
    list_dialogs::apply_pick_items(number, {{"x", "X", 0, 0, 1, 1}}, 0);
    list_dialogs::close_pick_dialog(number);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(PickDialogs, AJumpOfSeveralLevelsNestsUnderThePreviousRow) {
    ShownDialogs shown;
    list_dialogs::PickRequest deep = request();
    deep.filters.clear();
    deep.source = [](std::string_view) {
        return std::vector<PickItem>{{"a", "A", 0, PickKind::Choice},
                                     {"b", "B", 4, PickKind::Choice},
                                     {"c", "C", 1, PickKind::Choice},
                                     {"d", "D", 0, PickKind::Choice}};
    };
    list_dialogs::run_pick_dialog(std::move(deep), record_answer());
    const Parts p = parts(shown);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(p.filter->count(), 0);
    ASSERT_EQ(p.list->topLevelItemCount(), 2);
    auto* a = p.list->topLevelItem(0);
    ASSERT_EQ(a->childCount(), 2);
    EXPECT_EQ(a->child(0)->text(0), "B");
    EXPECT_EQ(a->child(1)->text(0), "C");
    EXPECT_EQ(p.list->topLevelItem(1)->text(0), "D");
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(row(p.list, 3)->text(0), "D");
    p.dialog->reject();
    run_ui_tasks();
}

}  // namespace
}  // namespace velloran_qt::list_dialogs_test
