#pragma once
// The strip below the project outline: the generation state's heading, issue
// count and detail, the notice row (status text, progress, changes still
// arriving) and the Generate and Export buttons. It decides nothing: the
// logic sends every text, tone and flag, and the buttons raise the actions
// "generate" and "export-gcode"; a click on the issue count raises
// "show-issues". GUI thread only.

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "velloran_qt/generation_state.hpp"

class QColor;
class QIcon;
class QLabel;
class QProgressBar;
class QPushButton;
class QString;

namespace velloran_qt {

namespace bridge::ffi {
class Events;
}

class GenerationPanel : public QWidget {
  public:
    // `events` belongs to the main window and outlives the panel.
    GenerationPanel(bridge::ffi::Events* events, QWidget* parent);
    ~GenerationPanel() override;

    void set_buttons(std::string_view text, bool export_enabled);
    void set_state(const GenerationPanelState& state);
    // A negative fraction shows a busy bar without a value.
    void set_notice(std::string_view text, bool busy, float fraction, int32_t pending);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bridge::ffi::Events* events_;
    QWidget* issues_box_;
    QLabel* title_label_;
    QLabel* count_label_;
    QLabel* detail_label_;
    QWidget* notice_box_;
    QLabel* notice_label_;
    QProgressBar* progress_bar_;
    QLabel* pending_label_;
    QPushButton* generate_button_;
    QPushButton* export_button_;
};

// The icon ":/icons/<name>.svg" redrawn in `colour` (each pixel keeps its
// alpha) at `size` × `size` for the pixel ratios 1, 1.25, 1.5, 2 and 3. A
// name without a resource gives an icon without pixmaps.
QIcon tinted_icon(const QString& name, const QColor& colour, int size);

}  // namespace velloran_qt
