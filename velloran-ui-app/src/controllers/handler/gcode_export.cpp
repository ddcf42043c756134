// The G-code export's chain: the action, the validation, the two dialogs,
// the file dialog, the background task and its completion.

#include <algorithm>
#include <map>
#include <utility>

#include "lib_base/file_set.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/export.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/generation.hpp"
#include "velloran_ui_app/controllers/handler/gcode.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::handler::gcode {

namespace {

namespace fs = std::filesystem;
namespace dialogs = services::dialogs;
using velloran_client::ApiErrorKind;
using velloran_client::ClientError;
using velloran_ui_session::handle::SessionHandle;

constexpr std::string_view kZeroZ = "zero_z";
constexpr std::string_view kPerTool = "per_tool";

std::string file_name_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.filename().string());
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// A key that is missing from the form's values counts as unticked, and so does a value other than
// the exact text "true".
bool value_true(const dialogs::FormValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found != values.end() && found->second == "true";
}

// Null both when the context has no session slot and when the slot holds no session, so callers
// need a single test.
std::shared_ptr<SessionHandle> active_session_of(const tasks::TaskContext& context) {
    return context.active_session ? context.active_session->session() : nullptr;
}

std::string export_error_text(const ClientError& error) {
    if (error.kind == ClientError::Kind::Api) {
        // These three refusals are ones the user can mend, so each says what to do. Other API
        // errors leave the switch and, like errors that are not from the API, get the general text
        // below.
        switch (error.api.kind) {
            case ApiErrorKind::NoToolpath:
                return "Generate toolpaths before exporting G-code.";
            case ApiErrorKind::ToolpathsGenerating:
                return "Toolpaths must finish generating before G-code can be exported.";
            case ApiErrorKind::ToolpathsStale:
                return "The toolpaths are out of date with the project. Generate them again, "
                       "then export.";
            default:
                break;
        }
    }
    return "G-code export failed: " + velloran_client::fmt_client_error(error);
}

// What a finished export reports: the line that names the written files, and the server's
// warnings, which do not stop the writing.
struct ExportOutcome {
    std::string message;
    std::vector<std::string> warnings;
};
// Why nothing was written: the text for the status line and, when the
// server's answer named critical issues, those issues.
struct ExportRefusal {
    std::string text;
    std::vector<velloran_client::records::ValidationIssueDto> issues;
};
using ExportResult = std::expected<ExportOutcome, ExportRefusal>;

constexpr std::string_view kBlockedStatus = "No G-code written: the project has a critical issue.";

// Runs inside the background task. The disk is touched only in the last step, write_gcode_files,
// so a refusal from the session test, the request, the critical check or the plan leaves no new
// file behind. The session is looked up when the task runs, so a project closed after the file
// dialog ends in a refusal here.
ExportResult run_export(const tasks::TaskContext& context, const std::string& z_datum,
                        bool per_tool, const fs::path& chosen) {
    const std::shared_ptr<SessionHandle> session = active_session_of(context);
    if (!session)
        return std::unexpected(ExportRefusal{"Open a project before exporting G-code.", {}});
    velloran_client::records::GcodeExportRequest request;
    request.z_datum = z_datum;
    request.per_tool_files = per_tool;
    request.include_gcode = true;
    auto answer =
        [&]() -> velloran_client::rest::ClientResult<velloran_client::records::GcodeExportDto> {
        // begin_call may refuse the request before it is sent. Its error leaves the lambda the
        // same way as a failed request, so both are worded by export_error_text.
        if (auto allowed = session->begin_call("export_gcode"); !allowed)
            return std::unexpected(std::move(allowed.error()));
        return velloran_client::rest::request_gcode_export(*session->core().client,
                                                           session->project_id(), request);
    }();
    if (!answer)
        return std::unexpected(ExportRefusal{export_error_text(answer.error()), {}});
    // The review before the export may have gone without the checks (a
    // failed validation call); the answer carries the server's own word on
    // the programs, and a program it holds critical is not written.
    if (std::ranges::any_of(answer->issues, [](const auto& issue) { return blocks_export(issue); }))
        return std::unexpected(
            ExportRefusal{std::string(kBlockedStatus), std::move(answer->issues)});
    auto plan = plan_gcode_files(*answer, chosen);
    if (!plan)
        return std::unexpected(ExportRefusal{std::move(plan.error()), {}});
    if (auto written = write_gcode_files(*plan); !written)
        return std::unexpected(ExportRefusal{std::move(written.error()), {}});
    std::string names;
    // The names come from the plan, not from the chosen path, because a multi-program export may
    // write no file under the chosen name itself.
    for (const GcodeFileEntry& entry : *plan) {
        if (!names.empty())
            names += ", ";
        names += file_name_text(entry.path);
    }
    const std::string note = z_datum == "SPOILBOARD" ? " (Z0 = spoilboard)" : "";
    return ExportOutcome{"Exported G-code" + note + " to " + names, std::move(answer->warnings)};
}

}  // namespace

