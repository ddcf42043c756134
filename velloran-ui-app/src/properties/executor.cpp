// The effect executor: each PanelEffect carried out against the active tab,
// writes on the tab's task thread, dialogs through the window's port.

#include "velloran_ui_app/properties/executor.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/attach.hpp"
#include "velloran_ui_app/controllers/edit_calls.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/controllers/keep_out.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/refresh.hpp"
#include "velloran_ui_app/properties/write_task.hpp"

namespace velloran_ui_app::properties {

// Replaces the current handler. Installing null empties the slot, and pick requests are then
// dropped.
void PickHookSlot::install(std::shared_ptr<PickHandler> handler) {
    std::shared_ptr<PickHandler> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(handler_, std::move(handler));
    }
    // The old handler goes outside the lock: its destructor may take locks
    // of its own.
}

// Hands out a shared copy, so the handler stays alive for the caller even if install replaces it
// meanwhile, and the caller can use it without holding the lock.
std::shared_ptr<PickHandler> PickHookSlot::handler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

namespace {

namespace editors = controllers::editors;
namespace rest = velloran_client::rest;
using Session = std::shared_ptr<SessionHandle>;

// The write posted to the session's task thread, under the panel's name.
void post_write(const Session& session, WriteFunction write, const RefusalReport& refused) {
    // Without a refusal report the task gets no failure callback at all, rather than one that
    // would call an empty function.
    FailureReport failed = nullptr;
    if (refused)
        failed = [refused](SessionHandle&, const velloran_client::ClientError& error) {
            refused(refusal_message(error));
        };
    post_write_task(WriteTask{.write = std::move(write),
                              .session = session,
                              .name = std::string(kApplyThePropertyName),
                              .failed = std::move(failed)});
}

// Gives no executor when the session has no task thread; the caller passes that absence on as it
// is.
std::optional<lib_ui_kit::Executor> task_executor(const SessionHandle& session) {
    if (session.task_thread())
        return session.background_executor;
    return std::nullopt;
}

// Wraps a setup edit as a write to run later. The closure owns the edit, so it does not depend on
// the panel's data, and picks the session call by the alternative the edit holds.
WriteFunction setup_write(ProjectSetupEdit edit) {
    return [edit = std::move(edit)](SessionHandle& s) -> ClientResult<void> {
        return std::visit(
            [&s](const auto& e) -> ClientResult<void> {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ProjectSetupEdit::Rename>)
                    return s.rename(e.name);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetStock>)
                    return s.set_stock(records::Vec3{e.x, e.y, e.z});
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetXyZero>)
                    return s.set_xy_zero(e.x, e.y);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetMachine>)
                    return s.set_machine(e.machine_id);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetMaterial>)
                    return s.set_material(e.material);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetSafeZ>)
                    return s.set_safe_z(e.z);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetClearance>)
                    return s.set_clearance(e.clearance);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetSkimLifts>)
                    return s.set_skim_lifts(e.enabled);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetNotes>)
                    return s.set_notes(e.notes);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetWorkOffset>)
                    return s.set_work_offset(e.offset);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetBackWorkOffset>)
                    return s.set_back_work_offset(e.offset);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetEntryStrategy>)
                    return s.set_project_entry_strategy(
                        records::EntryStrategyDto{e.type, e.ramp_angle});
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetOptimization>)
                    return s.set_optimization(e.config);
                else if constexpr (std::is_same_v<E, ProjectSetupEdit::SetTwoSided>)
                    return s.set_two_sided(e.value);
                else {
                    // Closes the chain: a new alternative added without a branch of its own stops
                    // the build here instead of being sent as keep-outs.
                    static_assert(std::is_same_v<E, ProjectSetupEdit::SetKeepOuts>);
                    return s.set_keep_outs(e.keep_outs);
                }
            },
            edit.value);
    };
}

// The three settings stored (saved and announced only when they changed),
// then always sent to the server from the tab's task thread.
void set_generation_preferences(const EffectContext& context, const Session& session,
                                PanelEffect::SetGenerationPreferences edit) {
    // Without the app there is neither a store nor anything to push, so nothing happens. Missing
    // preferences skip just the storing; the push below still runs.
    if (!context.app)
        return;
    if (const auto& preferences = context.app->preferences) {
        preferences->set_generation_execution(std::move(edit.execution));
        preferences->set_generation_debounce_ms(edit.debounce_ms);
        preferences->set_generation_auto(edit.automatic);
    }
    context::push_generation_preferences(context.app, task_executor(*session));
}

