#pragma once
// The one widget that draws every form of the window: the property panel,
// the form dialog, the manager's edit form and the wizard's pages. It turns
// rows into editors, keeps its widgets when only values change (so the field
// being typed in keeps its text, cursor and focus), and reports what the
// user does through one callback. GUI thread only; every report is made
// synchronously inside the Qt signal or event that caused it, and never by
// an update the logic made.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_field.hpp"

class QEvent;
class QFormLayout;
class QLabel;
class QPushButton;
class QTabWidget;

namespace velloran_qt {

class FieldForm : public QWidget {
  public:
    using Report = FormReport;

    // An empty form named "velloran-field-form". `tabbed`: heading rows open
    // tab pages instead of drawing a bold line.
    FieldForm(bool tabbed, bridge::FormReportCallback report, QWidget* parent);
    ~FieldForm() override;
    FieldForm(const FieldForm&) = delete;
    FieldForm& operator=(const FieldForm&) = delete;

    // Updates the rows in place when `rebuild` is false and the number of
    // rows is unchanged (the captions are then not looked at); otherwise
    // rebuilds every widget, keeping the open tab when the tab at its index
    // has the same caption.
    void set_fields(std::vector<FieldRow> rows, const QStringList& captions, bool rebuild);

  protected:
    // Focus of the text editors: a multi-line row commits when it loses
    // focus, before FocusOut is reported.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct RowState {
        uint8_t kind = 0;
        QString key;
        QPointer<QLabel> label;
        QPointer<QWidget> editor;
        std::vector<QPointer<QPushButton>> buttons;
        // Under the editor: the row's problem, hidden while it has none.
        QPointer<QLabel> problem;
        // What the logic last set or the user last committed: a text row's
        // commit is one only when it differs.
        QString last_value;
    };

    void rebuild_rows(std::vector<FieldRow> rows, const QStringList& captions);
    QFormLayout* layout_for(const FieldRow& row) const;
    QWidget* build_editor(const FieldRow& row, size_t position);
    void commit_line(size_t position, const QWidget* editor);
    void emit_report(Report kind, const QString& key, const QString& value) const;
    static void update_row(RowState& state, const FieldRow& row);

    bool tabbed_;
    bridge::FormReportCallback report_;
    QPointer<QWidget> content_;
    std::vector<QFormLayout*> page_layouts_;
    QFormLayout* top_layout_ = nullptr;
    QFormLayout* bottom_layout_ = nullptr;
    QTabWidget* tab_widget_ = nullptr;
    std::vector<RowState> rows_;
};

}  // namespace velloran_qt
