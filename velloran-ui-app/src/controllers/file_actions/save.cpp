/*
 * Saves the active project, to its known file or to one picked in a dialog. Both routes end in
 * queue_save_task, which runs the work on the task thread and hands the outcome to
 * finish_save_task on the GUI thread. There the task is closed, the user is told, and the
 * SaveContinuation passes the result to the caller's callback, at most once. save_current_project
 * falls back to ask_save_project_as when resolve_save_path finds no file.
 */
#include <expected>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_ui_kit/ui_thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/setup.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_ui_app::controllers::file_actions {
namespace {

namespace fs = std::filesystem;
namespace rest = velloran_client::rest;
using services::tabs::SessionHandle;

// A finished save: the saved file (when known), or the error's text.
using SaveOutcome = std::expected<std::optional<fs::path>, std::string>;

// Local to this source; open.cpp has an equal helper of its own, so a change here should be made
// there too.
std::string lossy_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.native());
}

std::string client_text(const velloran_client::ClientError& error) {
    return velloran_client::fmt_client_error(error);
}

// Folds only A to Z, independent of locale: 'V' (86) becomes 86 - 65 + 97 = 118, 'v'. Other bytes
// must match exactly. The size test comes first because std::equal takes no end for b and could
// otherwise read past it.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The text after the last "." of a file name; none when there is no dot,
// when the only dot is the first character, and for "..".
std::optional<std::string> extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..")
        return std::nullopt;
    // "part.v2.vlrn" gives "vlrn". A trailing dot, as in "part.", gives an empty extension, which
    // is not the same as none.
    return name.substr(dot + 1);
}

