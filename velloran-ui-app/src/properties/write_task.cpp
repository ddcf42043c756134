/*
 * Runs a write against a session, logs a failure and passes it to the task's callback.
 * post_write_task wraps the task in a closure, run_on_task_thread chooses between the background
 * executor and an immediate call, and run_write_task does the work and then releases what the task
 * holds.
 */
#include "velloran_ui_app/properties/write_task.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"

namespace velloran_ui_app::properties {

std::string refusal_message(const velloran_client::ClientError& error) {
    // A non-empty message from the API is returned as it stands; other errors get the general
    // formatting.
    if (error.kind == velloran_client::ClientError::Kind::Api && error.api.error &&
        !error.api.error->message.empty())
        return error.api.error->message;
    return velloran_client::fmt_client_error(error);
}

void run_write_task(WriteTask task) {
    if (task.session && task.write) {
        ClientResult<void> written = task.write(*task.session);
        if (!written) {
            lib_base::log::warn(task.log_target, "cannot {}: {}", task.name,
                                velloran_client::fmt_client_error(written.error()));
            if (task.failed)
                task.failed(*task.session, written.error());
        }
    }
    // The write's captures go before the session, so nothing it owns
    // outlives the handle's last reference here.
    task.write = nullptr;
    task.failed = nullptr;
    task.session.reset();
}

void run_on_task_thread(const SessionHandle& session, lib_ui_kit::Task task) {
    if (session.task_thread()) {
        session.background_executor(std::move(task));
        return;
    }
    task();
}

void post_write_task(WriteTask task) {
    if (!task.session)
        return;
    // This copy keeps the handle alive for the whole call: the closure takes the task's own
    // reference with it, and an inline run resets that one before run_on_task_thread returns.
    std::shared_ptr<SessionHandle> session = task.session;
    run_on_task_thread(*session,
                       [task = std::move(task)]() mutable { run_write_task(std::move(task)); });
}

}  // namespace velloran_ui_app::properties