// The picker over the target operations: their ids and one operation type.
void open_preset_picker(const EffectContext& context, const Session& session,
                        std::vector<std::string> targets, std::string_view operation_type) {
    if (!context.dialogs)
        return;
    // The request is built for one operation type, while the answer applies to all the targets.
    // The answer callback takes over the ids and shares the session, so it works on the tab that
    // was active when the picker opened.
    services::dialogs::PickRequest request = controllers::preset_picker::preset_pick_request_for(
        context.operations.picker, *session, operation_type);
    context.dialogs->open_pick(std::move(request), controllers::preset_picker::assign_tool_preset(
                                                       std::move(targets), session));
}

// A group's direct operations (nested groups skipped, not entered), and the
// type of the first of them in the project's operation order.
void open_group_preset_picker(const EffectContext& context, const Session& session,
                              const std::string& group_id, const PanelSnapshot& snapshot) {
    // The group is looked up by id in the snapshot, and a group that is no longer there opens
    // nothing.
    const auto group = std::ranges::find(snapshot.groups, group_id, &records::GroupDto::id);
    if (group == snapshot.groups.end())
        return;
    std::vector<std::string> targets = operation_direct_children(snapshot.groups, group->child_ids);
    std::string type;
    // The loop follows the project's order, not the group's. With children b, a and project
    // operations a, b, the type is that of a.
    for (const records::OperationDto& operation : snapshot.operations) {
        if (std::ranges::find(targets, operation.id) != targets.end()) {
            type = operation.type;
            break;
        }
    }
    open_preset_picker(context, session, std::move(targets), type);
}

// Without a hook, or with no handler installed in it, the request is dropped without a message.
// The handler is held by a shared pointer during the call, so replacing it meanwhile does not
// destroy it under the call.
void request_pick(const EffectContext& context, PickMode mode) {
    if (!context.pick_hook)
        return;
    if (std::shared_ptr<PickHandler> handler = context.pick_hook->handler())
        handler->request_pick(std::move(mode));
}

void choose_image(const EffectContext& context, const Session& session, std::string operation_id) {
    if (!context.dialogs)
        return;
    // Everything the answer needs is gathered before the dialog opens. The error callback keeps
    // its own copy of the dialogs pointer instead of referring to the context, which is just a
    // reference parameter of this call.
    controllers::operations::AttachRequest request{
        .operation_id = std::move(operation_id),
        .show_error = [dialogs =
                           context.dialogs](std::string_view text) { dialogs->show_error(text); },
        .session = session,
    };
    // The chosen path is passed on as an optional, so attach_image_to_operation also receives the
    // case of no path. The callback moves its request away and is therefore good for one answer.
    context.dialogs->ask_open_file(
        "Choose an image to burn", services::dialogs::file_filter_new("PNG images", {"*.png"}),
        [request = std::move(request)](std::optional<std::filesystem::path> path) mutable {
            controllers::operations::attach_image_to_operation(std::move(request), std::move(path));
        });
}

// The keep-out editor of the active tab, as the menu opens it.
void add_keep_out(const EffectContext& context) {
    // Built from the context's active session holder, not from the session resolved for this
    // effect, unlike the other dialogs here.
    controllers::keep_out::open_keep_out_editor({.active = context.active_session,
                                                 .selection = context.operations.selection,
                                                 .dialogs = context.dialogs});
}

// Opens the form for a new layer on the part; the write is left to the answer callback. A flip
// form starts on the X axis, and a transform form starts from no existing layer.
void add_part_modifier(const EffectContext& context, const Session& session,
                       PanelEffect::AddPartModifier add) {
    if (!context.dialogs)
        return;
    if (add.flip) {
        context.dialogs->ask_form(editors::flip_form_request(records::FlipAxis::X),
                                  editors::add_flip_answered(std::move(add.part_id), session));
        return;
    }
    // The transform answer also gets the dialogs, which the flip answer does without.
    context.dialogs->ask_form(
        editors::transform_form_request(std::nullopt),
        editors::add_transform_answered(std::move(add.part_id), session, context.dialogs));
}

