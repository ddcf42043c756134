/*
 * Drives a FieldForm as a user would, with key presses, clicks and focus moves, and compares the
 * reports it sends back. Rows go in through set_fields, either as a rebuild that replaces the
 * editors or as an update in place that keeps them; Edited, Typed, FocusIn and FocusOut come out
 * through one callback. Much of what is tested is the meeting of the two: which text wins when a
 * new value reaches a row being typed in, and in which order commit and focus reports come. The
 * rest covers layout, tabs, and frames as painted on a real screen. Old editors are deleted late,
 * so the helpers drain the event queue before a test looks again.
 */
#include "velloran_qt/field_form.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "velloran_qt/form_field.hpp"
#include "velloran_qt/property_form.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::field_form_test {
namespace {

FormField text_row(std::string key, std::string label, std::string value) {
    return form_field_new(key, FieldKind::Text, label, std::move(value));
}

FormField multi_row(std::string key, std::string label, std::string value) {
    return form_field_new(key, FieldKind::MultiLine, label, std::move(value));
}

// Headings and notes have an empty key, so tests find them by their text and not through editor().
FormField heading(std::string label) {
    return form_field_new("", FieldKind::Heading, label, "");
}

// A note carries its text in the value; its label stays empty.
FormField note(std::string value) {
    return form_field_new("", FieldKind::Note, "", value);
}

QStringList to_qt(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list.push_back(QString::fromStdString(text));
    return list;
}

// A window holding the form and one line edit outside it, to move the
// focus to; every report as one line ("Edited a=12", "FocusOut a").
class FieldFormTest : public testing::QtApp {
  protected:
    // The layout has to exist before make_form, which inserts the form into it. The window is
    // shown and made active because a widget in an inactive window never reports hasFocus.
    void SetUp() override {
        QtApp::SetUp();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        make_form(false);
        outside = new QLineEdit(window.get());
        layout->addWidget(outside);
        window->resize(400, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override {
        // The form and the outside edit are children of the window and are deleted with it, while
        // the application still exists.
        window.reset();
        QtApp::TearDown();
    }

    // Replaces the form, and may be called again in a test or a derived SetUp. The first call
    // deletes a null pointer, which does nothing; the new form goes in at index 0, above the
    // outside edit.
    void make_form(bool tabbed) {
        delete form;
        form = new FieldForm(
            tabbed,
            [this](FormReport kind, const QString& key, const QString& value) {
                // Indexed by the FormReport value, so the names must stand in the enum's order.
                static const char* const names[] = {"Edited", "Typed", "FocusIn", "FocusOut"};
                std::string line = names[static_cast<int>(kind)];
                line += " " + key.toStdString();
                if (kind == FormReport::Edited)
                    line += "=" + value.toStdString();
                // Typed reports go to their own list. `reports` then holds just commits and focus
                // moves, and tests can compare it whole without an entry for each key pressed.
                if (kind != FormReport::Typed)
                    reports.push_back(line);
                else
                    typed.push_back(line + "=" + value.toStdString());
            },
            window.get());
        static_cast<QVBoxLayout*>(window->layout())->insertWidget(0, form);
    }

    void show_fields(const std::vector<FormField>& fields, bool rebuild, bool tabbed = false) {
        form->set_fields(field_rows_from(fields),
                         tabbed ? to_qt(tab_captions_from(fields)) : QStringList(), rebuild);
        // The new content is shown and the old one deleted when control
        // returns to the event loop.
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions alone, so they are sent explicitly. Without this
        // line a replaced editor could still be found by its key.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Null when the form has no such widget under the key, which is how tests show that a row is
    // gone.
    template <typename Widget>
    Widget* editor(const char* key) const {
        return testing::keyed_child<Widget>(*form, QLatin1String(key));
    }

    // A failed assertion returns from this helper and not from the test. It fails when the window
    // is not active.
    static void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget->hasFocus());
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window, like `outside`; make_form replaces it, so a test must not keep a copy
    // of the pointer across that call.
    FieldForm* form = nullptr;
    QLineEdit* outside = nullptr;
    std::vector<std::string> reports;
    std::vector<std::string> typed;
};

TEST_F(FieldFormTest, AValuesOnlyChangeWhileTypingKeepsTheFocusedRowAndCommitsOnlyADifference) {
    // `finish` lists the reports expected once the focus leaves the row.
    struct Case {
        const char* name;
        const char* new_value;
        std::vector<std::string> finish;
    };
    // Both cases start at "1" and type 7 to get "17". With the new value 20 the texts differ and
    // leaving sends 17; with the new value 17 there is nothing left to send. The comparison is
    // thus with the latest value given to the form, not with the one shown when the row took the
    // focus.
    const std::vector<Case> cases = {
        {"typed text differs from the new value", "20", {"FocusOut a", "Edited a=17"}},
        {"typed text equals the new value", "17", {"FocusOut a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        show_fields({text_row("a", "A", "1"), text_row("b", "B", "2"), note("old"),
                     form_field_check_box("c", "Check", false)},
                    true);
        auto* a = editor<QLineEdit>("a");
        ASSERT_NE(a, nullptr);
        focus(a);
        a->setCursorPosition(1);
        QTest::keyClicks(a, "7");
        ASSERT_EQ(a->text(), QStringLiteral("17"));
        // Drops the FocusIn, so that what follows shows whether the update itself reports.
        reports.clear();

        // Keys, kinds and order stay as they were and just values and captions change, which is
        // what an update without rebuild requires.
        show_fields({text_row("a", "A", c.new_value), text_row("b", "B", "30"), note("new"),
                     form_field_check_box("c", "Checked now", true)},
                    false);
        EXPECT_EQ(a, editor<QLineEdit>("a")) << "an update in place keeps the editors";
        EXPECT_EQ(a->text(), QStringLiteral("17"));
        EXPECT_EQ(a->cursorPosition(), 2);
        EXPECT_TRUE(a->hasFocus());
        EXPECT_EQ(editor<QLineEdit>("b")->text(), QStringLiteral("30"));
        EXPECT_EQ(editor<QCheckBox>("c")->text(), QStringLiteral("Checked now"));
        EXPECT_TRUE(editor<QCheckBox>("c")->isChecked());
        // The note has no key, so the labels are searched for its new text.
        bool note_updated = false;
        for (auto* label : form->findChildren<QLabel*>())
            note_updated = note_updated || label->text() == QStringLiteral("new");
        EXPECT_TRUE(note_updated);
        EXPECT_TRUE(reports.empty()) << "an update never reports";

        focus(outside);
        EXPECT_EQ(reports, c.finish);
    }
}

// The two editors differ in order: a multi-line row sends Edited and then FocusOut, a line edit
// FocusOut and then Edited. Code that listens must therefore not take FocusOut as the last report
// of a row.
TEST_F(FieldFormTest, LeavingAMultiLineRowCommitsBeforeFocusOutAndALineEditAfter) {
    show_fields({multi_row("m", "Notes", "x"), text_row("t", "Name", "y")}, true);
    auto* m = editor<QPlainTextEdit>("m");
    auto* t = editor<QLineEdit>("t");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(t, nullptr);

    focus(m);
    focus(outside);
    EXPECT_EQ(reports, (std::vector<std::string>{"FocusIn m", "FocusOut m"}))
        << "unchanged: no commit";

    reports.clear();
    focus(m);
    m->moveCursor(QTextCursor::End);
    QTest::keyClicks(m, "z");
    EXPECT_EQ(typed.back(), "Typed m=xz");
    // The focus goes straight from one row to the other: both reports of the row left come before
    // the FocusIn of the row entered.
    focus(t);
    EXPECT_EQ(reports,
              (std::vector<std::string>{"FocusIn m", "Edited m=xz", "FocusOut m", "FocusIn t"}));

    reports.clear();
    // Moves the cursor to the end without selecting, so the key is added to "y" and does not
    // replace it.
    t->end(false);
    QTest::keyClicks(t, "!");
    EXPECT_EQ(typed.back(), "Typed t=y!");
    focus(outside);
    EXPECT_EQ(reports, (std::vector<std::string>{"FocusOut t", "Edited t=y!"}));
}

// Return and the loss of focus are both occasions to commit. The second finds "ab" already sent
// and adds just its FocusOut.
TEST_F(FieldFormTest, ReturnThenLeavingCommitsOnce) {
    show_fields({text_row("t", "Name", "a")}, true);
    auto* t = editor<QLineEdit>("t");
    focus(t);
    t->end(false);
    QTest::keyClicks(t, "b");
    QTest::keyClick(t, Qt::Key_Return);
    focus(outside);
    EXPECT_EQ(reports, (std::vector<std::string>{"FocusIn t", "Edited t=ab", "FocusOut t"}));
}

// After Return the row shows what it committed; a new value then (an undo,
// another window's edit) replaces it although the row keeps the focus, and
// Return on it sends nothing. Text typed since is the user's and stays.
TEST_F(FieldFormTest, AFocusedRowWithNothingUncommittedFollowsTheNewValue) {
    show_fields({text_row("z", "Z", "6")}, true);
    auto* z = editor<QLineEdit>("z");
    focus(z);
    z->selectAll();
    // The 7 replaces the selected 6, and Return then commits it.
    QTest::keyClicks(z, "7");
    QTest::keyClick(z, Qt::Key_Return);
    EXPECT_EQ(reports, (std::vector<std::string>{"FocusIn z", "Edited z=7"}));
    reports.clear();

    // First the committed 7 comes back as the form's value, then 6 as an undo would send it.
    // Nothing is uncommitted at that point, so the focused row follows.
    show_fields({text_row("z", "Z", "7")}, false);
    show_fields({text_row("z", "Z", "6")}, false);
    EXPECT_TRUE(z->hasFocus());
    EXPECT_EQ(z->text(), QStringLiteral("6"));
    QTest::keyClick(z, Qt::Key_Return);
    EXPECT_EQ(reports, std::vector<std::string>{}) << "an unchanged value is never sent";

    // Typed after the 6, which gives "65". This is uncommitted text, so the 8 that arrives next
    // does not replace it, and Return sends 65 because it differs from 8.
    QTest::keyClicks(z, "5");
    show_fields({text_row("z", "Z", "8")}, false);
    EXPECT_EQ(z->text(), QStringLiteral("65"));
    QTest::keyClick(z, Qt::Key_Return);
    EXPECT_EQ(reports, std::vector<std::string>{"Edited z=65"});
}

TEST_F(FieldFormTest, ARebuildHidesTheOldRowsBeforeForgettingThem) {
    // The hiding takes the focus away: the multi-line row commits what was
    // typed under its own key, not under the new first row's.
    show_fields({multi_row("old", "Old", "1")}, true);
    auto* edit = editor<QPlainTextEdit>("old");
    focus(edit);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "2");
    // Cleared before the rebuild, so the two reports expected below are caused by the rebuild
    // alone.
    reports.clear();
    show_fields({text_row("new", "New", "x"), text_row("other", "Other", "y")}, true);
    // "1" with a typed 2 gives 12, sent under the key "old". If the rows were forgotten before
    // they were hidden, this commit would have no key or the wrong one.
    EXPECT_EQ(reports, (std::vector<std::string>{"Edited old=12", "FocusOut old"}));
    EXPECT_EQ(editor<QPlainTextEdit>("old"), nullptr);
    EXPECT_EQ(editor<QLineEdit>("new")->text(), QStringLiteral("x"));
}

TEST_F(FieldFormTest, CheckBoxesChoicesAndRowButtonsReportEdits) {
    // The inner call adds the enabled reset button and the outer one the disabled pick button, so
    // they are buttons[0] and buttons[1] when the test changes them further down.
    FormField depth = form_field_with_button(
        form_field_with_button(text_row("depth", "Depth", "3"), "depth.reset", "R", true),
        "depth.pick", "Pick…", false);
    FormField mode = form_field_new("mode", FieldKind::Choice, "Mode", "B");
    mode.options = {"A", "B", "b"};
    show_fields({form_field_check_box("on", "Enabled", false), mode, depth}, true);

    auto* box = editor<QCheckBox>("on");
    box->click();
    box->click();
    auto* combo = editor<QComboBox>("mode");
    EXPECT_EQ(combo->currentIndex(), 1) << "the value picks its entry case-sensitively";
    // Emitted by hand, as if the user had picked the entry that is already current. It is still
    // reported as "mode=B": a choice does not hold back an unchanged value as a text row does.
    combo->activated(1);
    auto* reset = editor<QPushButton>("depth.reset");
    auto* pick = editor<QPushButton>("depth.pick");
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(pick, nullptr);
    reset->click();
    // A button has no value of its own, so its report is its key with an empty value.
    EXPECT_EQ(reports, (std::vector<std::string>{"Edited on=true", "Edited on=false",
                                                 "Edited mode=B", "Edited depth.reset="}));

    EXPECT_EQ(reset->toolTip(), QStringLiteral("Reset"));
    // A button captioned "R" gets a fixed width, its text plus 18, and a tooltip: with a letter 8
    // wide it would be 26.
    EXPECT_EQ(reset->width(), reset->fontMetrics().horizontalAdvance(QStringLiteral("R")) + 18);
    EXPECT_EQ(reset->minimumWidth(), reset->maximumWidth());
    EXPECT_TRUE(pick->toolTip().isEmpty());
    EXPECT_FALSE(pick->isEnabled());

    // In place, a button takes its new caption's look and its enabled state;
    // a value that is no option leaves no entry current.
    depth.buttons[0].text = "Clear";
    depth.buttons[1].enabled = true;
    mode.value = "C";
    reports.clear();
    show_fields({form_field_check_box("on", "Enabled", true), mode, depth}, false);
    EXPECT_EQ(editor<QPushButton>("depth.reset"), reset);
    EXPECT_EQ(reset->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(reset->toolTip().isEmpty());
    EXPECT_EQ(reset->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_TRUE(pick->isEnabled());
    // "C" is none of A, B and b. Keeping the old entry current would show a value that the row no
    // longer has.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(box->isChecked());
    // The check box and the choice were both changed by the update, and neither change may come
    // back as if the user had made it.
    EXPECT_TRUE(reports.empty());
}

// Lookups by key depend on these names, so a renamed or unnamed widget would be missed by the
// other tests too. Empty captions do not matter here.
TEST_F(FieldFormTest, EveryEditorAndButtonCarriesItsKeyAndTheFormItsName) {
    show_fields({form_field_with_button(text_row("k.a", "A", ""), "k.b", "Go", true),
                 multi_row("k.m", "", "")},
                true);
    EXPECT_EQ(form->objectName(), QStringLiteral("velloran-field-form"));
    EXPECT_NE(editor<QLineEdit>("k.a"), nullptr);
    EXPECT_NE(editor<QPushButton>("k.b"), nullptr);
    EXPECT_NE(editor<QPlainTextEdit>("k.m"), nullptr);
}

TEST_F(FieldFormTest, AMutedNoteIsDimmedUntilAnUpdateClearsTheFlag) {
    FormField hint = note("hint");
    hint.muted = true;
    show_fields({hint}, true);
    QLabel* label = nullptr;
    for (auto* candidate : form->findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("hint"))
            label = candidate;
    ASSERT_NE(label, nullptr);
    // The dimming is a palette role and not a fixed colour, so it follows the palette in use.
    EXPECT_EQ(label->foregroundRole(), QPalette::PlaceholderText);
    hint.muted = false;
    // No rebuild, so `label` still points to the live widget and its role can be read again.
    show_fields({hint}, false);
    EXPECT_EQ(label->foregroundRole(), QPalette::WindowText);
}

TEST_F(FieldFormTest, AnUntabbedFormDrawsHeadingsAsBoldLines) {
    show_fields({heading("General"), text_row("a", "A", "")}, true);
    QLabel* line = nullptr;
    for (auto* label : form->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("General"))
            line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->font().weight(), QFont::Bold);
    EXPECT_TRUE(line->wordWrap());
    EXPECT_EQ(form->findChild<QTabWidget*>(), nullptr);

    // An empty list with a rebuild clears the form. The heading's label is really deleted by then,
    // because show_fields sends the deferred deletions.
    show_fields({}, true);
    EXPECT_TRUE(form->findChildren<QLabel*>().isEmpty());
}

// A choice shows its text whole wherever the form is wide enough for it: on
// a line of its own when the labels leave too little beside them. A
// text too long even there is cut with an ellipsis, the form stays as wide as
// its window, and the tooltip then carries the text whole before the row's
// own.
TEST_F(FieldFormTest, AChoiceTakesALineOfItsOwnForItsTextAndCutsOnlyWhatCannotFitThere) {
    // The row offers "Router" first and the given text second, so index 0 is the short choice used
    // later. The value is copied into the row before it is moved into the options; the other order
    // would leave the row without its value.
    const auto choice = [](std::string value) {
        FormField row = form_field_new("m", FieldKind::Choice, "Machine", value);
        row.options = {"Router", std::move(value)};
        row.tooltip = "The machine of the project.";
        return row;
    };
    // The label is found as the one whose buddy is the editor; null when no label names it.
    const auto label_of = [&](QWidget* editor) -> QLabel* {
        for (auto* label : form->findChildren<QLabel*>())
            if (label->buddy() == editor)
                return label;
        return nullptr;
    };
    // The width the style leaves for the text of a combo box, without frame and arrow, less 2. It
    // is asked of the style because the box's own width would count those parts as room for text.
    const auto room = [](QComboBox& box) {
        QStyleOptionComboBox option;
        option.initFrom(&box);
        option.frame = box.hasFrame();
        return box.style()
                   ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                    &box)
                   .width() -
               2;
    };
    // Measured in the form's coordinates, so a box and a label can be compared even when they have
    // different parents.
    const auto top = [&](QWidget* widget) { return widget->mapTo(form, QPoint(0, 0)).y(); };
    const auto settled = [&](const std::function<bool()>& done) {
        // A new size hint climbs the nested layouts one event round each.
        return QTest::qWaitFor(done, 2000);
    };
    const FormField line = text_row("a", "Clearance (mm)", "");

    const QString name = QStringLiteral("Generic LinuxCNC Router");
    show_fields({line, choice(name.toStdString())}, true);
    auto* box = editor<QComboBox>("m");
    ASSERT_NE(box, nullptr);
    QLabel* label = label_of(box);
    ASSERT_NE(label, nullptr);
    const int text = box->fontMetrics().horizontalAdvance(name);
    // The room has to hold the full text at the first layout; equal tops then show that both stand
    // in one line.
    EXPECT_GE(room(*box), text);
    EXPECT_EQ(top(box), top(label)) << "beside its label";
    EXPECT_EQ(box->toolTip(), QStringLiteral("The machine of the project."));

    // The form narrowed until the text would not fit beside the labels: the
    // field goes below its label, where it still shows the text whole.
    const int beside =
        label_of(editor<QLineEdit>("a"))->width() + form->findChild<QFormLayout*>()->spacing();
    // The first difference is what the window needs around the form. With a label of 100, a
    // spacing of 6 and a text of 160 the form becomes 266 wide: beside the label the box gets 160,
    // too little once frame and arrow are taken off, while on its own line it has the full 266.
    window->resize(window->width() - form->width() + beside + text, window->height());
    EXPECT_TRUE(settled([&] { return top(box) > top(label); }))
        << top(box) << " beside " << top(label);
    EXPECT_GE(room(*box), text);
    // A short text chosen goes back beside the label.
    box->setCurrentIndex(0);
    EXPECT_TRUE(settled([&] { return top(box) == top(label); }))
        << top(box) << " below " << top(label);

    window->resize(400, window->height());
    // Four copies of the name with a blank between them, far more than a window 400 wide can show.
    const QString endless = QString(name + QLatin1Char(' ')).repeated(4).trimmed();
    show_fields({line, choice(endless.toStdString())}, true);
    // The rebuild deleted the former box, so it has to be looked up again.
    box = editor<QComboBox>("m");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(settled([&] { return form->width() <= window->width(); }));
    EXPECT_LT(room(*box), box->fontMetrics().horizontalAdvance(endless));
    // The full text comes first, then an empty line and the row's own tooltip. Earlier, with the
    // text shown whole, the tooltip was the row's own alone.
    EXPECT_EQ(box->toolTip(), endless + QStringLiteral("\n\nThe machine of the project."));
}

// The form under Xvfb at a fractional scale, where Qt 6.4 paints a frame line
// partly outside the pixels a field owns: a text box's frame shows on all
// four sides wherever the box lies, for every quarter of a device pixel its
// edges can fall on. A plain text box beside it in the same places loses a
// side in some of them, so the places do reach the fault.
class FieldFormScreenshot : public testing::ScreenshotApp {
  protected:
    // Empty on purpose: the application must not start before the scale is set, so start_at calls
    // the base SetUp instead.
    void SetUp() override {}
    void TearDown() override {
        // The window must go before the application that it belongs to.
        window.reset();
        testing::ScreenshotApp::TearDown();
        ::unsetenv("QT_SCALE_FACTOR");
    }

