/*
 * Checks how the manager and wizard dialogs mirror a model's page and report user actions back to
 * it. A typical dialog test fills the model's current page, opens the dialog, runs the pending UI
 * tasks, then compares the widgets with the page and the model's log of calls with the actions
 * taken. Later pages follow the same path: change current, call notify, run the UI tasks, look
 * again. Widgets are destroyed through deferred deletion, so checks that something is gone must
 * first deliver those events. Two plain tests cover the field cache and the row conversion without
 * a dialog, and the last test changes pages from background threads.
 */
#include "velloran_qt/model_dialogs.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "model_support.hpp"
#include "qt_app.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/field_form.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::model_dialogs_test {
namespace {

using model_dialogs::FieldCache;
using model_dialogs::ListItem;
using testing::run_ui_tasks;
using testing::ShownDialogs;
using testing::TestManager;
using testing::TestWizard;

// The result of replace says whether the form's rows must be built anew. Key, label, kind and
// number of fields count as shape; value, checked state and a field's buttons do not.
TEST(FieldCache, RebuildsForTheFirstPageAndEveryChangeOfShape) {
    const std::vector<FormField> two{form_field_new("name", FieldKind::Text, "Name", "End mill"),
                                     form_field_check_box("metric", "Metric", true)};
    auto values = two;
    // This copy differs from two in a text value, a check state and an added button, yet replace
    // must still return false for it.
    values[0].value = "Ball mill";
    values[1].checked = false;
    values[0].buttons.push_back({"reset.name", "R", true});
    auto relabelled = two;
    relabelled[0].label = "Title";
    auto rekeyed = two;
    rekeyed[1].key = "imperial";
    auto rekinded = two;
    rekinded[0].kind = FieldKind::MultiLine;

    FieldCache cache;
    EXPECT_TRUE(cache.replace(two));
    EXPECT_FALSE(cache.replace(two));
    EXPECT_FALSE(cache.replace(values));
    // Each variant changes one property of one field. Going back to two after each keeps the
    // comparisons independent and shows that the cache remembers the latest shape, not the first.
    for (const auto* other : {&relabelled, &rekeyed, &rekinded}) {
        EXPECT_TRUE(cache.replace(*other));
        EXPECT_TRUE(cache.replace(two));
    }
    // A shorter list counts as a new shape even though its one field matches the first cached
    // field. The empty list is then a change once, and no change when repeated.
    EXPECT_TRUE(cache.replace(std::span(two).first(1)));
    EXPECT_TRUE(cache.replace({}));
    EXPECT_FALSE(cache.replace({}));
}

TEST(ManagerRows, OnlyRowsWithAnIdAreSelectable) {
    // The depth of 5000000000 does not fit in 32 bits. It must come out as kDeepestListLevel, not
    // as a wrapped number.
    const std::vector<ListItem> items{{"", "End mills", 0, true, false},
                                      {"em6", "6 mm", 1, false, true},
                                      {"deep", "Deep", 5000000000ULL}};
    // The last member of each row is the selectable flag: 0 for the heading without an id, 1 for
    // em6 and deep.
    EXPECT_EQ(model_dialogs::manager_rows(items),
              (std::vector<ListRow>{{"", "End mills", 0, 1, 0, 0},
                                    {"em6", "6 mm", 1, 0, 1, 1},
                                    {"deep", "Deep", kDeepestListLevel, 0, 0, 1}}));
}

class ModelDialogs : public testing::QtApp {
  protected:
    // The order matters: queued tasks run while the dialogs they may refer to still exist, then
    // objects given to deleteLater go, then leftover top-level widgets are deleted. The base
    // teardown comes last, after the widgets are gone.
    void TearDown() override {
        run_ui_tasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        testing::QtApp::TearDown();
    }