std::string issue_line(const velloran_client::records::ValidationIssueDto& issue) {
    std::string line = "[" + issue.severity + "] " + issue.message;
    if (issue.suggestion && !is_blank(*issue.suggestion))
        line += " \u2014 " + *issue.suggestion;
    return line;
}

// The one rule for what stops an export, whatever the letter case of the severity. The review
// before the export, the check of the server's answer and the buttons of the blocked box all use
// it, so a change here moves all three together.
bool blocks_export(const velloran_client::records::ValidationIssueDto& issue) {
    return lib_base::unicode::to_lowercase(issue.severity) == "critical";
}

namespace {

// This prefix is both put in front of operation names to build button labels and cut off again to
// find the operation that was pressed, so both uses must share it.
constexpr std::string_view kSelectPrefix = "Select ";
constexpr std::string_view kManageMachines = "Manage Machines\u2026";
constexpr std::string_view kClose = "Close";

// The issues the machine mends: its work area and travel, or the machine
// itself.
bool machine_issue(const velloran_client::records::ValidationIssueDto& issue) {
    // The source must match as a whole, but the message matches wherever "machine" occurs in it,
    // even inside a longer word.
    const std::string source = lib_base::unicode::to_lowercase(issue.source);
    return source == "work area" || source == "machine" ||
           lib_base::unicode::to_lowercase(issue.message).find("machine") != std::string::npos;
}

// The names and ids of the active tab's operations, groups left out.
std::vector<std::pair<std::string, std::string>> operation_names_and_ids(
    const FileControllerRef& controller) {
    // Without a session the list stays empty, and the blocked box then offers no operation to
    // select.
    std::vector<std::pair<std::string, std::string>> out;
    if (const std::shared_ptr<SessionHandle> session = active_session_of(*controller->tasks))
        for (const auto& operation : session->operations->items())
            if (operation.type != "group")
                out.emplace_back(operation.name, operation.id);
    return out;
}

// Takes the issues by value because it reorders them. The box lists all of them, but only critical
// ones earn a button. Without a dialog host nothing is shown, and the caller's status line is all
// the user gets.
void show_export_blocked(std::vector<velloran_client::records::ValidationIssueDto> issues,
                         const FileControllerRef& controller) {
    const auto& host = controller->tasks->dialogs;
    if (!host)
        return;
    // Critical issues first, each as its line.
    std::stable_partition(issues.begin(), issues.end(),
                          [](const auto& issue) { return blocks_export(issue); });
    std::string listed;
    for (const auto& issue : issues) {
        if (!listed.empty())
            listed += "\n\n";
        listed += issue_line(issue);
    }
    const auto operations = operation_names_and_ids(controller);
    std::vector<std::string> names;
    for (const auto& [name, id] : operations)
        names.push_back(name);
    // The callback receives only an index, so it keeps its own copy of this list to turn the index
    // back into a label. Close must be added before that copy is taken, or the indices would not
    // match the box.
    std::vector<std::string> buttons =
        export_blocked_buttons(issues, names, controller->open_machines.is_set());
    buttons.emplace_back(kClose);
    host->ask_choice(
        "Export Blocked",
        "The G-code cannot be exported: the project has a critical issue, and no program is "
        "written until it is mended.",
        listed, buttons, [controller, buttons, operations](std::optional<uint32_t> index) {
            // No index means that the box was left without a choice.
            if (!index || *index >= buttons.size())
                return;
            const std::string& pressed = buttons[*index];
            if (pressed == kManageMachines) {
                controller->open_machines.call();
                return;
            }
            if (!pressed.starts_with(kSelectPrefix) || !controller->selection)
                return;
            // "Select Pocket 1" gives back "Pocket 1". The names and ids were copied when the box
            // opened; if two operations share a name, the first one is selected.
            const std::string name = pressed.substr(kSelectPrefix.size());
            for (const auto& [operation_name, id] : operations) {
                if (operation_name != name)
                    continue;
                if (const std::optional<selection::Selection> selection =
                        controller->selection->get())
                    selection->select_operation(id);
                return;
            }
        });
}

// The last step of the chain, run by the closure that the background task returns. The label must
// be the one the task was queued with, since it is what finish_background_task is given to end it.
// A refusal goes to the status line and, if it carries issues, opens the blocked box as well; a
// success goes to the message sink.
void finish_gcode_export_task(const std::string& label, const ExportResult& result,
                              const FileControllerRef& controller) {
    const tasks::TaskContext& context = *controller->tasks;
    const tasks::TaskHooks::Sinks sinks = context.hooks->sinks();
    if (!result) {
        tasks::finish_background_task(label, result.error().text, context);
        tasks::call_sink(sinks.status_message, result.error().text);
        if (!result.error().issues.empty())
            show_export_blocked(result.error().issues, controller);
        return;
    }
    tasks::finish_background_task(label, std::nullopt, context);
    tasks::call_sink(sinks.message, result->message);
    // Warnings are shown only after a success, when the files are already on disk, so the box can
    // ask for a check but not for a decision.
    if (result->warnings.empty() || !context.dialogs)
        return;
    std::string joined;
    for (const std::string& warning : result->warnings) {
        if (!joined.empty())
            joined += "\n\n";
        joined += warning;
    }
    context.dialogs->show_message(
        "G-code export warnings",
        "The files were written. Check these before running them:", joined);
}

}  // namespace

