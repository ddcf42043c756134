#pragma once
// The panels that are not one record's: several operations merged into one
// form (rows they share, "(differs)" where their values part) and an
// operation group with its bulk rows.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// One bulk row of the group panel and the operation property it stands for.
struct BulkField {
    std::string_view key;
    std::string_view label;
    std::string_view property;
};

inline constexpr std::array<BulkField, 7> kBulkFields = {{
    {"bulk.start_depth", "Start Depth", "startDepth"},
    {"bulk.end_depth", "End Depth", "endDepth"},
    {"bulk.h_feed", "H Feed Rate", "hFeedRate"},
    {"bulk.v_feed", "V Feed Rate", "vFeedRate"},
    {"bulk.rpm", "Spindle RPM", "rpm"},
    {"bulk.depth_of_cut", "Depth of Cut", "depthOfCut"},
    {"bulk.stepover", "Stepover", "stepover"},
}};

// The rows of several operations, with the "Changed" row counting all.
[[nodiscard]] std::vector<FormField> build_operations_panel(const PanelSnapshot& snapshot,
                                                            const std::vector<std::string>& ids,
                                                            const PanelDraft& draft);
// The bulk rows (in table order) whose property differs from its default on
// at least one of the group's direct operation children.
[[nodiscard]] std::vector<BulkField> overridden_bulk_fields(const PanelSnapshot& snapshot,
                                                            const records::GroupDto& group);
[[nodiscard]] std::vector<FormField> build_group_panel(const PanelSnapshot& snapshot,
                                                       const records::GroupDto& group);

// An edit of a group's own rows (not its resets): a bulk value for each of
// its direct operations, the preset picker or the auto-optimize flag.
[[nodiscard]] std::vector<PanelEffect> group_edit(const PanelSnapshot& snapshot,
                                                  const records::GroupDto& group,
                                                  std::string_view key, std::string_view value);
// "Reset all" of one or several operations: one batched write of every
// changed property of each, none when nothing is changed.
[[nodiscard]] std::vector<PanelEffect> reset_operations(const PanelSnapshot& snapshot,
                                                        const std::vector<std::string>& ids);
// A reset of a group's bulk rows on its direct operations: all seven with no
// key rest ("reset.all"), one for "reset." + a bulk key, none for another.
[[nodiscard]] std::vector<PanelEffect> reset_group(const PanelSnapshot& snapshot,
                                                   const std::vector<std::string>& ids,
                                                   std::optional<std::string_view> key_rest);

}  // namespace velloran_ui_app::properties