    // The application at `scale`, read by Qt when the application starts.
    void start_at(const char* scale) {
        // The last argument overwrites an earlier value, which the second scale in a loop needs. A
        // failed assertion leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(::setenv("QT_SCALE_FACTOR", scale, 1), 0);
        testing::ScreenshotApp::SetUp();
    }

    std::unique_ptr<QWidget> window;
};

// The sides of `box` (left, right, top, bottom) whose frame the screen's
// `image` of its window lacks: walking out from the box's middle over its
// text area, no pixel darker than the background comes within three device
// pixels after the text area ends.
std::vector<std::string> open_sides(const QImage& image, const QWidget& box, qreal ratio) {
    const QPoint middle = box.mapTo(box.window(), box.rect().center());
    // Widgets measure in logical pixels and the image in device pixels, so the point is scaled: a
    // middle at 100 lies at 125 with a ratio of 1.25.
    const QPoint start(qRound(middle.x() * ratio), qRound(middle.y() * ratio));
    const QRgb base = image.pixel(start);
    // Brightness of the window colour, against which a frame pixel has to be clearly darker.
    const int background = qGray(box.palette().color(QPalette::Window).rgb());
    struct Side {
        const char* name;
        QPoint step;
    };
    std::vector<std::string> open;
    for (const Side& side : {Side{"left", {-1, 0}}, Side{"right", {1, 0}}, Side{"top", {0, -1}},
                             Side{"bottom", {0, 1}}}) {
        QPoint at = start;
        // Runs as long as the colour equals that of the middle. The box must be empty for this,
        // since text or a cursor on the way would end the walk too early.
        while (image.rect().contains(at) && image.pixel(at) == base)
            at += side.step;
        bool framed = false;
        // A pixel counts as frame when it is more than 20 darker than the background: with a
        // background of 239, anything below 219. The bounds check ends the search at the edge of
        // the image, and that side is then reported as open.
        for (int i = 0; i < 3 && image.rect().contains(at); ++i, at += side.step)
            framed = framed || qGray(image.pixel(at)) < background - 20;
        if (!framed)
            open.emplace_back(side.name);
    }
    return open;
}

TEST_F(FieldFormScreenshot, ATextBoxShowsItsWholeFrameAtAFractionalScale) {
    const char* const scales[] = {"1.25", "1.5"};
    for (const char* scale : scales) {
        SCOPED_TRACE(scale);
        // Qt reads the scale once, at the start of the application, so a running one is torn down
        // before the next scale. The window goes first.
        if (QCoreApplication::instance() != nullptr) {
            window.reset();
            testing::ScreenshotApp::TearDown();
        }
        ASSERT_NO_FATAL_FAILURE(start_at(scale));
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        auto* form = new FieldForm(
            false, [](FormReport, const QString&, const QString&) {}, window.get());
        // The form takes the spare width; the plain box has stretch 0 and keeps the fixed size set
        // for it.
        layout->addWidget(form, 1);
        auto* plain = new QPlainTextEdit(window.get());
        plain->setFixedSize(120, 60);
        layout->addWidget(plain, 0, Qt::AlignTop);
        const std::vector<FormField> fields{multi_row("notes", "", "")};
        form->set_fields(field_rows_from(fields), {}, true);
        QCoreApplication::processEvents();
        auto* notes = testing::keyed_child<QPlainTextEdit>(*form, QLatin1String("notes"));
        ASSERT_NE(notes, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testing::kWindowWaitMs));
        const qreal ratio = window->devicePixelRatioF();
        // Compared exactly, because the places tried below are worked out for this ratio and a
        // rounded one would miss them.
        ASSERT_EQ(ratio, QString::fromLatin1(scale).toDouble());

        // Counts the places in which the plain box lacks a side.
        int plain_open = 0;
        for (int offset = 0; offset < 4; ++offset) {
            for (int grow = 0; grow < 4; ++grow) {
                SCOPED_TRACE("offset " + std::to_string(offset) + ", grown by " +
                             std::to_string(grow));
                // Four whole steps reach each quarter of a device pixel at 1.25: margins of 10,
                // 11, 12 and 13 fall on 12.5, 13.75, 15 and 16.25. At 1.5 they fall on whole and
                // half pixels. `grow` shifts the far edges in the same way through the sizes.
                layout->setContentsMargins(10 + offset, 10 + offset, 10, 10);
                plain->setFixedSize(120 + grow, 60 + grow);
                const QSize size(420 + grow, 200 + grow);
                window->resize(size);
                // A resize is a request to the window system, so the test waits until the window
                // has the size.
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 5000));
                QCoreApplication::processEvents();
                // Paints at once, so that the picture taken next does not show the former place.
                window->repaint();
                const QImage image = window->screen()
                                         ->grabWindow(window->winId())
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                // The grabbed image is in device pixels: 420 wide at 1.25 gives 525. Another width
                // would mean that the scaled points miss the boxes.
                ASSERT_EQ(image.width(), qRound(size.width() * ratio));
                EXPECT_EQ(open_sides(image, *notes, ratio), std::vector<std::string>{})
                    << "the box at " << notes->mapTo(window.get(), QPoint(0, 0)).x() << ", "
                    << notes->mapTo(window.get(), QPoint(0, 0)).y() << ", " << notes->width()
                    << " x " << notes->height();
                // Adds one for each place where at least one side is open, however many are.
                plain_open += !open_sides(image, *plain, ratio).empty();
                // One picture for each scale is enough to look at, taken at the first of the
                // sixteen places.
                if (offset == 0 && grow == 0) {
                    ASSERT_NO_FATAL_FAILURE(testing::save_png(
                        image, folder / ("field-form-notes-" + std::string(scale) + ".png")));
                }
            }
        }
        // Without a single loss here, the checks on the form's own box would prove nothing about
        // fractional places.
        EXPECT_GT(plain_open, 0) << "a plain text box keeps its frame in every place";
    }
}

