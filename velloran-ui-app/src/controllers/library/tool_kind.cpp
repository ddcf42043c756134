/*
 * Looks up a tool kind by its id text, ignoring letter case; an unknown text reads as a flat
 * endmill or, in the other function, as not known.
 */
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

#include <optional>
#include <string>

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

std::optional<ToolKind> find_tool_kind(std::string_view text) {
    // Only the input is lowered, so the table's ids must be in lower case.
    const std::string lower = lib_base::unicode::to_lowercase(text);
    for (const ToolKindTexts& texts : kToolKinds) {
        if (texts.id == lower) {
            return texts.kind;
        }
    }
    return std::nullopt;
}

}  // namespace

ToolKind parse_tool_kind(std::string_view text) {
    return find_tool_kind(text).value_or(ToolKind::FlatEndmill);
}

bool is_known_tool_kind(std::string_view text) {
    return find_tool_kind(text).has_value();
}

}  // namespace velloran_ui_app::controllers::library