std::vector<std::string> export_blocked_buttons(
    const std::vector<velloran_client::records::ValidationIssueDto>& issues,
    const std::vector<std::string>& operation_names, bool machines) {
    std::vector<std::string> buttons;
    bool machine = false;
    for (const auto& issue : issues) {
        if (!blocks_export(issue))
            continue;
        // Noted before the name test, so an issue whose source is an operation but whose message
        // speaks of the machine can bring both buttons.
        machine = machine || machine_issue(issue);
        if (std::ranges::find(operation_names, issue.source) == operation_names.end())
            continue;
        std::string label = std::string(kSelectPrefix) + issue.source;
        // Several issues of one operation share a single button.
        if (std::ranges::find(buttons, label) == buttons.end())
            buttons.push_back(std::move(label));
    }
    if (machine && machines)
        buttons.emplace_back(kManageMachines);
    return buttons;
}

// Builds the rows anew from the given values, so the ticks live in the form's value map and not in
// the rows. The keys must be those that ask_gcode_export_options fills in and choose_gcode_file
// reads back.
std::vector<FormField> gcode_export_option_rows(const dialogs::FormValues& values) {
    std::vector<FormField> rows;
    rows.push_back(form_field_new("", FieldKind::Heading, "Export options", ""));
    FormField zero_z =
        form_field_new(kZeroZ, FieldKind::CheckBox, "Zero Z on spoilboard", std::string());
    zero_z.checked = value_true(values, kZeroZ);
    zero_z.tooltip =
        "Z0 is the spoilboard surface; the stock top is at Z = stock thickness. Laser files "
        "always zero on the stock top. Starts from the project's setting.";
    rows.push_back(std::move(zero_z));
    FormField per_tool = form_field_new(kPerTool, FieldKind::CheckBox, "Per-tool files", "");
    per_tool.checked = value_true(values, kPerTool);
    per_tool.tooltip =
        "Writes one file per tool, in run order, so you can swap the tool and re-zero between "
        "files.";
    rows.push_back(std::move(per_tool));
    return rows;
}

