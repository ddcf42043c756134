#pragma once
// How a dialog view lets go of its dialog when the view goes first.

#include <QCoreApplication>
#include <QDialog>

namespace velloran_qt::widgets {

// Cuts the dialog's connections (no late signal reaches a dead view),
// hides it and leaves its deletion to the event loop. After the Qt
// application has gone (a GUI thread's registry torn down at exit) there
// is no dialog left to hide.
inline void dispose_dialog(QDialog* dialog) {
    if (dialog == nullptr || QCoreApplication::instance() == nullptr)
        return;
    dialog->disconnect();
    dialog->hide();
    dialog->deleteLater();
}

}  // namespace velloran_qt::widgets
