/*
 * Turns form dialogs into modifier writes on parts and paths. An opener checks its context through
 * editor_target, then asks a form, giving it start values, a function that builds the rows from
 * the current values, and an answer callback. The callback parses the values and posts a write
 * task that carries the session, so the write runs as a task and not inside the dialog's answer.
 * Form values are text under string keys, so the rows, the start values and the parser must agree
 * on the keys and on the choice texts.
 */
#include "velloran_ui_app/controllers/editors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "lib_base/quoted_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/form_number.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/write_task.hpp"

namespace velloran_ui_app::controllers::editors {
namespace {

using properties::post_write_task;
using properties::WriteTask;
using services::dialogs::FormRows;

// These keys link the three users of a form: the request that seeds a value, the row that shows it
// and the parser that reads it back. A key spelled differently in one of them would read as an
// empty text there, without an error.
constexpr std::string_view kTranslateX = "translate_x";
constexpr std::string_view kTranslateY = "translate_y";
constexpr std::string_view kScale = "scale";
constexpr std::string_view kRotation = "rotation";
constexpr std::string_view kPivot = "pivot";
constexpr std::string_view kPivotX = "pivot_x";
constexpr std::string_view kPivotY = "pivot_y";
constexpr std::string_view kAxis = "axis";

// A missing key reads the same as an empty text, so callers cannot tell the two apart. Code that
// needs to know, such as the pivot lookup in parse_transform_form, uses find itself.
std::string value_of(const FormValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// Rows are handed over as a function of the values and not as a fixed list, because a row can
// depend on another one's value: the pivot coordinates are enabled only while the pivot choice is
// "Custom".
FormRows fields_of(std::vector<FormField> (*rows)(const FormValues&)) {
    return std::make_shared<const std::function<std::vector<FormField>(const FormValues&)>>(rows);
}

// The fallback stands in for an absent value only. A stored 0 is present and is formatted as 0,
// even where the fallback is "1".
std::string number_or(const std::optional<double>& value, std::string_view fallback) {
    return value ? properties::format_number(*value) : std::string(fallback);
}

// Only the exact across-Y text gives Y. A missing key or any other text gives X, so this cannot
// fail.
records::FlipAxis axis_of(const FormValues& values) {
    return value_of(values, kAxis) == kAcrossY ? records::FlipAxis::Y : records::FlipAxis::X;
}

// A form's refused number, in an error box.
void show_refusal(const std::shared_ptr<services::dialogs::Dialogs>& dialogs,
                  std::string_view prefix, const std::string& message) {
    // Without a dialog service the message is dropped, and the caller still gives up the write.
    if (dialogs)
        dialogs->show_error(std::string(prefix) + message);
}

// Posts one write for a finished layer. An index means replacing the layer at that position, no
// index means appending a new one, and the task name is chosen to match.
void post_modifier_write(std::shared_ptr<SessionHandle> session, std::string part_id,
                         records::PartModifierDto layer, std::optional<size_t> index) {
    WriteTask task{.write = {}, .session = std::move(session), .name = {}};
    // This tests whether an index is present, not its value, so index 0 edits the first layer and
    // does not append.
    if (index) {
        task.name = std::string(kEditModifierTask);
        // The part id and the layer are moved into the task, because it may run after this
        // function has returned. Just one of the two branches runs, so each is moved once.
        task.write = [part_id = std::move(part_id), layer = std::move(layer),
                      index = *index](SessionHandle& handle) {
            return handle.update_part_modifier(part_id, index, layer);
        };
    } else {
        task.name = std::string(kAddModifierTask);
        task.write = [part_id = std::move(part_id),
                      layer = std::move(layer)](SessionHandle& handle) {
            return handle.push_part_modifier(part_id, layer);
        };
    }
    post_write_task(std::move(task));
}

}  // namespace

records::PartModifierDto new_transform_modifier(const TransformParams& params) {
    records::PartModifierDto layer;
    layer.type = "transform";
    layer.label = "Transform";
    layer.enabled = true;
    layer.translate_x = params.translate_x;
    layer.translate_y = params.translate_y;
    layer.scale = params.scale;
    layer.rotation = params.rotation;
    // The pivot always carries the anchor and both coordinates as given. parse_transform_form sets
    // x and y only for a custom pivot, where the anchor is empty.
    layer.pivot = records::PivotDto{.anchor = params.anchor, .x = params.x, .y = params.y};
    return layer;
}

std::vector<FormField> transform_form_rows(const FormValues& values) {
    std::vector<std::string> pivots;
    for (const PivotChoice& choice : kPivotChoices)
        pivots.emplace_back(choice.text);
    // The text must match the custom entry of kPivotChoices, which is also the text
    // transform_form_request seeds for a pivot given by coordinates.
    const bool custom = value_of(values, kPivot) == "Custom";
    std::vector<FormField> rows;
    rows.push_back(form_field_new(kTranslateX, FieldKind::Text,
                                  "Translate X:", value_of(values, kTranslateX)));
    rows.push_back(form_field_new(kTranslateY, FieldKind::Text,
                                  "Translate Y:", value_of(values, kTranslateY)));
    rows.push_back(form_field_new(kScale, FieldKind::Text, "Scale:", value_of(values, kScale)));
    rows.push_back(
        form_field_new(kRotation, FieldKind::Text, "Rotation (°):", value_of(values, kRotation)));
    rows.push_back(choice_field(kPivot, "Pivot:", std::move(pivots), value_of(values, kPivot)));
    rows.push_back(form_field_new(kPivotX, FieldKind::Text, "Pivot X:", value_of(values, kPivotX)));
    // This changes the row pushed just before, so nothing may be pushed between the two lines. The
    // row stays in the form when disabled, which keeps the layout and its text.
    rows.back().enabled = custom;
    rows.push_back(form_field_new(kPivotY, FieldKind::Text, "Pivot Y:", value_of(values, kPivotY)));
    rows.back().enabled = custom;
    return rows;
}

std::vector<FormField> flip_form_rows(const FormValues& values) {
    return {choice_field(kAxis, "Mirror:", {std::string(kAcrossX), std::string(kAcrossY)},
                         value_of(values, kAxis))};
}

// Seeds the transform form from an existing layer when editing, or from the fallbacks when there
// is none: no move, scale 1, no rotation and a centred pivot.
FormRequest transform_form_request(const std::optional<records::PartModifierDto>& layer) {
    FormRequest request{.title = "Transform Part",
                        .accept_text = "OK",
                        .rows = fields_of(&transform_form_rows),
                        .values = {},
                        .flags = 0};
    FormValues& v = request.values;
    // Holds an empty record when no layer was given. It lives as long as the function does, so the
    // reference below stays valid in both cases.
    std::optional<records::PartModifierDto> none;
    const records::PartModifierDto& from = layer ? *layer : none.emplace();
    v.emplace(kTranslateX, number_or(from.translate_x, "0"));
    v.emplace(kTranslateY, number_or(from.translate_y, "0"));
    v.emplace(kScale, number_or(from.scale, "1"));
    v.emplace(kRotation, number_or(from.rotation, "0"));
    // Also the outcome for an anchor that matches no choice, and for a pivot with neither an
    // anchor nor a coordinate.
    std::string pivot = "Center";
    std::string pivot_x;
    std::string pivot_y;
    if (from.pivot) {
        if (from.pivot->anchor) {
            // An anchor wins over coordinates stored beside it. The custom choice has no anchor of
            // its own, so it cannot match in this loop.
            for (const PivotChoice& choice : kPivotChoices)
                if (choice.anchor == from.pivot->anchor)
                    pivot = std::string(choice.text);
        } else if (from.pivot->x || from.pivot->y) {
            // One coordinate is enough to make the pivot custom, and the other is filled in: a
            // pivot with only y set shows "0" for x.
            pivot = "Custom";
            pivot_x = number_or(from.pivot->x, "0");
            pivot_y = number_or(from.pivot->y, "0");
        }
    }
    v.emplace(kPivot, std::move(pivot));
    v.emplace(kPivotX, std::move(pivot_x));
    v.emplace(kPivotY, std::move(pivot_y));
    return request;
}

FormRequest flip_form_request(std::optional<records::FlipAxis> axis) {
    FormRequest request{.title = "Add Flip",
                        .accept_text = "OK",
                        .rows = fields_of(&flip_form_rows),
                        .values = {},
                        .flags = 0};
    // An absent axis does not compare equal to Y, so a new flip starts with the across-X choice.
    request.values.emplace(kAxis, axis == records::FlipAxis::Y ? kAcrossY : kAcrossX);
    return request;
}

// Reads the form back into a transform layer, or returns the text of the first problem found. The
// result is always an enabled layer with the default label, so a caller editing an existing layer
// must restore what should survive.
std::expected<records::PartModifierDto, std::string> parse_transform_form(
    const FormValues& values) {
    TransformParams params;
    // The centre stays in force if the pivot key is missing or its text matches no choice.
    params.anchor = records::PivotAnchor::Center;
    bool custom = false;
    const auto pivot = values.find(kPivot);
    if (pivot != values.end()) {
        for (const PivotChoice& choice : kPivotChoices) {
            if (choice.text == pivot->second) {
                params.anchor = choice.anchor;
                // The choice without an anchor is the custom one; picking it also empties the
                // anchor set above.
                custom = !choice.anchor;
            }
        }
    }
    // In the form's order; the first number refused is the answer.
    struct Number {
        // Pairs the key a number is read under with the name used in its error message and the
        // local variable that takes the result. The pointers lead into this function's own
        // variables, so the list must not outlive it.
        std::string_view key;
        std::string_view field;
        double* into;
    };
    double pivot_x = 0.0;
    double pivot_y = 0.0;
    std::vector<Number> numbers = {{kTranslateX, "Translate X", &params.translate_x},
                                   {kTranslateY, "Translate Y", &params.translate_y},
                                   {kScale, "Scale", &params.scale},
                                   {kRotation, "Rotation", &params.rotation}};
    // Coordinates are read only for a custom pivot, so leftover text in the disabled fields cannot
    // get the form refused.
    if (custom) {
        numbers.push_back({kPivotX, "Pivot X", &pivot_x});
        numbers.push_back({kPivotY, "Pivot Y", &pivot_y});
    }
    for (const Number& number : numbers) {
        // Reading stops at the first refusal: with bad texts in both Translate Y and Scale, only
        // Translate Y is reported.
        const std::expected<double, std::string> read =
            read_number_field(values, number.key, number.field);
        if (!read)
            return std::unexpected(read.error());
        *number.into = *read;
    }
    // Written as a negated comparison so that a NaN is refused along with 0 and negative numbers;
    // a test for scale <= 0 would let NaN through. The message quotes the text as typed, not the
    // parsed number.
    if (!(params.scale > 0.0))
        return std::unexpected(fmt::format("Scale must be above 0, got {}",
                                           lib_base::quoted_text(value_of(values, kScale))));
    // For any other pivot the coordinates are left as they were, so a named anchor is not sent
    // together with the zeros the locals start from.
    if (custom) {
        params.x = pivot_x;
        params.y = pivot_y;
    }
    return new_transform_modifier(params);
}

FormAnswer add_transform_answered(std::string part_id, std::shared_ptr<SessionHandle> session,
                                  std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    // The callback moves its captures into the posted task, so it can serve one successful answer
    // only. The other answer callbacks for transforms and flips do the same.
    return [part_id = std::move(part_id), session = std::move(session),
            dialogs = std::move(dialogs)](std::optional<FormValues> values) mutable {
        // An answer without values ends here, with no message and no write.
        if (!values)
            return;
        auto layer = parse_transform_form(*values);
        if (!layer) {
            show_refusal(dialogs, kNotAddedPrefix, layer.error());
            return;
        }
        post_modifier_write(std::move(session), std::move(part_id), std::move(*layer),
                            std::nullopt);
    };
}

FormAnswer add_flip_answered(std::string part_id, std::shared_ptr<SessionHandle> session) {
    return [part_id = std::move(part_id),
            session = std::move(session)](std::optional<FormValues> values) mutable {
        if (!values)
            return;
        records::PartModifierDto layer;
        layer.type = "flip";
        layer.label = "Flip";
        layer.enabled = true;
        layer.axis = axis_of(*values);
        // The flip form has only an axis row, so the pivot of a new flip is fixed to the centre
        // here.
        layer.pivot = records::PivotDto{.anchor = records::PivotAnchor::Center, .x = {}, .y = {}};
        post_modifier_write(std::move(session), std::move(part_id), std::move(layer), std::nullopt);
    };
}

FormAnswer edit_transform_answered(std::string part_id, std::shared_ptr<SessionHandle> session,
                                   size_t index, bool enabled,
                                   std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    return [part_id = std::move(part_id), session = std::move(session), index, enabled,
            dialogs = std::move(dialogs)](std::optional<FormValues> values) mutable {
        if (!values)
            return;
        auto layer = parse_transform_form(*values);
        if (!layer) {
            show_refusal(dialogs, kNotChangedPrefix, layer.error());
            return;
        }
        // The parser switches every layer on. Without this line, changing the numbers of a
        // disabled layer would also enable it.
        layer->enabled = enabled;
        post_modifier_write(std::move(session), std::move(part_id), std::move(*layer), index);
    };
}

// Starts from the stored layer and replaces only its axis, so the label, the enabled flag and the
// pivot survive the edit. The index is fixed when the callback is made and must still belong to
// this layer when the answer comes.
FormAnswer edit_flip_answered(records::PartModifierDto layer, std::string part_id,
                              std::shared_ptr<SessionHandle> session, size_t index) {
    return [layer = std::move(layer), part_id = std::move(part_id), session = std::move(session),
            index](std::optional<FormValues> values) mutable {
        if (!values)
            return;
        layer.axis = axis_of(*values);
        post_modifier_write(std::move(session), std::move(part_id), std::move(layer), index);
    };
}

FormAnswer transform_action_answered(std::string part_id, std::shared_ptr<SessionHandle> session,
                                     std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    return [part_id = std::move(part_id), session = std::move(session),
            dialogs = std::move(dialogs)](std::optional<FormValues> values) mutable {
        if (!values)
            return;
        auto layer = parse_transform_form(*values);
        if (!layer) {
            show_refusal(dialogs, kNotAddedPrefix, layer.error());
            return;
        }
        // Tested after parsing, so a refused number is still shown when there is no session to
        // write to.
        if (!session)
            return;
        // Appends like add_transform_answered, but under its own task name and log target, which
        // is why it does not go through post_modifier_write.
        post_write_task(
            {.write =
                 [part_id = std::move(part_id), layer = std::move(*layer)](SessionHandle& handle) {
                     return handle.push_part_modifier(part_id, layer);
                 },
             .session = std::move(session),
             .name = std::string(kAddTransformTask),
             .log_target = kLogTarget});
    };
}

// Gathers what an opener needs, or nothing if the session, the selection, the dialogs or an active
// selection is missing. After a success the openers use context.dialogs without testing it again.
std::optional<EditorTarget> editor_target(const EditorContext& context) {
    std::shared_ptr<SessionHandle> session = context.active ? context.active->session() : nullptr;
    if (!session || !context.selection || !context.dialogs)
        return std::nullopt;
    std::optional<selection::Selection> current = selection::active_selection(*context.selection);
    if (!current)
        return std::nullopt;
    // The target holds the session itself and not the active tab, so an answer given after a tab
    // change still goes to the session the editor was opened for.
    return EditorTarget{.session = std::move(session), .selection = std::move(*current)};
}

properties::FailureReport show_failure_later(std::shared_ptr<services::dialogs::Dialogs> dialogs,
                                             std::string_view prefix) {
    // With no dialogs there is nothing to show, so the caller gets an empty report instead of a
    // callable.
    if (!dialogs)
        return nullptr;
    // The prefix is copied into a string, because the view may be gone when a failure is reported.
    return [dialogs = std::move(dialogs), prefix = std::string(prefix)](
               SessionHandle& session, const velloran_client::ClientError& error) {
        // The text is built before the hand-over to the executor, since the error is only borrowed
        // for this call. The queued closure then owns both the text and a share of the dialogs.
        session.ui_executor([dialogs, text = prefix + velloran_client::fmt_client_error(error)] {
            dialogs->show_error(text);
        });
    };
}

void open_transform_editor(const EditorContext& context) {
    std::optional<EditorTarget> target = editor_target(context);
    if (!target)
        return;
    // Read once when the editor opens, so selecting another part while the form is up does not
    // redirect the write.
    std::optional<std::string> part_id = target->selection.selected_part->get();
    if (!part_id)
        return;
    context.dialogs->ask_form(
        transform_form_request(std::nullopt),
        transform_action_answered(std::move(*part_id), std::move(target->session),
                                  context.dialogs));
}

std::vector<FormField> dogbone_form_rows(const FormValues& values) {
    std::vector<std::string> kinds;
    // Choices come from the shared table, so a kind added there shows up here without a change.
    for (const properties::DogboneKindText& kind : properties::kDogboneKinds)
        kinds.emplace_back(kind.text);
    return {
        choice_field(properties::kDogboneKindKey, "Kind:", std::move(kinds),
                     value_of(values, properties::kDogboneKindKey)),
        form_field_new(properties::kDogboneDiameterKey, FieldKind::Text,
                       "Tool Ø (mm):", value_of(values, properties::kDogboneDiameterKey)),
        choice_field(
            properties::kDogboneSideKey, "Material:",
            {std::string(properties::kDogboneInside), std::string(properties::kDogboneOutside)},
            value_of(values, properties::kDogboneSideKey)),
        form_field_new(properties::kDogboneFilletKey, FieldKind::Text,
                       "Fillet ratio:", value_of(values, properties::kDogboneFilletKey)),
    };
}

FormRequest dogbone_form_request() {
    FormRequest request{.title = "Add Dogbone",
                        .accept_text = "OK",
                        .rows = fields_of(&dogbone_form_rows),
                        .values = {},
                        .flags = 0};
    // The panel's add-dogbone form keeps its own texts; the dialog always
    // starts from the defaults.
    for (auto& [key, text] : properties::default_dogbone_values())
        request.values.emplace(key, text);
    return request;
}

// Adds one dogbone to every path among the given ids. The values are parsed once, so all paths get
// the same entry, and values that do not parse post nothing at all.
FormAnswer dogbone_editor_answered(std::vector<std::string> ids,
                                   std::shared_ptr<SessionHandle> session) {
    return [ids = std::move(ids),
            session = std::move(session)](std::optional<FormValues> values) mutable {
        if (!values || !session)
            return;
        std::optional<records::PathModifierDto> dogbone = properties::parse_dogbone_values(*values);
        if (!dogbone)
            return;
        // One copy of the parts serves the whole loop, and owner and path point into it, so it
        // must stay in place until the loop ends. An id listed twice would start from the same
        // entries both times: a path holding A posts A plus the new one twice, not two new ones.
        const std::vector<records::PartStateDto> parts = session->parts->items();
        for (const std::string& id : ids) {
            const records::PartStateDto* owner = nullptr;
            const records::PathDto* path = nullptr;
            for (const records::PartStateDto& part : parts) {
                // Ids are matched against each part's paths, and the first part that has the path
                // counts as its owner.
                const auto found = std::ranges::find(part.paths, id, &records::PathDto::id);
                if (found != part.paths.end()) {
                    owner = &part;
                    path = &*found;
                    break;
                }
            }
            // The selection may hold parts, operations or groups too.
            if (!path)
                continue;
            // The task sends the path's full list of entries with the new one at the end, because
            // set_path_modifiers takes a list and not a single addition.
            std::vector<records::PathModifierDto> stack = properties::path_dogbone_entries(*path);
            stack.push_back(*dogbone);
            // One task per path, queued in selection order on the tab's
            // task thread: a refusal of one leaves the others to run.
            post_write_task({.write =
                                 [part_id = owner->part.id, id,
                                  stack = std::move(stack)](SessionHandle& handle) {
                                     return handle.set_path_modifiers(part_id, id, stack);
                                 },
                             .session = session,
                             .name = std::string(kAddDogboneTask) + id,
                             .log_target = kLogTarget});
        }
    };
}

void open_dogbone_editor(const EditorContext& context) {
    std::optional<EditorTarget> target = editor_target(context);
    if (!target)
        return;
    const selection::Selection& current = target->selection;
    // Gathers ids in a set order: paths, then operations, then the part. The answer walks them in
    // this order and passes over those that are no path.
    std::vector<std::string> ids = current.selected_paths->get();
    for (const std::string& id : current.selected_operations->get())
        ids.push_back(id);
    if (std::optional<std::string> part = current.selected_part->get())
        ids.push_back(std::move(*part));
    // Nothing selected means no dialog.
    if (ids.empty())
        return;
    context.dialogs->ask_form(dogbone_form_request(),
                              dogbone_editor_answered(std::move(ids), std::move(target->session)));
}

}  // namespace velloran_ui_app::controllers::editors
