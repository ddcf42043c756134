#pragma once
// The panels that are not one record's: several operations merged into one
// form (rows they share, "(differs)" where their values part) and an
// operation group with its bulk rows.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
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

}  // namespace velloran_ui_app::properties
