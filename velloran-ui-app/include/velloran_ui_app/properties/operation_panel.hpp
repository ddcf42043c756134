#pragma once
// The rows of one operation's panel: the fixed rows, its property rows and
// the sections its type and its own data call for (image, edge, islands,
// entry point, selector, entry strategy, holding tabs).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

enum class OperationSection : uint8_t {
    Image = 0,
    Tabs = 1,
    Entry = 2,
    Edge = 3,
    Islands = 4,
    Selector = 5,
};

// What the panel looked up once for the section rows.
struct OperationSectionContext {
    std::optional<std::string> edge_text;
    // The holding-tab texts not stored yet, when they are this operation's.
    std::optional<HeldTabs> held_tabs;
    const records::OperationTypeDto* type = nullptr;
};

// Empty when no operation node has that id.
[[nodiscard]] std::vector<FormField> build_operation_panel(const PanelSnapshot& snapshot,
                                                           std::string_view operation_id,
                                                           const PanelDraft& draft);
// The panel of an operation already found in the snapshot.
[[nodiscard]] std::vector<FormField> build_operation_panel(const PanelSnapshot& snapshot,
                                                           const records::OperationDto& operation,
                                                           const PanelDraft& draft);
// Appends one section's rows.
void operation_section_rows(std::vector<FormField>& rows, const records::OperationDto& operation,
                            const OperationSectionContext& context, OperationSection section);
// The text a selector row shows; "" without a selector.
[[nodiscard]] std::string selector_field_text(
    const std::optional<records::PathSelectorDto>& selector, std::string_view key);
// "key=value" pairs in key order joined by ", "; "" for none.
[[nodiscard]] std::string tags_text(const std::optional<records::StringMap>& tags);

}  // namespace velloran_ui_app::properties