    static QDialog* only_dialog(const ShownDialogs& shown) { return shown.only(); }
};

// The line edit of the form row with this key.
QLineEdit* line_edit(const QWidget* form, const QString& key) {
    return testing::keyed_child<QLineEdit>(*form, key);
}

// Builds two headings with tools beneath them, with em6 selected. Tests address entries by
// position, such as buttons[1] for delete and form[1] for name, so inserting an entry earlier
// would shift what they change.
model_dialogs::ManagerPage library_page() {
    model_dialogs::ManagerPage page;
    page.items = {{"", "End mills", 0, true, false},
                  {"em3", "3 mm end mill"},
                  {"em6", "6 mm end mill"},
                  {"", "V-bits", 0, true, false},
                  {"vb60", "60° v-bit"}};
    // Only the tools move down a level, so em3 and em6 become children of End mills, and vb60
    // becomes a child of V-bits.
    for (auto* item : {&page.items[1], &page.items[2], &page.items[4]})
        item->depth = 1;
    page.buttons = {{"add", "Add", true}, {"delete", "Delete", true}};
    page.form = {form_field_new("", FieldKind::Heading, "Tool", ""),
                 form_field_new("name", FieldKind::Text, "Name", "6 mm end mill"),
                 form_field_check_box("metric", "Metric", true),
                 form_field_new("", FieldKind::Heading, "Cutting", ""),
                 form_field_new("flutes", FieldKind::Text, "Flutes", "2")};
    page.help = "Select a tool";
    page.selected_id = "em6";
    return page;
}

TEST_F(ModelDialogs, AManagerPageDrawsItsListButtonsAndFormWithoutEchoes) {
    auto model = std::make_shared<TestManager>();
    model->current = library_page();
    ShownDialogs shown;
    dialogs::make_dialog_service()->open_manager_dialog(model);
    run_ui_tasks();
    QDialog* dialog = only_dialog(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Tool Library");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    auto* search = dialog->findChild<QLineEdit*>("velloran-search");
    auto* empty = dialog->findChild<QLabel*>("velloran-empty");
    auto* form = dialog->findChild<FieldForm*>("velloran-field-form");
    ASSERT_TRUE(list && search && empty && form);

    ASSERT_EQ(list->topLevelItemCount(), 2);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "6 mm end mill");
    EXPECT_FALSE(search->isVisible());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(form->isVisible());
    // Applying the page's selection reported nothing back.
    EXPECT_TRUE(model->calls.empty());

    // A heading can be made current but reports nothing; a tool reports.
    list->setCurrentItem(list->topLevelItem(1));
    // This is em3, the first child of End mills. Its entry is the only one in the log, which shows
    // that passing over the V-bits heading added none.
    list->setCurrentItem(list->topLevelItem(0)->child(0));
    EXPECT_EQ(model->calls, std::vector<std::string>{"select em3"});

    auto* add = dialog->findChild<QPushButton*>("add");
    auto* remove = dialog->findChild<QPushButton*>("delete");
    ASSERT_TRUE(add && remove);
    // This pointer, like add, remove and name_editor, is kept to compare identity after the next
    // page: an equal pointer means the widget or item was updated, not replaced.
    QTreeWidgetItem* first_item = list->topLevelItem(0);
    // The search box is still hidden here because the page has no search text, but the key goes
    // straight to the widget, so typing is reported all the same.
    QTest::keyClicks(search, "x");
    add->click();
    form->findChild<QCheckBox*>()->click();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"select em3", "searched x", "pressed add",
                                                      "edited metric=false"}));

    // Only enablement, selection and values change: the buttons and the
    // list's items stay, the form's editors too.
    model->current.buttons[1].enabled = false;
    model->current.selected_id = "vb60";
    model->current.form[1].value = "60° v-bit";
    // A search text that is set, rather than std::nullopt, makes the search box visible.
    model->current.search_text = "";
    QLineEdit* name_editor = line_edit(form, "name");
    ASSERT_NE(name_editor, nullptr);
    model->notify();
    run_ui_tasks();
    EXPECT_EQ(dialog->findChild<QPushButton*>("add"), add);
    EXPECT_EQ(dialog->findChild<QPushButton*>("delete"), remove);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(list->topLevelItem(0), first_item);
    EXPECT_EQ(list->currentItem()->text(0), "60° v-bit");
    EXPECT_EQ(line_edit(form, "name"), name_editor);
    EXPECT_EQ(name_editor->text(), "60° v-bit");
    EXPECT_TRUE(search->isVisible());
    // Still the four calls made by hand: a selection and values that come from the page must not
    // be reported as if the user had made them.
    EXPECT_EQ(model->calls.size(), 4U);

    // A caption change rebuilds the buttons; a page without fields shows
    // the empty text; no selected id leaves no current row.
    model->current.buttons[1].label = "Remove";
    model->current.form.clear();
    model->current.selected_id = std::nullopt;
    model->current.search_text = std::nullopt;
    model->notify();
    run_ui_tasks();
    // Old and new buttons share the object name "delete". Replaced widgets awaiting deletion have
    // to go first, or the lookup below could find the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* renamed = dialog->findChild<QPushButton*>("delete");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->text(), "Remove");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "Select a tool");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(search->isVisible());

    // Goes back from an empty form and no selection to the full page, which must restore the form
    // without adding to the four logged calls.
    model->current = library_page();
    model->notify();
    run_ui_tasks();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(model->calls.size(), 4U);
}

