#include "velloran_qt/field_form.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "widgets/choice_box.hpp"
#include "widgets/flow_layout.hpp"
#include "widgets/whole_frame.hpp"

namespace velloran_qt {
namespace {

const char* const kKeyProperty = "velloran-key";

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A reset button is as wide as its caption; every other button is free.
void apply_button_look(QPushButton& button) {
    if (button.text() == QStringLiteral("R")) {
        button.setToolTip(QStringLiteral("Reset"));
        button.setFixedWidth(button.fontMetrics().horizontalAdvance(button.text()) + 18);
        return;
    }
    button.setToolTip(QString());
    button.setMinimumWidth(0);
    button.setMaximumWidth(QWIDGETSIZE_MAX);
}

bool options_differ(const QComboBox& box, const std::vector<std::string>& options) {
    if (box.count() != static_cast<int>(options.size()))
        return true;
    for (int n = 0; n < box.count(); ++n)
        if (box.itemText(n) != from_utf8(options[static_cast<size_t>(n)]))
            return true;
    return false;
}

// A form's rows: a field that cannot show what it holds beside the widest
// label (a choice's long text) takes the line below its label instead, the
// form's whole width.
QFormLayout* new_rows_layout(QWidget* parent = nullptr) {
    auto* rows = new QFormLayout(parent);
    rows->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return rows;
}

}  // namespace

FieldForm::FieldForm(bool tabbed, bridge::FormReportCallback report, QWidget* parent)
    : QWidget(parent), tabbed_(tabbed), report_(std::move(report)) {
    setObjectName(QStringLiteral("velloran-field-form"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

FieldForm::~FieldForm() {
    // The editors die after this body, in QWidget's destructor, and a
    // focused one still loses its focus then: nothing of that may reach the
    // half-destroyed form or its callback. Hidden contents awaiting deletion
    // are children too.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->removeEventFilter(this);
        child->blockSignals(true);
    }
}

void FieldForm::emit_report(Report kind, const QString& key, const QString& value) const {
    if (report_)
        report_(kind, key, value);
}

void FieldForm::set_fields(std::vector<FieldRow> rows, const QStringList& captions, bool rebuild) {
    if (!rebuild && rows.size() == rows_.size()) {
        for (size_t n = 0; n < rows.size(); ++n)
            update_row(rows_[n], rows[n]);
        return;
    }
    rebuild_rows(std::move(rows), captions);
}

void FieldForm::rebuild_rows(std::vector<FieldRow> rows, const QStringList& captions) {
    int open_index = 0;
    QString open_caption;
    if (tab_widget_ != nullptr) {
        open_index = tab_widget_->currentIndex();
        open_caption = tab_widget_->tabText(open_index);
    }
    // Hiding first: a text row that loses its focus to the hiding commits or
    // reports focus against the rows and keys it was built for.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    rows_.clear();
    page_layouts_.clear();
    tab_widget_ = nullptr;

    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    top_layout_ = new_rows_layout();
    layout->addLayout(top_layout_);
    if (tabbed_ && !captions.isEmpty()) {
        tab_widget_ = new QTabWidget(content_);
        tab_widget_->setDocumentMode(true);
        tab_widget_->setElideMode(Qt::ElideNone);
        for (const QString& caption : captions) {
            auto* page = new QWidget(tab_widget_);
            page_layouts_.push_back(new_rows_layout(page));
            tab_widget_->addTab(page, caption);
        }
        // Every caption shows, in as many rows as the width needs: a tab
        // bar asks for all its tabs' width in one row (or hides some behind
        // arrows), so a narrow panel or dialog would cut the form off at
        // its side. The tab widget keeps the pages; the strip picks one.
        tab_widget_->tabBar()->hide();
        auto* strip = new QWidget(content_);
        strip->setObjectName(QStringLiteral("velloran-tab-strip"));
        auto* flow = new widgets::FlowLayout(strip, 2);
        std::vector<QToolButton*> buttons;
        for (int n = 0; n < tab_widget_->count(); ++n) {
            auto* button = new QToolButton(strip);
            button->setText(tab_widget_->tabText(n));
            button->setCheckable(true);
            button->setAutoExclusive(true);
            button->setAutoRaise(true);
            QTabWidget* tabs = tab_widget_;
            connect(button, &QToolButton::clicked, tabs, [tabs, n] { tabs->setCurrentIndex(n); });
            flow->addWidget(button);
            buttons.push_back(button);
        }
        connect(tab_widget_, &QTabWidget::currentChanged, strip, [buttons](int index) {
            if (index >= 0 && static_cast<size_t>(index) < buttons.size())
                buttons[static_cast<size_t>(index)]->setChecked(true);
        });
        const bool same_tab =
            open_index < tab_widget_->count() && tab_widget_->tabText(open_index) == open_caption;
        tab_widget_->setCurrentIndex(same_tab ? open_index : 0);
        if (!buttons.empty())
            buttons[static_cast<size_t>(std::max(tab_widget_->currentIndex(), 0))]->setChecked(
                true);
        layout->addWidget(strip, 0);
        layout->addWidget(tab_widget_, 0);
    }
    bottom_layout_ = new_rows_layout();
    layout->addLayout(bottom_layout_);
    layout->addStretch(1);

    rows_.reserve(rows.size());
    for (const FieldRow& row : rows) {
        QFormLayout* target = layout_for(row);
        RowState state;
        state.kind = row.kind;
        state.key = from_utf8(row.key);
        if (row.kind == static_cast<uint8_t>(FieldKind::Heading)) {
            if (!tabbed_) {
                auto* heading = new QLabel(content_);
                QFont font = heading->font();
                font.setWeight(QFont::Bold);
                heading->setFont(font);
                heading->setWordWrap(true);
                target->addRow(heading);
                state.label = heading;
            }
            update_row(state, row);
            rows_.push_back(std::move(state));
            continue;
        }
        QWidget* editor = build_editor(row, rows_.size());
        state.editor = editor;
        // The editor (with its buttons) over the row's problem, which shows
        // and hides in place: a message appearing while the field keeps
        // its focus changes no row of the form. A note without buttons
        // stands alone: it takes no edit, and its wrapped text keeps the
        // height it needs only as the form's own row.
        QWidget* cell = editor;
        if (row.kind != static_cast<uint8_t>(FieldKind::Note) || !row.buttons.empty()) {
            cell = new QWidget(content_);
            auto* stack = new QVBoxLayout(cell);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            auto* line = new QHBoxLayout();
            line->setContentsMargins(0, 0, 0, 0);
            stack->addLayout(line);
            line->addWidget(editor, 1);
            auto* problem = new QLabel(cell);
            problem->setObjectName(QStringLiteral("velloran-field-problem"));
            problem->setWordWrap(true);
            problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
            problem->setStyleSheet(QStringLiteral("color: #d32f2f;"));
            problem->hide();
            stack->addWidget(problem);
            state.problem = problem;
            for (const FieldRowButton& spec : row.buttons) {
                auto* button = new QPushButton(from_utf8(spec.text), cell);
                apply_button_look(*button);
                button->setEnabled(spec.enabled != 0);
                const QString id = from_utf8(spec.id);
                button->setProperty(kKeyProperty, id);
                connect(button, &QPushButton::clicked, this,
                        [this, id] { emit_report(Report::Edited, id, QString()); });
                line->addWidget(button, 0);
                state.buttons.emplace_back(button);
            }
        }
        if (row.label.empty()) {
            target->addRow(cell);
        } else {
            auto* label = new QLabel(from_utf8(row.label), content_);
            label->setToolTip(from_utf8(row.tooltip));
            label->setBuddy(editor);
            target->addRow(label, cell);
            state.label = label;
        }
        update_row(state, row);
        rows_.push_back(std::move(state));
    }
    static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
    // Shown now, not when the layout gets round to it: a hidden child counts
    // for nothing in the size hints, and a dialog sized from them right
    // after (adjustSize) would open too small for its rows and tabs.
    content_->show();
}

QFormLayout* FieldForm::layout_for(const FieldRow& row) const {
    if (!tabbed_ || row.page == 0)
        return top_layout_;
    if (row.page >= 1 && static_cast<size_t>(row.page) <= page_layouts_.size())
        return page_layouts_[static_cast<size_t>(row.page) - 1];
    return bottom_layout_;
}

QWidget* FieldForm::build_editor(const FieldRow& row, size_t position) {
    const QString key = from_utf8(row.key);
    QWidget* editor = nullptr;
    switch (static_cast<FieldKind>(row.kind)) {
        case FieldKind::Text: {
            auto* edit = new QLineEdit(content_);
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, key](const QString& text) { emit_report(Report::Typed, key, text); });
            connect(edit, &QLineEdit::editingFinished, this,
                    [this, position, edit] { commit_line(position, edit); });
            editor = edit;
            break;
        }
        case FieldKind::MultiLine: {
            auto* edit = new QPlainTextEdit(content_);
            widgets::keep_frame_whole(*edit);
            edit->installEventFilter(this);
            edit->setFixedHeight(2 * edit->frameWidth() + 4 * edit->fontMetrics().lineSpacing() +
                                 8);
            connect(edit, &QPlainTextEdit::textChanged, this,
                    [this, key, edit] { emit_report(Report::Typed, key, edit->toPlainText()); });
            editor = edit;
            break;
        }
        case FieldKind::CheckBox: {
            auto* box = new QCheckBox(content_);
            connect(box, &QCheckBox::clicked, this, [this, key](bool checked) {
                emit_report(Report::Edited, key,
                            checked ? QStringLiteral("true") : QStringLiteral("false"));
            });
            editor = box;
            break;
        }
        case FieldKind::Choice: {
            auto* box = new widgets::ChoiceBox(content_);
            // activated fires on the user's choices only, the current entry
            // picked again included.
            connect(box, &QComboBox::activated, this, [this, key, box](int index) {
                emit_report(Report::Edited, key, box->itemText(index));
            });
            editor = box;
            break;
        }
        case FieldKind::Heading:
        case FieldKind::Note:
        default: {
            auto* note = new QLabel(content_);
            note->setWordWrap(true);
            note->setTextInteractionFlags(Qt::TextSelectableByMouse);
            editor = note;
            break;
        }
    }
    editor->setProperty(kKeyProperty, key);
    return editor;
}

void FieldForm::commit_line(size_t position, const QWidget* editor) {
    // A line edit of rows since rebuilt has nothing left to commit to.
    if (position >= rows_.size() || rows_[position].editor != editor)
        return;
    RowState& state = rows_[position];
    const QString text = static_cast<const QLineEdit*>(editor)->text();
    if (text == state.last_value)
        return;
    state.last_value = text;
    emit_report(Report::Edited, state.key, text);
}

void FieldForm::update_row(RowState& state, const FieldRow& row) {
    if (state.label)
        state.label->setText(from_utf8(row.label));
    if (QWidget* editor = state.editor.data()) {
        // An update is the logic's, never the user's: no report may come of it.
        const bool was_blocked = editor->blockSignals(true);
        editor->setEnabled(row.enabled != 0);
        editor->setToolTip(from_utf8(row.tooltip));
        const QString value = from_utf8(row.value);
        switch (static_cast<FieldKind>(state.kind)) {
            case FieldKind::Text: {
                auto* edit = static_cast<QLineEdit*>(editor);
                // The user's text and cursor stay while the row has focus
                // and holds text of the user's own that is not committed; the
                // new value still decides whether finishing commits. A
                // focused row that shows what was last shown or committed
                // follows the new value (an undo, another window's edit), so
                // that finishing it sends nothing.
                const bool typing = edit->hasFocus() && edit->text() != state.last_value;
                if (!typing && edit->text() != value)
                    edit->setText(value);
                edit->setPlaceholderText(from_utf8(row.placeholder));
                state.last_value = value;
                break;
            }
            case FieldKind::MultiLine: {
                auto* edit = static_cast<QPlainTextEdit*>(editor);
                const bool typing = edit->hasFocus() && edit->toPlainText() != state.last_value;
                if (!typing && edit->toPlainText() != value)
                    edit->setPlainText(value);
                edit->setPlaceholderText(from_utf8(row.placeholder));
                state.last_value = value;
                break;
            }
            case FieldKind::CheckBox: {
                auto* box = static_cast<QCheckBox*>(editor);
                box->setText(value);
                box->setChecked(row.checked != 0);
                break;
            }
            case FieldKind::Choice: {
                auto* box = static_cast<QComboBox*>(editor);
                if (options_differ(*box, row.options)) {
                    box->clear();
                    for (const std::string& option : row.options)
                        box->addItem(from_utf8(option));
                }
                box->setCurrentIndex(
                    box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
                // Chosen with the signals blocked: the box asks for its new
                // text's width itself.
                auto* choice = static_cast<widgets::ChoiceBox*>(box);
                choice->set_row_tip(from_utf8(row.tooltip));
                choice->follow_current_text();
                break;
            }
            case FieldKind::Heading:
            case FieldKind::Note:
            default: {
                auto* note = static_cast<QLabel*>(editor);
                note->setText(value);
                note->setForegroundRole(row.muted != 0 ? QPalette::PlaceholderText
                                                       : QPalette::WindowText);
                break;
            }
        }
        editor->blockSignals(was_blocked);
    }
    if (QLabel* problem = state.problem.data()) {
        problem->setText(from_utf8(row.problem));
        problem->setVisible(!row.problem.empty());
    }
    const size_t buttons = std::min(row.buttons.size(), state.buttons.size());
    for (size_t n = 0; n < buttons; ++n) {
        QPushButton* button = state.buttons[n].data();
        if (button == nullptr)
            continue;
        button->setText(from_utf8(row.buttons[n].text));
        apply_button_look(*button);
        button->setEnabled(row.buttons[n].enabled != 0);
    }
}

bool FieldForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut)
        return QWidget::eventFilter(watched, event);
    const QString key = watched->property(kKeyProperty).toString();
    if (type == QEvent::FocusOut) {
        for (RowState& state : rows_) {
            if (state.editor != watched)
                continue;
            auto* edit = qobject_cast<QPlainTextEdit*>(state.editor.data());
            if (edit == nullptr)
                continue;
            const QString text = edit->toPlainText();
            if (text != state.last_value) {
                state.last_value = text;
                emit_report(Report::Edited, state.key, text);
            }
        }
    }
    emit_report(type == QEvent::FocusIn ? Report::FocusIn : Report::FocusOut, key, QString());
    return QWidget::eventFilter(watched, event);
}

}  // namespace velloran_qt