class TabbedFieldFormTest : public FieldFormTest {
  protected:
    // The base class has already made an untabbed form; make_form deletes it and puts a tabbed one
    // in its place.
    void SetUp() override {
        FieldFormTest::SetUp();
        make_form(true);
    }

    // The form layout holding `widget`.
    // The form layout holding the widget's row: the widget itself, or the
    // cell that stacks it over its problem line.
    QFormLayout* layout_of(QWidget* widget) const {
        // Tries each form layout in turn, since the rows above, in and below the tabs stand in
        // separate ones. Null when none holds the widget.
        for (auto* layout : form->findChildren<QFormLayout*>())
            if (layout->indexOf(widget) >= 0 ||
                (widget != nullptr && layout->indexOf(widget->parentWidget()) >= 0))
                return layout;
        return nullptr;
    }
};

TEST_F(TabbedFieldFormTest, ThreeHeadingsMakeThreeTabsWithRowsAboveAndBelow) {
    // The row stands among those of the second heading, so its place below the tabs comes from the
    // flag and not from its position in the list.
    FormField bottom = text_row("bottom", "Bottom", "");
    bottom.below_tabs = true;
    const std::vector<FormField> fields = {text_row("top", "Top", ""), heading("One"),
                                           text_row("one", "1", ""),   heading("Two"),
                                           text_row("two", "2", ""),   bottom,
                                           heading("Three"),           text_row("three", "3", "")};
    show_fields(fields, true, true);

    auto* tabs = form->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("One"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Two"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Three"));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(editor<QLineEdit>("two")));
    EXPECT_TRUE(tabs->widget(2)->isAncestorOf(editor<QLineEdit>("three")));
    auto* content = tabs->parentWidget();
    auto* column = static_cast<QVBoxLayout*>(content->layout());
    const int tab_index = column->indexOf(tabs);
    // The column from top to bottom is the rows above, the caption strip, the tabs and the rows
    // below, which gives the offsets -2, -1, 0 and +1.
    EXPECT_EQ(column->indexOf(layout_of(editor<QLineEdit>("top"))), tab_index - 2);
    EXPECT_EQ(column->indexOf(layout_of(editor<QLineEdit>("bottom"))), tab_index + 1);

    // The captions sit in a strip that wraps, one button per page, the
    // open page's checked; a click opens its page.
    auto* strip = form->findChild<QWidget*>("velloran-tab-strip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(column->indexOf(strip), tab_index - 1);
    // The strip takes the place of Qt's own tab bar; with both visible the captions would appear
    // twice.
    EXPECT_FALSE(tabs->tabBar()->isVisibleTo(form));
    const auto captions = strip->findChildren<QToolButton*>();
    ASSERT_EQ(captions.size(), 3);
    EXPECT_EQ(captions[2]->text(), QStringLiteral("Three"));
    EXPECT_TRUE(captions[0]->isChecked());
    // The link works both ways: a click on a caption turns the page, and a page turned by code
    // checks its caption and unchecks the other.
    captions[2]->click();
    EXPECT_EQ(tabs->currentIndex(), 2);
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(captions[1]->isChecked());
    EXPECT_FALSE(captions[2]->isChecked());
    // Narrower than the three in a row: two rows, no wider than the form.
    const int one_row = strip->layout()->heightForWidth(10000);
    // At 10000 wide the captions fit in one row. With room for about one caption they have to
    // wrap, so the height must grow.
    EXPECT_GT(strip->layout()->heightForWidth(captions[2]->sizeHint().width() + 4), one_row);
    // The strip asks for little more than one caption's width, so many tabs do not force the form
    // to be wide.
    EXPECT_LE(strip->layout()->minimumSize().width(), captions[0]->sizeHint().width() + 40);
    tabs->setCurrentIndex(0);

    // The second tab stays open across a rebuild while its caption stays.
    tabs->setCurrentIndex(1);
    std::vector<FormField> more = fields;
    // Added at the end, after the third heading, so it joins the third tab and leaves the captions
    // as they are.
    more.push_back(text_row("extra", "Extra", ""));
    show_fields(more, true, true);
    // A rebuild makes a new tab widget, so the old pointer must not be used again.
    tabs = form->findChild<QTabWidget*>();
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Entry 3 is the heading "Two", after top, One and one. The open tab is remembered by its
    // caption and not by its number; once that is "Second", nothing matches and the first tab
    // opens.
    more[3].label = "Second";
    show_fields(more, true, true);
    tabs = form->findChild<QTabWidget*>();
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Without captions no tab widget: every row from the first heading on
    // stands in the bottom layout.
    form->set_fields(field_rows_from(fields), {}, true);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->findChild<QTabWidget*>(), nullptr);
    EXPECT_EQ(layout_of(editor<QLineEdit>("two")), layout_of(editor<QLineEdit>("three")));
    EXPECT_NE(layout_of(editor<QLineEdit>("top")), layout_of(editor<QLineEdit>("three")));
}

