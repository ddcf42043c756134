#pragma once
// The keep-out editor: the "Keep Out" form of a new rectangular or circular
// keep-out, and its answer, which appends it to the project's list as it was
// when the form opened and replaces the whole list on the server. The
// server checks the ranges; its refusal is shown in an error box.
//
// Threads: the rows and the answer run on the GUI thread; the write runs on
// the tab's task thread (or at once without one) and its failure is shown
// through the tab's GUI executor.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/project.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::keep_out {

namespace records = velloran_client::records;
using services::dialogs::FormAnswer;
using services::dialogs::FormRequest;
using services::dialogs::FormValues;
using velloran_ui_session::handle::SessionHandle;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::keep_out";
inline constexpr std::string_view kNotKeptPrefix = "The keep-out was not kept: ";
// The write's name in its failure's log line.
inline constexpr std::string_view kSetKeepOutsTask = "set the keep-outs";

// Ten rows; the coordinate rows are relabelled and the radius enabled when
// the shape is exactly "Circle".
[[nodiscard]] std::vector<FormField> keep_out_form_rows(const FormValues& values);

// "Keep Out" with a 20 mm square at the origin, bottom 0, the top 10 mm
// above the stock and a margin of 2 mm.
[[nodiscard]] FormRequest keep_out_form_request(const records::ProjectDto& project);

// The keep-out the values describe, or the message of the first number the
// shape uses that does not read as a finite number (parse_finite_number):
// "Margin must be a finite number, got \"inf\"".
[[nodiscard]] std::expected<records::KeepOutDto, std::string> keep_out_from_answer(
    const FormValues& values);

// Replaces the project's list (the task "set the keep-outs"); a failure
// shows "The keep-out was not kept: <error>" in an error box.
void write_keep_outs(std::vector<records::KeepOutDto> keep_outs,
                     std::shared_ptr<SessionHandle> session,
                     std::shared_ptr<services::dialogs::Dialogs> dialogs);

// The answer: on OK the new keep-out after `keep_outs` (the list when the
// form opened) is written; a number refused shows "The keep-out was not
// kept: " and its message in an error box, and nothing is written.
[[nodiscard]] FormAnswer accept_keep_out_form(std::vector<records::KeepOutDto> keep_outs,
                                              std::shared_ptr<SessionHandle> session,
                                              std::shared_ptr<services::dialogs::Dialogs> dialogs);

// Opens the editor for the active tab's project; nothing without one (see
// editors::editor_target).
void open_keep_out_editor(const editors::EditorContext& context);

}  // namespace velloran_ui_app::controllers::keep_out