// Accepts a name that is not empty, decodes fully as UTF-8, has at most kMaxProjectNameLength
// characters and holds none of the characters listed at the end.
bool valid_project_name(std::string_view name) {
    if (name.empty())
        return false;
    size_t length = 0;
    for (size_t at = 0; at < name.size();) {
        const auto decoded = lib_base::unicode::decode_utf8(name, at);
        if (!decoded)
            return false;
        // Steps by the decoded length, so the limit counts characters rather than bytes: "é" takes
        // two bytes but adds one.
        at += decoded->length;
        if (++length > kMaxProjectNameLength)
            return false;
    }
    // A plain byte search is enough, because bytes of the ASCII range do not occur inside a
    // multi-byte UTF-8 sequence.
    return name.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

// A missing slot and a slot without a session both give null, so callers need one test only.
std::shared_ptr<SessionHandle> active_session_of(const tasks::TaskContext& context) {
    return context.active_session ? context.active_session->session() : nullptr;
}

// The completion of every save, on the GUI thread.
void finish_save_task(const std::string& label, const SaveOutcome& outcome,
                      const std::shared_ptr<SaveContinuation>& continuation,
                      const tasks::TaskContext& context) {
    // Taken once, so that all messages of this completion go to the same set of sinks.
    const tasks::TaskHooks::Sinks sinks = context.hooks->sinks();
    if (!outcome) {
        tasks::finish_background_task(label, outcome.error(), context);
        lib_base::log::error(file::kLogTarget, "failed to save project: {}", outcome.error());
        tasks::call_sink(sinks.status_message, "Failed to save project: " + outcome.error());
        // Completed last, after the task is closed and the message is out, because the callback
        // may start further work. The success branch keeps the same order.
        complete_save_continuation(*continuation, false);
        return;
    }
    tasks::finish_background_task(label, std::nullopt, context);
    tasks::call_sink(sinks.message, std::string(kProjectSaved));
    // The outer value says the save succeeded, the inner one whether the file is known; without a
    // file only the general message is sent.
    if (*outcome)
        tasks::call_sink(sinks.saved_file, lossy_text(**outcome));
    complete_save_continuation(*continuation, true);
}

// The body of a save task: the work on the task thread, then the
// completion handed back for the GUI thread.
using SaveWork = std::move_only_function<SaveOutcome(const std::shared_ptr<SessionHandle>&)>;

// work is move-only, so the task that owns it is move-only and mutable too. The continuation is
// shared instead, since the completion closure needs it after the task body has returned.
void queue_save_task(const std::shared_ptr<tasks::TaskContext>& context,
                     std::shared_ptr<SaveContinuation> continuation, SaveWork work) {
    std::string label(kSavingLabel);
    tasks::queue_background_task(
        context, label,
        [context, label, continuation = std::move(continuation),
         work = std::move(work)]() mutable -> lib_ui_kit::Task {
            SaveOutcome outcome = [&]() -> SaveOutcome {
                // The project active when the task starts, not when it was
                // queued.
                const std::shared_ptr<SessionHandle> session = active_session_of(*context);
                // A missing project becomes an ordinary failed outcome, so the completion still
                // runs and the caller still hears false.
                if (!session)
                    return std::unexpected(std::string(services::tabs::kNoProjectOpen));
                return work(session);
            }();
            return [context, label, continuation, outcome = std::move(outcome)] {
                finish_save_task(label, outcome, continuation, *context);
            };
        });
}

// Save As on the task thread: a "New Project" takes the file's name first.
SaveOutcome save_as_body(const std::shared_ptr<SessionHandle>& session, const fs::path& target) {
    const auto project = velloran_client::project::replica_project(*session->core().replica.core);
    // Only a project that still has the default name is renamed; one the user has named keeps its
    // name. "Bracket.vlrn" yields "Bracket". If the file gives no valid name, the default stays
    // and the save goes on, but a refused rename ends it before anything is written.
    if (project.name == kNewProjectName) {
        if (const std::optional<std::string> name = project_name_from_file(target)) {
            if (auto renamed = session->rename(*name); !renamed)
                return std::unexpected(client_text(renamed.error()));
        }
    }
    // The save below waits for its result, so a refusal to block on this thread has to be caught
    // before the request is made.
    if (auto allowed = lib_ui_kit::check_blocking_call("save_as"); !allowed)
        return std::unexpected(std::move(allowed.error()));
    auto saved = rest::save_project_and_wait(rest::ProjectScope::of(session->core().replica),
                                             lossy_text(target));
    if (!saved)
        return std::unexpected(client_text(saved.error()));
    return target;
}

// Receives the dialog's answer. An empty choice reports false at once and queues nothing.
void on_save_as_path_chosen(const std::shared_ptr<tasks::TaskContext>& context, SaveDone done,
                            std::optional<fs::path> chosen) {
    if (!chosen) {
        done(false);
        return;
    }
    // Completed once here, so the request, the tab and the save path all name the same file.
    const fs::path target = with_project_extension(*chosen);
    // Records the new path before calling done, so a callback that saves again or closes the
    // project already sees it. A failed save leaves the old path in place.
    auto continuation = std::make_shared<SaveContinuation>(
        [save_path = context->save_path, target, done = std::move(done)](bool saved) mutable {
            if (saved)
                tasks::set_save_path(*save_path, target);
            done(saved);
        });
    // The tabs are held weakly, so a queued save does not keep them alive; if they or the tab are
    // gone by then, the save itself still counts.
    queue_save_task(context, std::move(continuation),
                    [target, tabs = context->tabs](const std::shared_ptr<SessionHandle>& session) {
                        SaveOutcome saved = save_as_body(session, target);
                        // The tab's file is the new one: the next time the
                        // tab is made current, Save and Open Recent use it.
                        if (saved)
                            if (const auto held = tabs.lock())
                                if (const auto tab = held->find_tab(session->project_id()))
                                    (*tab)->set_path(lossy_text(target));
                        return saved;
                    });
}

}  // namespace

