/*
 * Turns one key and value edited in the property panel into the list of effects to carry out; the
 * list is returned, not run here. Reset keys are tried first, and any other key goes to the
 * handler for the kind of thing selected: one operation, several, a group, the project, a part or
 * a path. Lookups go through the snapshot passed in. The draft carries state between edits: the
 * refusal to show, and the tab texts held until they are stored.
 */
#include "velloran_ui_app/properties/dispatch.hpp"

#include <optional>
#include <string>

#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/multiple.hpp"
#include "velloran_ui_app/properties/parts.hpp"
#include "velloran_ui_app/properties/path_panel.hpp"
#include "velloran_ui_app/properties/project.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties {

namespace {

using S = PanelSelection;

constexpr std::string_view kResetPrefix = "reset.";
constexpr std::string_view kResetAll = "reset.all";

// The result points into the snapshot, so it must not outlive it; an unknown id gives null.
const records::GroupDto* find_group(const PanelSnapshot& snapshot, std::string_view id) {
    for (const records::GroupDto& group : snapshot.groups) {
        if (group.id == id) {
            return &group;
        }
    }
    return nullptr;
}

// Tab keys go through tabs_edit, which may keep texts in the draft, and the other keys become at
// most one field effect. An id that is not in the snapshot gives no effects.
std::vector<PanelEffect> one_operation(const PanelSnapshot& snapshot, PanelDraft& draft,
                                       const std::string& id, std::string_view key,
                                       std::string_view value) {
    const records::OperationDto* operation = find_operation(snapshot.operations, id);
    if (operation == nullptr) {
        return {};
    }
    const auto* type = find_operation_type(snapshot.operation_types, operation->type);
    // Held texts count only for the operation they were typed for; those of another operation are
    // passed over. The pointer reads from the draft, so it must be used before held_tabs is
    // replaced below.
    const TabsTexts* held =
        draft.held_tabs && draft.held_tabs->operation_id == id ? &draft.held_tabs->texts : nullptr;
    if (key.starts_with("tabs.")) {
        TabsEdit edit = tabs_edit(*operation, held, key, value);
        // Worked out before the effect is moved into the result. Texts that are still held are not
        // marked as sent, even if an effect came with them.
        const bool sent = !edit.held && edit.effect &&
                          std::holds_alternative<PanelEffect::SetOperationTabs>(edit.effect->value);
        // The texts stay shown until the record they make is stored.
        if (edit.held || sent) {
            draft.held_tabs = HeldTabs{id, std::move(edit.texts), sent};
        }
        if (!edit.effect) {
            return {};
        }
        return {std::move(*edit.effect)};
    }
    auto effect = operation_field_effect(*operation, type, held, key, value);
    if (!effect) {
        // A number that does not read is said at its row, which then shows
        // what is stored again, instead of keeping a text the job ignores.
        if (auto unreadable = unreadable_number_text(type, key, value)) {
            draft.refused = RefusedWrite{std::string(key), std::move(*unreadable)};
        }
        return {};
    }
    return {std::move(*effect)};
}

// The same edit for each selected operation, in the order of the ids. Ids without an operation,
// and operations the edit yields no effect for, are skipped, so there can be fewer effects than
// ids. No held tab texts are passed, as those belong to a single operation.
std::vector<PanelEffect> several_operations(const PanelSnapshot& snapshot,
                                            const std::vector<std::string>& ids,
                                            std::string_view key, std::string_view value) {
    std::vector<PanelEffect> effects;
    for (const std::string& id : ids) {
        const records::OperationDto* operation = find_operation(snapshot.operations, id);
        if (operation == nullptr) {
            continue;
        }
        const auto* type = find_operation_type(snapshot.operation_types, operation->type);
        if (auto effect = operation_field_effect(*operation, type, nullptr, key, value)) {
            effects.push_back(std::move(*effect));
        }
    }
    return effects;
}

// The reset buttons of groups and the "Reset all" of operations; none when
// the key is an operation row's own reset (or no reset at all).
std::optional<std::vector<PanelEffect>> reset_button(const PanelSelection& selection,
                                                     const PanelSnapshot& snapshot,
                                                     std::string_view key) {
    // The bare prefix "reset." names no field, so it is not taken as a reset here.
    if (key.size() <= kResetPrefix.size() || !key.starts_with(kResetPrefix)) {
        return std::nullopt;
    }
    if (const auto* group = std::get_if<S::Group>(&selection.value)) {
        if (const records::GroupDto* found = find_group(snapshot, group->id)) {
            const std::vector<std::string> ids =
                operation_direct_children(snapshot.groups, found->child_ids);
            std::optional<std::string_view> rest;
            // An unset rest stands for the whole group being reset. Otherwise it is what follows
            // the prefix: "reset.depth" gives "depth", as a view into the key.
            if (key != kResetAll) {
                rest = key.substr(kResetPrefix.size());
            }
            return reset_group(snapshot, ids, rest);
        }
        return std::nullopt;
    }
    // Outside a group, "reset.all" is the one key taken here. A row's own "reset.depth" goes on to
    // the normal handling of the operation.
    if (key != kResetAll) {
        return std::nullopt;
    }
    if (const auto* several = std::get_if<S::Operations>(&selection.value)) {
        return reset_operations(snapshot, several->ids);
    }
    if (const auto* one = std::get_if<S::Operation>(&selection.value)) {
        return reset_operations(snapshot, {one->id});
    }
    return std::nullopt;
}

}  // namespace

