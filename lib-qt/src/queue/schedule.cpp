/*
 * Queues a call for the application's thread; queued delivery keeps run_ui_tasks out of the
 * caller's stack, even there.
 */
#include "queue/schedule.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include "lib_qt/ui_task_queue.hpp"

namespace lib_qt {

void schedule_ui_tasks() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    QMetaObject::invokeMethod(
        application, [] { bridge::ffi::run_ui_tasks(); }, Qt::QueuedConnection);
}

}  // namespace lib_qt