// Opens the form filled from an existing layer. The part and the layer are looked up in the
// snapshot, so the index has to count in the order part_modifier_chain gives. A missing part opens
// nothing.
void edit_part_modifier(const EffectContext& context, const Session& session,
                        PanelEffect::EditPartModifier edit, const PanelSnapshot& snapshot) {
    if (!context.dialogs)
        return;
    const auto part = std::ranges::find_if(
        snapshot.parts, [&](const records::PartStateDto& p) { return p.part.id == edit.part_id; });
    if (part == snapshot.parts.end())
        return;
    const std::vector<records::PartModifierDto> chain = part_modifier_chain(part->part);
    // The index comes from the effect and is checked before use: a chain of two layers accepts 0
    // and 1, and 2 opens nothing.
    if (edit.index >= chain.size())
        return;
    // Refers into the local chain, which therefore has to stay in place until the form requests
    // below are built.
    const records::PartModifierDto& layer = chain[edit.index];
    const auto index = static_cast<size_t>(edit.index);
    // Layers of any type other than "flip" get the transform form. Its answer is given the enabled
    // flag separately, while the flip answer gets the whole layer.
    if (layer.type == "flip") {
        context.dialogs->ask_form(
            editors::flip_form_request(layer.axis),
            editors::edit_flip_answered(layer, std::move(edit.part_id), session, index));
        return;
    }
    context.dialogs->ask_form(
        editors::transform_form_request(layer),
        editors::edit_transform_answered(std::move(edit.part_id), session, index, layer.enabled,
                                         context.dialogs));
}

}  // namespace

