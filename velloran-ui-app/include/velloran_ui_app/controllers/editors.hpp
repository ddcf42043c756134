#pragma once
// The dialog editors of part and path modifiers: the transform and flip
// layers of a part (added, edited, or added to the selected part by the
// window's "transform" action) and the "Add Dogbone" dialog that puts one
// more dogbone on every selected path. Each editor is a pure row builder
// and a one-shot answer handler that owns copies of what it writes.
//
// Threads: requests are built and answers run on the GUI thread; the
// writes run on the tab's task thread (or at once without one).

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/write_task.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::editors {

namespace records = velloran_client::records;
using services::dialogs::FormAnswer;
using services::dialogs::FormRequest;
using services::dialogs::FormValues;
using velloran_ui_session::handle::SessionHandle;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::editors";
inline constexpr std::string_view kAddModifierTask = "add the modifier";
inline constexpr std::string_view kEditModifierTask = "edit the modifier";
// The window actions' writes, logged under kLogTarget.
inline constexpr std::string_view kAddTransformTask = "add the transform";
// Followed by the path's id.
inline constexpr std::string_view kAddDogboneTask = "add the dogbone to ";

struct PivotChoice {
    std::string_view text;
    // None: the custom point of the two coordinate rows.
    std::optional<records::PivotAnchor> anchor;
};

// The transform editor's pivot choice, in its order.
inline constexpr std::array<PivotChoice, 6> kPivotChoices = {{
    {"Center", records::PivotAnchor::Center},
    {"Top Left", records::PivotAnchor::TopLeft},
    {"Top Right", records::PivotAnchor::TopRight},
    {"Bottom Left", records::PivotAnchor::BottomLeft},
    {"Bottom Right", records::PivotAnchor::BottomRight},
    {"Custom", std::nullopt},
}};
inline constexpr std::string_view kAcrossX = "Across X axis";
inline constexpr std::string_view kAcrossY = "Across Y axis";

// What the window's editors reach: the active tab, its selection and the
// dialogs.
struct EditorContext {
    std::shared_ptr<services::tabs::ActiveSessionSlot> active;
    std::shared_ptr<selection::SelectionSlot> selection;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
};

// What an editor opens on: the active tab's session and its selection.
struct EditorTarget {
    std::shared_ptr<SessionHandle> session;
    selection::Selection selection;
};

// The one check of every editor's opener: none without a tab, without the
// tab's selection or without dialogs to ask with, and the editor then
// opens nothing.
[[nodiscard]] std::optional<EditorTarget> editor_target(const EditorContext& context);

// A failure report that shows `prefix` and the error's text in an error
// box, posted to the GUI thread; none without dialogs.
[[nodiscard]] properties::FailureReport show_failure_later(
    std::shared_ptr<services::dialogs::Dialogs> dialogs, std::string_view prefix);

// ---- transform and flip --------------------------------------------------

struct TransformParams {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<records::PivotAnchor> anchor;
    double translate_x = 0.0;
    double translate_y = 0.0;
    double scale = 1.0;
    double rotation = 0.0;
};

// A new enabled "Transform" layer with every transform value and the pivot
// given.
[[nodiscard]] records::PartModifierDto new_transform_modifier(const TransformParams& params);

// Seven rows; the pivot coordinates are enabled only for "Custom".
[[nodiscard]] std::vector<FormField> transform_form_rows(const FormValues& values);
// The "Mirror:" choice.
[[nodiscard]] std::vector<FormField> flip_form_rows(const FormValues& values);

// Defaults for a new layer, or the values of `layer`.
[[nodiscard]] FormRequest transform_form_request(
    const std::optional<records::PartModifierDto>& layer);
// "Across Y axis" for Y, "Across X axis" otherwise.
[[nodiscard]] FormRequest flip_form_request(std::optional<records::FlipAxis> axis);

// The layer the values describe, or the message of the first number that
// does not read as a finite number (parse_finite_number; the pivot point
// is read only for "Custom"), or of a scale not above 0.
[[nodiscard]] std::expected<records::PartModifierDto, std::string> parse_transform_form(
    const FormValues& values);

// What the error box of a refused transform form begins with.
inline constexpr std::string_view kNotAddedPrefix = "The transform was not added: ";
inline constexpr std::string_view kNotChangedPrefix = "The transform was not changed: ";

// The answers; each does nothing on Cancel. A refused form shows its
// message after the prefix above in an error box (none without dialogs)
// and writes nothing.
[[nodiscard]] FormAnswer add_transform_answered(
    std::string part_id, std::shared_ptr<SessionHandle> session,
    std::shared_ptr<services::dialogs::Dialogs> dialogs);
[[nodiscard]] FormAnswer add_flip_answered(std::string part_id,
                                           std::shared_ptr<SessionHandle> session);
[[nodiscard]] FormAnswer edit_transform_answered(
    std::string part_id, std::shared_ptr<SessionHandle> session, size_t index, bool enabled,
    std::shared_ptr<services::dialogs::Dialogs> dialogs);
[[nodiscard]] FormAnswer edit_flip_answered(records::PartModifierDto layer, std::string part_id,
                                            std::shared_ptr<SessionHandle> session, size_t index);
// The window action's answer: the task "add the transform", whose failure
// is logged under kLogTarget.
[[nodiscard]] FormAnswer transform_action_answered(
    std::string part_id, std::shared_ptr<SessionHandle> session,
    std::shared_ptr<services::dialogs::Dialogs> dialogs);

// The window action "transform": the editor with defaults for the selected
// part; nothing without a tab or a selected part.
void open_transform_editor(const EditorContext& context);

// ---- dogbone -------------------------------------------------------------

// Kind, tool diameter, side and fillet ratio.
[[nodiscard]] std::vector<FormField> dogbone_form_rows(const FormValues& values);
// "Add Dogbone" with "Long wall", 3.175, "Inside" and 0.125.
[[nodiscard]] FormRequest dogbone_form_request();

// One more dogbone, outermost, on each of `ids` that is a path: one task
// "add the dogbone to <path id>" per path in order, each failure logged
// under kLogTarget; the next path is still written.
[[nodiscard]] FormAnswer dogbone_editor_answered(std::vector<std::string> ids,
                                                 std::shared_ptr<SessionHandle> session);

// The window action "dogbone": the dialog over the selected ids; nothing
// without a tab or with an empty selection.
void open_dogbone_editor(const EditorContext& context);

}  // namespace velloran_ui_app::controllers::editors
