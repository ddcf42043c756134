/*
 * Opens real form dialogs through the public dialog functions and drives their widgets as a user
 * would, then checks what the answer callback receives. A shared fixture records the dialogs
 * shown, counts the answers and keeps the last one. The rows come from a function of the current
 * values, so the tests change a value with a click and look at which widgets were kept or
 * replaced. UI work is queued, so a flush belongs between each action and the check that depends
 * on it.
 */
#include "velloran_qt/form_dialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "qt_app.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/form_field.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::form_dialog_test {
namespace {

using dialogs::FormValues;
using testing::ShownDialogs;

// "name" is always there; checking "more" adds "extra" (a new shape);
// checking "lock" disables "name" (values only); "name" has a row button.
dialogs::FieldsFunction example_fields(int* calls = nullptr) {
    // The rows depend on the values alone, so calling this again with the same values gives the
    // same form. `calls` is kept as a raw pointer and must outlive the returned function; null
    // means no counting.
    return std::make_shared<const std::function<std::vector<FormField>(const FormValues&)>>(
        [calls](const FormValues& values) {
            if (calls != nullptr)
                ++*calls;
            // A missing key counts as unchecked, so a dialog opened without "more" or "lock"
            // starts with both boxes clear. Only the exact text "true" checks a box.
            const auto is_true = [&](const char* key) {
                const auto found = values.find(key);
                return found != values.end() && found->second == "true";
            };
            FormField name = form_field_with_button(
                form_field_new("name", FieldKind::Text, "Name",
                               values.contains("name") ? values.at("name") : ""),
                "pick", "Pick", true);
            // Set on the finished row, so the pick button keeps its own enabled flag (true) even
            // while "lock" disables the text.
            name.enabled = !is_true("lock");
            std::vector<FormField> rows = {name,
                                           form_field_check_box("more", "More", is_true("more")),
                                           form_field_check_box("lock", "Lock", is_true("lock"))};
            if (is_true("more"))
                rows.push_back(form_field_new("extra", FieldKind::Text, "Extra", ""));
            return rows;
        });
}

class FormDialogTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        // Made after the base set-up and released before the base tear-down, so the recorder lives
        // strictly inside the base fixture's work.
        recorder = std::make_unique<ShownDialogs>();
    }
    void TearDown() override {
        // Every dialog answered, so the registry lets go of it.
        for (QDialog* dialog : shown().of_type<QDialog>())
            if (dialog->isVisible())
                dialog->reject();
        // Must run while the fixture is still whole: the callbacks given by open() write to its
        // members, and a rejection handled later would write to a destroyed object.
        flush();
        recorder.reset();
        QtApp::TearDown();
    }

    ShownDialogs& shown() const { return *recorder; }

    // Runs the queued UI tasks first, since they may call deleteLater(). Deferred deletes are then
    // sent by name, because processEvents() alone does not carry them out when no event loop is
    // running. The last step handles whatever events are left.
    static void flush() {
        testing::run_ui_tasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Opens the example form; the answer lands in `answer` (and `answered`).
    QDialog* open(FormValues values = {{"other", "x"}}) {
        dialogs::open_form_dialog({.title = "Options",
                                   .accept_text = "Save",
                                   .fields = example_fields(),
                                   .values = std::move(values),
                                   .tabbed = false},
                                  [this](std::optional<FormValues> values) {
                                      // Counted apart from the value, so a callback that ran
                                      // twice, or not at all, shows up even when the stored answer
                                      // looks right.
                                      ++answers;
                                      answer = std::move(values);
                                  });
        // The dialog is not handed back by the call above, so it is looked up in the recorder once
        // the queued work has run. With several dialogs open this gives the newest one.
        flush();
        return shown().newest();
    }

    template <typename Widget>
    static Widget* field(QDialog* dialog, const char* key) {
        // Looks the widget up afresh on each call. Call it again after a rebuild, because a
        // pointer taken earlier belongs to the old row.
        return testing::keyed_child<Widget>(*dialog, QLatin1String(key));
    }

    static QPushButton* button(QDialog* dialog, QDialogButtonBox::StandardButton which) {
        // The dialog must hold a button box, as the result of the search is used unchecked. A
        // standard button the box does not have comes back as null.
        return dialog->findChild<QDialogButtonBox*>()->button(which);
    }

    std::unique_ptr<ShownDialogs> recorder;
    int answers = 0;
    // Empty both before any answer and after a cancel; `answers` tells the two apart.
    std::optional<FormValues> answer;
};

TEST_F(FormDialogTest, TypingAndPressingOkWithoutLeavingTheRowHandsOnTheTypedText) {
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    EXPECT_TRUE(dialog->isModal());
    QPushButton* ok = button(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), QStringLiteral("Save"));
    auto* name = field<QLineEdit>(dialog, "name");
    ASSERT_NE(name, nullptr);
    QApplication::setActiveWindow(dialog);
    // Gives the row the focus, so the text is still being edited when OK comes. click() does not
    // move the focus the way a mouse press would, so no loss of focus commits the text before OK
    // is handled.
    name->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(name, "abc");
    // Becomes null by itself when the dialog is destroyed, so the deletion can be checked without
    // touching freed memory.
    const QPointer<QDialog> watched(dialog);
    ok->click();
    flush();
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(answer.has_value());
    // "other" belongs to no row and still comes back unchanged. "more" and "lock" were never
    // clicked and are absent rather than "false".
    EXPECT_EQ(*answer, (FormValues{{"name", "abc"}, {"other", "x"}}));
    EXPECT_TRUE(watched.isNull()) << "the answered dialog is deleted";
}