// Carries out one effect, chosen by the alternative it holds. Effects that change the project
// directly are posted as writes, and those that need an answer first open a dialog or start a
// pick. The refusal report goes to the posted writes alone. The snapshot serves the lookups of the
// group preset picker and the modifier form.
void execute_panel_effect(const EffectContext& context, PanelEffect effect,
                          const PanelSnapshot& snapshot, const RefusalReport& refused) {
    // Resolved once and shared with the writes and callbacks made from it, so an edit stays with
    // its tab if another becomes active. Without a session the effect is dropped.
    const Session session = context.active_session ? context.active_session->session() : nullptr;
    if (!session)
        return;
    // The variant is visited as an rvalue, so each branch may move the parts of its effect out.
    // Nothing may read the effect after this.
    std::visit(
        [&](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            using P = PanelEffect;
            if constexpr (std::is_same_v<E, P::SetOperationProperties>) {
                // The closure owns the effect because the write can run after this function has
                // returned. The session comes in as the argument, so it is not captured; the
                // writes below follow the same pattern.
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_operation_properties(e.operation_id, e.properties);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetOperationsProperties>) {
                // The pairs are turned into the client's records beforehand and sent in one call,
                // so several operations make a single write instead of one each. Their order is
                // kept.
                std::vector<rest::OperationProperties> edits;
                edits.reserve(e.updates.size());
                for (auto& [id, properties] : e.updates)
                    edits.push_back({std::move(id), std::move(properties)});
                post_write(
                    session,
                    [edits = std::move(edits)](SessionHandle& s) {
                        return s.set_operations_properties(edits);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetOperationTabs>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_operation_tabs(e.operation_id, e.tabs);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetOperationEntryStrategy>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        // An absent strategy is sent on as absent, which keeps it distinct from
                        // any chosen strategy.
                        std::optional<records::EntryStrategyDto> strategy;
                        if (e.strategy)
                            strategy =
                                records::EntryStrategyDto{e.strategy->type, e.strategy->ramp_angle};
                        return s.set_operation_entry_strategy(e.operation_id, strategy);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::RenameOperation>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.rename_operation(e.operation_id, e.name);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetOperationEnabled>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_operation_enabled(e.operation_id, e.enabled);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetOperationSelector>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_operation_selector(e.operation_id, e.selector);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::OpenPresetPicker>) {
                // Moves the id into a list of one, so a single operation and a group share the
                // same picker code. The type is a separate member and is still intact.
                open_preset_picker(context, session, {std::move(e.operation_id)}, e.operation_type);
            } else if constexpr (std::is_same_v<E, P::OpenGroupPresetPicker>) {
                open_group_preset_picker(context, session, e.group_id, snapshot);
            } else if constexpr (std::is_same_v<E, P::SetGroupProperties>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_group_properties(e.group_id, e.properties);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::StartPick>) {
                request_pick(context, std::move(e.mode));
            } else if constexpr (std::is_same_v<E, P::ChooseImage>) {
                choose_image(context, session, std::move(e.operation_id));
            } else if constexpr (std::is_same_v<E, P::AddOperation>) {
                // Works from the operations context and uses neither the session resolved above
                // nor the refusal report.
                controllers::operations::add_operation_of_kind(context.operations, e.kind);
            } else if constexpr (std::is_same_v<E, P::AddKeepOut>) {
                add_keep_out(context);
            } else if constexpr (std::is_same_v<E, P::AddPartModifier>) {
                add_part_modifier(context, session, std::move(e));
            } else if constexpr (std::is_same_v<E, P::EditPartModifier>) {
                edit_part_modifier(context, session, std::move(e), snapshot);
            } else if constexpr (std::is_same_v<E, P::UpdatePartModifiers>) {
                // Indexes are converted to the type the call takes, and the layers are moved out
                // of the effect. All the changed layers then go in one write.
                std::vector<std::pair<size_t, records::PartModifierDto>> layers;
                layers.reserve(e.layers.size());
                for (auto& [index, layer] : e.layers)
                    layers.emplace_back(static_cast<size_t>(index), std::move(layer));
                // The prepared call takes a shared session, which is obtained from the reference
                // when the write runs. The closure is mutable so that the call it stores can be
                // invoked as non-const.
                post_write(
                    session,
                    [call = controllers::operations::update_part_modifiers(
                         std::move(e.part_id), std::move(layers))](SessionHandle& s) mutable {
                        return call(s.shared_from_this());
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::RemovePartModifier>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.remove_part_modifier(e.part_id, static_cast<size_t>(e.index));
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::SetPathModifiers>) {
                post_write(
                    session,
                    [e = std::move(e)](SessionHandle& s) {
                        return s.set_path_modifiers(e.part_id, e.path_id, e.dogbones);
                    },
                    refused);
            } else if constexpr (std::is_same_v<E, P::EditProjectSetup>) {
                post_write(session, setup_write(std::move(e.edit)), refused);
            } else if constexpr (std::is_same_v<E, P::SetGenerationPreferences>) {
                // Not posted as a write of the project: these settings belong to the app, so no
                // refusal report is passed.
                set_generation_preferences(context, session, std::move(e));
            } else {
                // Nothing is the one alternative allowed to fall through without action. A new
                // effect without a branch fails to compile here.
                static_assert(std::is_same_v<E, P::Nothing>);
            }
        },
        std::move(effect.value));
}

// The whole path of one panel edit: the panel turns key and value into effects, each is carried
// out in turn, and the panel is refreshed once at the end. A refusal finds its way back to the
// edited row through the report built here.
void edit_property(PropertyPanel& panel, const EffectContext& context, std::string_view key,
                   std::string_view value) {
    // No dispatched edit means no refresh either, unlike an edit with an empty list of effects,
    // which still reaches the refresh below.
    std::optional<DispatchedEdit> edit = panel.dispatch_edit(key, value);
    if (!edit)
        return;
    // The report may be called after this function has returned and when the panel is gone. It
    // therefore holds the panel weakly, so that a waiting write does not keep it alive, and copies
    // the key, which is just a view here. The subject tells the panel what the refused write was
    // about, even if something else is selected by then.
    const RefusalReport refused = [weak = panel.weak_from_this(), subject = edit->subject,
                                   key = std::string(key)](std::string message) {
        if (auto strong = weak.lock())
            strong->show_refused_write(subject, key, std::move(message));
    };
    // Runs in the order the effects were listed, each against the snapshot the edit was made from,
    // so that ids and indexes still match what they were taken from. The effects are moved out,
    // which leaves the list spent.
    for (PanelEffect& effect : edit->effects)
        execute_panel_effect(context, std::move(effect), *edit->snapshot, refused);
    panel.refresh_property_panel();
}

}  // namespace velloran_ui_app::properties