TEST_F(ModelDialogs, ALevelJumpOfFourNestsUnderTheLastRow) {
    auto model = std::make_shared<TestManager>();
    // A row goes at most one level below the row before it. B asks for 4 but lands at 1 under A, C
    // at 1 becomes B's sibling, and D asks for 5 but lands at 2 under C.
    model->current.items = {{"a", "A", 0}, {"b", "B", 4}, {"c", "C", 1}, {"d", "D", 5}};
    ShownDialogs shown;
    model_dialogs::run_manager_dialog(model);
    run_ui_tasks();
    auto* list = only_dialog(shown)->findChild<QTreeWidget*>("velloran-list");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    auto* a = list->topLevelItem(0);
    ASSERT_EQ(a->childCount(), 2);
    EXPECT_EQ(a->child(0)->text(0), "B");
    EXPECT_EQ(a->child(1)->text(0), "C");
    ASSERT_EQ(a->child(1)->childCount(), 1);
    EXPECT_EQ(a->child(1)->child(0)->text(0), "D");
    only_dialog(shown)->reject();
}

TEST_F(ModelDialogs, ClosingAManagerTellsTheModelOnceAndDropsLaterPages) {
    auto model = std::make_shared<TestManager>();
    model->current = library_page();
    ShownDialogs shown;
    model_dialogs::run_manager_dialog(model);
    run_ui_tasks();
    // QPointer becomes null when the dialog is destroyed, so the test can detect deletion without
    // touching a dead object.
    QPointer<QDialog> dialog = only_dialog(shown);
    ASSERT_FALSE(dialog.isNull());
    // A separate copy, so that it can still be called after closing, whatever the model does with
    // its own. It is cleared before use_count is read, because anything it captured would count as
    // well.
    auto listener = model->listener;

    // The key goes to the list, not the dialog, so Escape has to work while a child widget
    // receives the input.
    QTest::keyClick(dialog->findChild<QTreeWidget*>("velloran-list"), Qt::Key_Escape);
    EXPECT_EQ(model->calls, std::vector<std::string>{"closed"});
    // A listener call still in flight renders a page that arrives too late.
    listener();
    run_ui_tasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(model->calls, std::vector<std::string>{"closed"});
    // The dialog's handles on the model are gone with it.
    listener = nullptr;
    EXPECT_EQ(model.use_count(), 1);
}

// A fixture of its own gives the threaded test a separate suite name to filter on, with the same
// teardown.
class ModelDialogsConcurrency : public ModelDialogs {};

// The fields have the same keys, labels and kinds for each step, so moving between these pages
// changes values only and the form can keep its editors.
model_dialogs::WizardPage wizard_page(std::string step, bool previous) {
    return {std::move(step),
            "Spindle",
            {form_field_new("rpm", FieldKind::Text, "Maximum speed", "24000"),
             form_field_check_box("vfd", "Speed set by the program", true)},
            "Next",
            previous,
            false};
}

// Follows a wizard from its first page to its end. Attempts to close it only reach the model as
// "pressed cancel"; the dialog goes away when a page arrives with finished set.
TEST_F(ModelDialogs, AWizardAsksBeforeClosingAndClosesWhenFinished) {
    auto model = std::make_shared<TestWizard>();
    model->current = wizard_page("Step 1 of 3", false);
    ShownDialogs shown;
    dialogs::make_dialog_service()->open_wizard_dialog(model);
    run_ui_tasks();
    QPointer<QDialog> dialog = only_dialog(shown);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->windowTitle(), "Machine Setup");
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step")->text(), "Step 1 of 3");
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step-title")->text(), "Spindle");
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    // The forward button is recognised by being the default one, since its caption comes from the
    // page and later turns from Next into Finish.
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Previous")
            previous = button;
        if (button->isDefault())
            next = button;
    }
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_EQ(next->text(), "Next");

    // Esc and the close button only ask.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // QWidget::close returns false when the close event is refused. Together with Escape this
    // accounts for the two "pressed cancel" entries below.
    EXPECT_FALSE(dialog->close());
    run_ui_tasks();
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QCheckBox*>()->click();
    next->click();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"pressed cancel", "pressed cancel",
                                                      "edited vfd=false", "pressed next"}));

    auto* rpm = line_edit(dialog, "rpm");
    ASSERT_NE(rpm, nullptr);
    model->current = wizard_page("Step 2 of 3", true);
    model->current.fields[0].value = "18000";
    model->current.next_text = "Finish";
    model->notify();
    run_ui_tasks();
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step")->text(), "Step 2 of 3");
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_EQ(next->text(), "Finish");
    // Same rows: updated in place.
    EXPECT_EQ(line_edit(dialog, "rpm"), rpm);
    EXPECT_EQ(rpm->text(), "18000");

    model->current.finished = true;
    model->notify();
    // Checked before the UI tasks run: the model must have been told by the time notify returns,
    // while the dialog itself is destroyed later.
    EXPECT_EQ(model->calls.back(), "closed");
    run_ui_tasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(model.use_count(), 1);
}