std::vector<PanelEffect> dispatch_property_edit(const PanelSelection& selection,
                                                const PanelSnapshot& snapshot, PanelDraft& draft,
                                                std::string_view key, std::string_view value) {
    // A refusal stands until the user edits again.
    draft.refused.reset();
    // An empty list still ends the edit here; nullopt is what lets it go on to the handlers below.
    if (auto resets = reset_button(selection, snapshot, key)) {
        return std::move(*resets);
    }
    return std::visit(
        [&](const auto& variant) -> std::vector<PanelEffect> {
            using V = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<V, S::Operation>) {
                return one_operation(snapshot, draft, variant.id, key, value);
            } else if constexpr (std::is_same_v<V, S::Operations>) {
                for (const std::string& id : variant.ids) {
                    const records::OperationDto* operation =
                        find_operation(snapshot.operations, id);
                    if (operation == nullptr) {
                        continue;
                    }
                    const auto* type =
                        find_operation_type(snapshot.operation_types, operation->type);
                    // The first operation whose type cannot read the number sets the refusal. The
                    // loop then stops, but the effects are still asked for below, so the refusal
                    // does not by itself hold back the other operations.
                    if (auto unreadable = unreadable_number_text(type, key, value)) {
                        draft.refused = RefusedWrite{std::string(key), std::move(*unreadable)};
                        break;
                    }
                }
                return several_operations(snapshot, variant.ids, key, value);
            } else if constexpr (std::is_same_v<V, S::Group>) {
                const records::GroupDto* group = find_group(snapshot, variant.id);
                if (group == nullptr) {
                    return {};
                }
                return group_edit(snapshot, *group, key, value);
            } else if constexpr (std::is_same_v<V, S::Project>) {
                // As with several operations, a noted refusal does not end the edit: project_edit
                // still decides which effects there are.
                if (auto unreadable = unreadable_setup_number(key, value)) {
                    draft.refused = RefusedWrite{std::string(key), std::move(*unreadable)};
                }
                return project_edit(snapshot, key, value);
            } else if constexpr (std::is_same_v<V, S::Part>) {
                return part_modifier_effect(snapshot, variant.id, key, value);
            } else if constexpr (std::is_same_v<V, S::Path>) {
                return path_dogbone_effect(snapshot, variant.part_id, variant.path_id, draft, key,
                                           value);
            } else {
                // A tool's panel and no panel have nothing to edit.
                return {};
            }
        },
        selection.value);
}

}  // namespace velloran_ui_app::properties