// The property panel's road: a change of shape waits while a panel field
// has focus and the last waiting list is shown when the focus leaves.
TEST_F(TabbedFieldFormTest, AShapeChangeWaitsForThePanelFieldToLoseFocus) {
    // The panel decides when a list is shown and whether it needs a rebuild, and passes rows,
    // captions and that flag on. It has to hear of focus changes to know when a list must wait.
    auto panel = std::make_shared<PropertyForm>(
        [this](std::vector<FieldRow> rows, std::vector<std::string> captions, bool rebuild) {
            // Posted, as the window's view call is.
            lib_qt::post_ui_task(
                [this, rows = std::move(rows), captions = to_qt(captions), rebuild]() mutable {
                    // Runs from the queue, so a list released by a FocusOut does not replace the
                    // editors while the form is still reporting it. `form` is read when the task
                    // runs, which is after it has been replaced below.
                    form->set_fields(std::move(rows), captions, rebuild);
                });
        });
    // The fixture's form reports to the test alone. This one must also tell the panel about focus,
    // so it takes the other's place.
    delete form;
    form = new FieldForm(
        true,
        [this, panel](FormReport kind, const QString& key, const QString&) {
            // FocusIn passes true and FocusOut false; the false is what lets a waiting list
            // through.
            if (kind == FormReport::FocusIn || kind == FormReport::FocusOut)
                panel->focus(key.toStdString(), kind == FormReport::FocusIn);
            if (kind == FormReport::FocusOut)
                reports.push_back("FocusOut " + key.toStdString());
        },
        window.get());
    static_cast<QVBoxLayout*>(window->layout())->insertWidget(0, form);

    // Runs the posted set_fields calls and then deletes the editors they replaced. Without it a
    // lookup would still see the state before the last publish.
    const auto flush = [] {
        testing::run_ui_tasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    panel->publish({heading("Cut"), text_row("depth", "Depth", "1")});
    flush();
    auto* depth = editor<QLineEdit>("depth");
    ASSERT_NE(depth, nullptr);
    focus(depth);

    // Same keys in the same order, so the focused field does not hold this list back.
    panel->publish({heading("Cut"), text_row("depth", "Depth", "2")});
    flush();
    EXPECT_EQ(editor<QLineEdit>("depth"), depth) << "values are shown in place at once";
    // Two lists with a new shape arrive while the field has the focus. The second takes the place
    // of the first, so "feed" is never shown.
    panel->publish({heading("Cut"), text_row("depth", "Depth", "3"), text_row("feed", "Feed", "")});
    panel->publish({heading("Part"), text_row("name", "Name", "p")});
    flush();
    EXPECT_EQ(editor<QLineEdit>("depth"), depth) << "a new shape waits";
    EXPECT_EQ(editor<QLineEdit>("feed"), nullptr);

    // Leaving the field reports FocusOut, which reaches the panel; the panel then posts the
    // waiting list, and flush shows it.
    focus(outside);
    flush();
    EXPECT_EQ(editor<QLineEdit>("depth"), nullptr);
    EXPECT_EQ(editor<QLineEdit>("feed"), nullptr);
    ASSERT_NE(editor<QLineEdit>("name"), nullptr);
    EXPECT_EQ(form->findChild<QTabWidget*>()->tabText(0), QStringLiteral("Part"));
    // One FocusOut, from leaving the field. The rebuild came when the focus was already elsewhere,
    // so removing the row added no second one.
    EXPECT_EQ(reports, (std::vector<std::string>{"FocusOut depth"}));
}

}  // namespace
}  // namespace velloran_qt::field_form_test