TEST_F(ModelDialogs, AWizardFinishedAtOnceClosesUnseen) {
    auto model = std::make_shared<TestWizard>();
    model->current = wizard_page("Step 1 of 1", false);
    model->current.finished = true;
    ShownDialogs shown;
    model_dialogs::run_wizard_dialog(model);
    // The model hears of the closing before run_wizard_dialog returns, yet the dialog object still
    // exists until its deferred deletion is delivered below.
    EXPECT_EQ(model->calls, std::vector<std::string>{"closed"});
    ASSERT_EQ(shown.of_type<QDialog>().size(), 1U);
    // The model's page says "Step 1 of 1", so an empty label proves that a finished page is not
    // drawn.
    EXPECT_EQ(shown.of_type<QDialog>()[0]->findChild<QLabel*>("velloran-step")->text(), "");
    run_ui_tasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opened, never given a step, and gone.
    EXPECT_TRUE(shown.of_type<QDialog>().empty());
    // Dropped before counting, so that a reference held through the listener is left out and the
    // test's own pointer is the one that remains.
    model->listener = nullptr;
    EXPECT_EQ(model.use_count(), 1);
}

// A manager whose page a background thread changes, as the library's
// models do when their replica moves.
class ThreadedManager final : public model_dialogs::ManagerModel {
  public:
    std::string title() override { return "Machines"; }
    model_dialogs::ManagerPage page() override {
        // The page is returned by value and copied while the lock is held, so a reader gets one
        // whole revision even while change is writing the next.
        std::lock_guard lock(mutex);
        return current;
    }
    void select(std::string_view) override {}
    void edited(std::string_view, std::string_view) override {}
    void pressed(std::string_view) override {}
    void searched(std::string_view) override {}
    void set_listener(model_dialogs::PageListener next) override {
        std::lock_guard lock(mutex);
        listener = std::move(next);
    }
    // Later calls to change find no listener. A copy taken just before this can still be called,
    // so a listener has to cope with running after the close.
    void closed() override {
        std::lock_guard lock(mutex);
        listener = nullptr;
    }
    // Publishes one revision under the lock, then calls the listener outside it. A listener that
    // reads page() on this thread would lock the same mutex again, and std::mutex is not
    // recursive.
    void change(int revision) {
        model_dialogs::PageListener call;
        {
            std::lock_guard lock(mutex);
            current.form = {
                form_field_new("rev", FieldKind::Text, "Revision", std::to_string(revision))};
            // Every seventh revision has a second row: revision 7 adds it and revision 8 drops it,
            // so changes of shape are mixed with plain value changes. The last one, 200, leaves a
            // remainder of 4 and has only the rev row.
            if (revision % 7 == 0)
                current.form.push_back(form_field_check_box("extra", "Extra", true));
            call = listener;
        }
        if (call)
            call();
    }

    // Guards both current and listener, which the test's threads and the dialog share.
    std::mutex mutex;
    model_dialogs::ManagerPage current;
    model_dialogs::PageListener listener;
};

TEST_F(ModelDialogsConcurrency, PagesFromOtherThreadsArriveInOrder) {
    auto model = std::make_shared<ThreadedManager>();
    ShownDialogs shown;
    model_dialogs::run_manager_dialog(model);
    run_ui_tasks();
    QDialog* dialog = only_dialog(shown);
    ASSERT_NE(dialog, nullptr);
    // One thread changes the page in order while another calls the
    // listener too, as a second source of changes would.
    std::thread writer([&] {
        for (int revision = 1; revision <= 200; ++revision)
            model->change(revision);
    });
    // This thread changes nothing; it only announces pages again, so notifications overlap with
    // those of the writer. Like change, it copies the listener under the lock and calls it after
    // release.
    std::thread echo([&] {
        for (int i = 0; i < 200; ++i) {
            model_dialogs::PageListener call;
            {
                std::lock_guard lock(model->mutex);
                call = model->listener;
            }
            if (call)
                call();
        }
    });
    // Runs UI tasks while both threads may still be busy, so that drawing can interleave with page
    // changes.
    for (int pass = 0; pass < 50; ++pass)
        run_ui_tasks();
    // Both threads use the test's locals by reference and must end before those go out of scope.
    // The run after the joins then handles whatever was queued after the loop above.
    writer.join();
    echo.join();
    run_ui_tasks();
    // The editor is looked up only now, because changes of shape along the way may have replaced
    // earlier ones.
    auto* edit = line_edit(dialog, "rev");
    ASSERT_NE(edit, nullptr);
    // An older page drawn after the newest would leave a number below 200 here.
    EXPECT_EQ(edit->text(), "200");
    dialog->reject();
}

}  // namespace
}  // namespace velloran_qt::model_dialogs_test