// The callback is taken out under the lock and called after it is released. A second call finds
// nothing and does nothing, and a callback that comes back into complete cannot deadlock on the
// mutex.
void SaveContinuation::complete(bool saved) {
    std::optional<SaveDone> done;
    {
        std::lock_guard lock(mutex_);
        done = std::exchange(done_, std::nullopt);
    }
    if (done && *done)
        (*done)(saved);
}

void complete_save_continuation(SaveContinuation& continuation, bool saved) {
    continuation.complete(saved);
}

// The held save path wins over the path stored in the project. An empty result means there is no
// file yet, which save_current_project answers with Save As.
std::optional<fs::path> resolve_save_path(const services::tabs::ActiveSessionSlot* active,
                                          const tasks::SavePath& save_path) {
    if (std::optional<fs::path> held = save_path.get())
        return held;
    const std::shared_ptr<SessionHandle> session = active ? active->session() : nullptr;
    if (!session)
        return std::nullopt;
    const auto project = velloran_client::project::replica_project(*session->core().replica.core);
    if (!project.path)
        return std::nullopt;
    return fs::path(*project.path);
}

void save_current_project(file::FileController& controller) {
    const std::shared_ptr<tasks::TaskContext>& context = controller.tasks;
    if (!resolve_save_path(context->active_session.get(), *context->save_path)) {
        ask_save_project_as(context, [](bool) {});
        return;
    }
    // A held save path alone does not mean a project is open; without a session nothing is queued.
    if (!active_session_of(*context))
        return;
    const std::optional<fs::path> target =
        resolve_save_path(context->active_session.get(), *context->save_path);
    // The session's save takes no path; target is carried along only to be reported as the saved
    // file.
    queue_save_task(context, std::make_shared<SaveContinuation>([](bool) {}),
                    [target](const std::shared_ptr<SessionHandle>& session) -> SaveOutcome {
                        if (auto saved = session->save(); !saved)
                            return std::unexpected(client_text(saved.error()));
                        return target;
                    });
}

void ask_save_project_as(const std::shared_ptr<tasks::TaskContext>& tasks, SaveDone done) {
    // Without dialogs no path can be chosen, so done is told false instead of being left without
    // an answer.
    if (!tasks->dialogs) {
        done(false);
        return;
    }
    tasks->dialogs->ask_save_file(
        kSaveProjectAsTitle, std::nullopt, project_file_filter(),
        [tasks, done = std::move(done)](std::optional<fs::path> chosen) mutable {
            on_save_as_path_chosen(tasks, std::move(done), std::move(chosen));
        });
}

fs::path with_project_extension(const fs::path& chosen) {
    const std::string name = lossy_text(chosen.filename());
    // With no usable file name the extension becomes a name inside the chosen directory: ".."
    // turns into "../.vlrn" when the extension is "vlrn".
    if (name.empty() || name == "." || name == "..")
        return chosen / ("." + std::string(kProjectExtension));
    if (const auto extension = extension_of(name);
        extension && equals_ignoring_ascii_case(*extension, kProjectExtension))
        return chosen;
    fs::path out = chosen;
    // Appends instead of replacing, so "part.v2" becomes "part.v2.vlrn" and keeps its "v2". It
    // works on the native name, not the lossy text, so unusual bytes in the name survive.
    out.replace_filename(chosen.filename().native() + "." + std::string(kProjectExtension));
    return out;
}

std::optional<std::string> project_name_from_file(const fs::path& target) {
    std::string name = lossy_text(target.filename());
    if (name.empty())
        return std::nullopt;
    // Drops only the last extension: "Part.v2.vlrn" becomes "Part.v2". A leading dot is kept, so
    // ".hidden" stays whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0)
        name.resize(dot);
    const std::string trimmed(lib_base::unicode::trim_white_space(name));
    // Checked after trimming, so a name made only of spaces counts as empty and gives none.
    if (!valid_project_name(trimmed))
        return std::nullopt;
    return trimmed;
}

}  // namespace velloran_ui_app::controllers::file_actions
