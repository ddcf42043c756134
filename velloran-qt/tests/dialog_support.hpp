#pragma once
// What the dialog tests share: a record of the dialogs shown, in the order
// they were shown.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <vector>

namespace velloran_qt::testing {

// Notes every dialog window as it is shown, while it lives.
class ShownDialogs final : public QObject {
  public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }

    // The dialog shown last; null when none was.
    QDialog* newest() const {
        const auto dialogs = of_type<QDialog>();
        return dialogs.empty() ? nullptr : dialogs.back();
    }
    // The one dialog shown; null when none or more were.
    QDialog* only() const {
        const auto dialogs = of_type<QDialog>();
        return dialogs.size() == 1 ? dialogs[0] : nullptr;
    }

    template <typename Dialog>
    std::vector<Dialog*> of_type() const {
        std::vector<Dialog*> found;
        for (const auto& dialog : shown_)
            if (auto* typed = qobject_cast<Dialog*>(dialog.data()))
                found.push_back(typed);
        return found;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow())
                shown_.emplace_back(dialog);
        }
        return false;
    }

  private:
    std::vector<QPointer<QDialog>> shown_;
};

}  // namespace velloran_qt::testing
