#pragma once
// New library tools: the "Add Tool" form's kind labels, the template of
// each kind, and the creation writes that select the new tool when the
// replica holds it. A duplicate is created the same way from its own
// record.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::controllers::library {

class ToolLibraryModel;

// The labels the "Add Tool" form offers, in order: the kinds' display
// names.
std::vector<std::string> add_tool_labels();

// The kind whose display name is exactly the label; a flat endmill for
// any other text.
ToolKind kind_of_add_tool_label(std::string_view label);

// The built-in tool of the kind: "New " and its label, full geometry,
// no manual tool change, nothing else.
ToolRecord tool_template(ToolKind kind);

// The form's answer: none does nothing; otherwise the template of the
// chosen "kind" is created and selected.
void answer_add_tool(const std::shared_ptr<ToolLibraryModel>& model,
                     std::optional<FormValues> answer);

// The creation writes (busy set here): the template of the kind, or the
// tool the record describes.
void create_tool_from_template(const std::shared_ptr<ToolLibraryModel>& model, ToolKind kind);
void create_tool_from_form(const std::shared_ptr<ToolLibraryModel>& model, const ToolRecord& tool);

}  // namespace velloran_ui_app::controllers::library
