/*
 * Gives move types their printed names and tells which of them count as positional.
 */
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::plan {

std::string_view to_string(MoveType type) {
    // Looked up by the enumerator's value, so the names must stand in MoveType's own order; a new
    // type needs its name here.
    constexpr std::array<std::string_view, 11> kNames = {
        "RAPID",       "LINEAR",  "TRAVERSE",      "ARC_CW",  "ARC_CCW", "DWELL",
        "TOOL_CHANGE", "COMMENT", "SPINDLE_SPEED", "COOLANT", "PAUSE"};
    return kNames[static_cast<size_t>(type)];
}

bool is_positional(MoveType type) {
    switch (type) {
        case MoveType::Rapid:
        case MoveType::Linear:
        case MoveType::Traverse:
        case MoveType::ArcCw:
        case MoveType::ArcCcw:
        case MoveType::ToolChange:
            return true;
        default:
            return false;
    }
}

}  // namespace rid_uri::toolpath::plan