// Starts the chain: validation on the session's thread, then review, options and file dialog, then
// the background task. The closure holds its own shared pointer, so the session outlives the wait
// for that thread.
void export_gcode_action(const FileControllerRef& controller) {
    const std::shared_ptr<SessionHandle> session = active_session_of(*controller->tasks);
    if (!session) {
        if (controller->tasks->dialogs)
            controller->tasks->dialogs->show_error(kNoSessionError);
        return;
    }
    generation::run_on_session_thread(
        session, [session, controller] { validate_before_gcode_export(session, controller); });
}

// Runs on the session's thread and hands the result back through ui_executor, since the next step
// opens dialogs. A failed validation leaves the list empty, which the review treats like a report
// without issues; run_export still checks the issues in the server's answer.
void validate_before_gcode_export(const std::shared_ptr<SessionHandle>& session,
                                  const FileControllerRef& controller) {
    std::vector<velloran_client::records::ValidationIssueDto> issues;
    auto report = session->validate_toolpaths();
    if (!report) {
        lib_base::log::warn(kValidationTarget,
                            "pre-export validation failed; exporting without it: {}",
                            velloran_client::fmt_client_error(report.error()));
    } else {
        issues = std::move(report->issues);
    }
    // The lambda is mutable so that the captured issues can be moved on instead of copied.
    session->ui_executor([issues = std::move(issues), controller]() mutable {
        review_validation_issues(std::move(issues), controller);
    });
}

// Three ways on: no issues go straight to the options, a critical issue ends the chain in the
// blocked box, and lesser issues leave the choice to the user.
void review_validation_issues(std::vector<velloran_client::records::ValidationIssueDto> issues,
                              const FileControllerRef& controller) {
    if (issues.empty()) {
        ask_gcode_export_options(controller);
        return;
    }
    if (std::ranges::any_of(issues, [](const auto& issue) { return blocks_export(issue); })) {
        show_export_blocked(std::move(issues), controller);
        return;
    }
    const auto& host = controller->tasks->dialogs;
    if (!host)
        return;
    // A box's informative text wraps to the width the screen allows, each
    // issue a paragraph.
    std::string listed;
    for (const auto& issue : issues)
        listed += (listed.empty() ? "" : "\n\n") + issue_line(issue);
    host->ask_choice("Validation Warnings",
                     "The following issues were found. You may proceed with caution:", listed,
                     {"Export Anyway", "Cancel"}, [controller](std::optional<uint32_t> index) {
                         // Index 0 is "Export Anyway", so the order of the two buttons matters.
                         // Cancel, or no choice at all, ends the chain here.
                         if (index && *index == 0)
                             ask_gcode_export_options(controller);
                     });
}

void ask_gcode_export_options(const FileControllerRef& controller) {
    const auto& host = controller->tasks->dialogs;
    if (!host)
        return;
    // The box starts ticked only if the project's datum is "SPOILBOARD"; without a session it
    // starts unticked. The per-tool box starts unticked for each export.
    bool spoilboard = false;
    if (const std::shared_ptr<SessionHandle> session = active_session_of(*controller->tasks))
        spoilboard = session->project->get().z_datum == "SPOILBOARD";
    dialogs::FormRequest request;
    request.title = "Export G-code";
    request.accept_text = "Choose file\u2026";
    request.rows =
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            gcode_export_option_rows);
    request.values = {{std::string(kZeroZ), spoilboard ? "true" : "false"},
                      {std::string(kPerTool), "false"}};
    host->ask_form(std::move(request), [controller](std::optional<dialogs::FormValues> answer) {
        choose_gcode_file(controller, std::move(answer));
    });
}

