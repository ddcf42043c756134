#pragma once
// How the session compares the records its observable lists hold, so that a
// list reconciled against a fresh snapshot notifies only real changes: JSON
// objects compare as maps (the order of their entries does not matter) and
// JSON numbers only within their kind (1 and 1.0 differ, since the server
// wrote them differently and a form shows them differently).

#include <string_view>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"

namespace velloran_ui_session {

// Same kind (null, boolean, number, text, array, object) and equal contents;
// numbers only when both are non-negative integers, both negative integers
// or both floating-point, of the same value; objects with the same number of
// entries, every key of one mapping to an equal value in the other.
bool json_equal(const velloran_client::records::JsonValue& a,
                const velloran_client::records::JsonValue& b);

// Every field; JSON fields by json_equal.
bool same_tool_preset(const velloran_client::records::ToolPresetDto& a,
                      const velloran_client::records::ToolPresetDto& b);
bool same_tool(const velloran_client::records::ToolDto& a,
               const velloran_client::records::ToolDto& b);
bool same_operation(const velloran_client::records::OperationDto& a,
                    const velloran_client::records::OperationDto& b);
bool same_group(const velloran_client::records::GroupDto& a,
                const velloran_client::records::GroupDto& b);
// The part record, then its paths pairwise.
bool same_part_state(const velloran_client::records::PartStateDto& a,
                     const velloran_client::records::PartStateDto& b);

// The key of each list element: its id (a part state's part id).
inline std::string_view key_of(const velloran_client::records::ToolPresetDto& item) {
    return item.id;
}
inline std::string_view key_of(const velloran_client::records::ToolDto& item) {
    return item.id;
}
inline std::string_view key_of(const velloran_client::records::OperationDto& item) {
    return item.id;
}
inline std::string_view key_of(const velloran_client::records::GroupDto& item) {
    return item.id;
}
inline std::string_view key_of(const velloran_client::records::PartStateDto& item) {
    return item.part.id;
}

}  // namespace velloran_ui_session
