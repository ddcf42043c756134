#pragma once
// One background write of the window's editors: a named closure run
// against a project tab's session on the tab's task thread. Nothing reports
// success (the replica's events show it); a failure is logged as a warning
// under the task's log target, handed to its failure report when it has
// one, and never retried.
//
// Threads: post_write_task may be called from any thread; the write runs on
// the session's task thread, in posting order with the tab's other work, or
// on the posting thread when the tab has none (the session's UI-thread
// guard then decides whether a blocking call may run).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib_ui_kit/task.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/properties/writes.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::properties {

// The name of every panel edit's write.
inline constexpr std::string_view kApplyThePropertyName = "apply the property";

using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

using WriteFunction = std::move_only_function<ClientResult<void>(SessionHandle& session)>;
// Told the failure on the write's thread, after it was logged.
using FailureReport = std::move_only_function<void(SessionHandle& session,
                                                   const velloran_client::ClientError& error)>;

// What a user is shown of a refused write: the message of the server's
// error body, else the error's text as the log has it.
[[nodiscard]] std::string refusal_message(const velloran_client::ClientError& error);

struct WriteTask {
    // Owns its payload; called once.
    WriteFunction write;
    // Keeps the tab's handle alive until the write has run, even when the
    // tab closes meanwhile.
    std::shared_ptr<SessionHandle> session;
    // In the failure's log line: "cannot <name>: <error>".
    std::string name;
    // Where the failure is logged: the panel's writes unless an editor
    // names its own module.
    std::string_view log_target = kWritesLogTarget;
    // None: the log line is all the user gets.
    FailureReport failed = nullptr;
};

// Calls the write with its session; a failure is logged at warn under the
// task's log target as "cannot " + name + ": " + the error's text, then
// reported. Releases the session reference before it returns.
void run_write_task(WriteTask task);

// Runs `task` on the session's task thread, or at once on this thread when
// the tab has none.
void run_on_task_thread(const SessionHandle& session, lib_ui_kit::Task task);

// run_write_task on the session's task thread (see run_on_task_thread).
void post_write_task(WriteTask task);

}  // namespace velloran_ui_app::properties