TEST_F(FormDialogTest, ACommitOfANewShapeRebuildsAndOneOfValuesUpdatesInPlace) {
    QDialog* dialog = open();
    auto* name = field<QLineEdit>(dialog, "name");
    // Checking "lock" gives the same three rows with one flag changed, so the widget found for
    // "name" must be the very same object.
    field<QCheckBox>(dialog, "lock")->click();
    flush();
    EXPECT_EQ(field<QLineEdit>(dialog, "name"), name) << "values only: in place";
    EXPECT_FALSE(name->isEnabled());

    // "more" adds a fourth row. From here `name` stands for the old widget and is used only as an
    // address to compare with.
    field<QCheckBox>(dialog, "more")->click();
    flush();
    EXPECT_NE(field<QLineEdit>(dialog, "extra"), nullptr);
    EXPECT_NE(field<QLineEdit>(dialog, "name"), name) << "a new shape: rebuilt";
    // The rebuilt row is disabled again because the rows are worked out anew from values in which
    // "lock" is still "true".
    EXPECT_FALSE(field<QLineEdit>(dialog, "name")->isEnabled());

    field<QPushButton>(dialog, "pick")->click();
    flush();
    button(dialog, QDialogButtonBox::Ok)->click();
    flush();
    ASSERT_TRUE(answer.has_value());
    // The press of the row button is recorded under its id with an empty value. "name" and "extra"
    // were shown but never edited, so neither appears.
    EXPECT_EQ(*answer,
              (FormValues{{"lock", "true"}, {"more", "true"}, {"other", "x"}, {"pick", ""}}));
}

TEST_F(FormDialogTest, CancelEscapeAndTheCloseButtonGiveNothing) {
    const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> ways = {
        {"Cancel", [](QDialog* dialog) { button(dialog, QDialogButtonBox::Cancel)->click(); }},
        {"Escape", [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"close button", [](QDialog* dialog) { dialog->close(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        answers = 0;
        // A value left in place on purpose: only a callback that hands on nothing can clear it, so
        // a callback that never ran fails the check below.
        answer = FormValues{{"stale", ""}};
        QDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        close(dialog);
        flush();
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(answer.has_value());
        // The next round needs this too, as open() takes the newest dialog and must not find one
        // from the round before.
        EXPECT_TRUE(shown().of_type<QDialog>().empty());
    }
}

TEST_F(FormDialogTest, AnsweringOneOfTwoOpenDialogsLeavesTheOther) {
    std::vector<std::string> results;
    // The callback runs long after this lambda has returned, so it holds its own copy of the tag.
    // `results` is held by reference and outlives both dialogs' answers.
    const auto open_one = [&](std::string tag) {
        dialogs::open_form_dialog(
            {.title = tag,
             .accept_text = "OK",
             .fields = example_fields(),
             .values = {},
             .tabbed = false},
            [&results, tag](std::optional<FormValues> values) {
                results.push_back(tag + (values ? " accepted" : " cancelled"));
            });
    };
    open_one("first");
    open_one("second");
    flush();
    auto dialogs = shown().of_type<QDialog>();
    ASSERT_EQ(dialogs.size(), 2u);
    // The recorder's order is not relied on; the window title decides which dialog is which.
    QDialog* first = dialogs[0]->windowTitle() == QStringLiteral("first") ? dialogs[0] : dialogs[1];
    QDialog* second = first == dialogs[0] ? dialogs[1] : dialogs[0];
    button(first, QDialogButtonBox::Ok)->click();
    flush();
    EXPECT_TRUE(second->isVisible());
    // The second dialog's rows still reach it.
    field<QCheckBox>(second, "more")->click();
    flush();
    EXPECT_NE(field<QLineEdit>(second, "extra"), nullptr);
    button(second, QDialogButtonBox::Cancel)->click();
    flush();
    // Each dialog answers once and in the order the buttons were pressed, so an answer sent to the
    // wrong callback would change the text or the order.
    EXPECT_EQ(results, (std::vector<std::string>{"first accepted", "second cancelled"}));
}

TEST_F(FormDialogTest, ATextFormShowsItsHeadingAndTextAndAnswersWhetherAccepted) {
    auto service = dialogs::make_dialog_service();
    for (const bool accept : {true, false}) {
        // Starts empty, so the last check also fails when the callback never runs; a plain bool
        // could not tell that from a refusal.
        std::optional<bool> result;
        service->show_text_form("Licence", "Terms", "Use it well.", "Agree",
                                [&result](bool accepted) { result = accepted; });
        flush();
        auto dialogs = shown().of_type<QDialog>();
        // In the second round this also shows that the first round's dialog is gone.
        ASSERT_EQ(dialogs.size(), 1u);
        QDialog* dialog = dialogs[0];
        QLabel* heading = nullptr;
        QLabel* text = nullptr;
        // The labels are found by their text, so the test does not depend on their order or on
        // other labels in the dialog.
        for (auto* label : dialog->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Terms"))
                heading = label;
            if (label->text() == QStringLiteral("Use it well."))
                text = label;
        }
        ASSERT_NE(heading, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(heading->font().weight(), QFont::Bold);
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(button(dialog, QDialogButtonBox::Ok)->text(), QStringLiteral("Agree"));
        button(dialog, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        flush();
        EXPECT_EQ(result, accept);
    }
}

}  // namespace
}  // namespace velloran_qt::form_dialog_test