// No answer means that the form was dismissed, and the chain ends without a message. The two ticks
// are read out here and travel on as plain flags.
void choose_gcode_file(const FileControllerRef& controller,
                       std::optional<dialogs::FormValues> answer) {
    if (!answer)
        return;
    const bool zero_z = value_true(*answer, kZeroZ);
    const bool per_tool = value_true(*answer, kPerTool);
    std::string proposed = "output.nc";
    {
        // The mutex guards last_gcode_path. The inner block releases it before the file dialog is
        // opened. Only the file name is proposed: a last path of "/jobs/lid.nc" proposes "lid.nc".
        std::lock_guard lock(controller->export_paths_mutex);
        if (controller->last_gcode_path && controller->last_gcode_path->has_filename())
            proposed = file_name_text(*controller->last_gcode_path);
    }
    const auto& host = controller->tasks->dialogs;
    if (!host)
        return;
    host->ask_save_file("Save G-code", proposed,
                        dialogs::file_filter_new("G-code files", {"*.nc", "*.gcode", "*.ngc"}),
                        [controller, zero_z, per_tool](std::optional<fs::path> chosen) {
                            start_gcode_export_task(controller, zero_z, per_tool,
                                                    std::move(chosen));
                        });
}

// Remembers the path as soon as it is chosen, so an export that fails later still proposes that
// name next time.
void start_gcode_export_task(const FileControllerRef& controller, bool zero_z, bool per_tool,
                             std::optional<fs::path> chosen) {
    if (!chosen)
        return;
    {
        std::lock_guard lock(controller->export_paths_mutex);
        controller->last_gcode_path = *chosen;
    }
    // run_export compares this text with "SPOILBOARD" to add its note, so the spelling must stay
    // the same in both.
    const std::string z_datum = zero_z ? "SPOILBOARD" : "STOCK_TOP";
    const std::shared_ptr<tasks::TaskContext> context = controller->tasks;
    // Answers at once when the project has been closed during the dialogs, without queueing a
    // task. run_export tests again, since the project can also close while the task waits.
    if (!active_session_of(*context)) {
        tasks::call_sink(context->hooks->sinks().status_message, "No project open.");
        return;
    }
    std::string label(kTaskLabel);
    // The outer lambda does the request and the writing; the closure it returns only reports.
    // Everything is captured by value or shared pointer because this function has returned long
    // before either needs it.
    tasks::queue_background_task(
        context, label,
        [controller, context, label, z_datum, per_tool, path = *chosen]() -> lib_ui_kit::Task {
            ExportResult result = run_export(*context, z_datum, per_tool, path);
            return [controller, label, result = std::move(result)] {
                finish_gcode_export_task(label, result, controller);
            };
        });
}

// Hands all files to write_file_set in one call, as bare names under one folder, so the plan must
// not mix folders. An empty plan counts as success.
std::expected<void, std::string> write_gcode_files(const std::vector<GcodeFileEntry>& plan) {
    if (plan.empty())
        return {};
    // The plan keeps every file in the chosen file's folder.
    fs::path folder = plan.front().path.parent_path();
    // A bare "lid.nc" has no parent path; "." stands for the current folder.
    if (folder.empty())
        folder = ".";
    std::vector<lib_base::SetFile> files;
    files.reserve(plan.size());
    for (const GcodeFileEntry& entry : plan)
        files.push_back({entry.path.filename().string(), entry.text});
    auto written = lib_base::write_file_set(folder, files, true);
    if (written)
        return {};
    const lib_base::FileSetError& failure = written.error();
    // An empty name means that the failure belongs to no single file, so the folder is logged
    // instead. The full path goes to the log, while the user's text carries only the failure's
    // message.
    const fs::path failed = failure.name.empty() ? folder : folder / failure.name;
    lib_base::log::warn(kLogTarget, "writing G-code to {} failed: {}", failed.string(),
                        failure.message());
    return std::unexpected("Could not write the G-code file: " + failure.message());
}

}  // namespace velloran_ui_app::controllers::handler::gcode
