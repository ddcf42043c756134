#pragma once
// The client's record of one node of a project's operation tree, a machining
// operation or a group (type "group"), as the server reports it, and the
// application of property events to it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/client_error.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

struct OperationDto {
    std::string id;
    std::string type;  // the kind (snake_case) or "group", unchecked
    std::string name;
    bool enabled = false;
    // The node's own flag and every ancestor group's.
    bool effective_enabled = false;
    std::optional<std::string> parent_group_id;
    std::optional<std::string> tool_preset_id;
    std::optional<PathRefDto> edge;
    std::vector<PathRefDto> islands;
    // Property key (camelCase) to its value, null for an unset supported
    // property; keys in the order read, later keys appended.
    JsonValue properties = JsonValue::object();
    // The values after the cascade, under the same keys.
    JsonValue resolved = JsonValue::object();
    std::optional<TabsSpecDto> tabs;
    std::optional<PathSelectorDto> selector;
    std::vector<std::string> validation;
    std::optional<Vec3> entry_point;
    // The node's own entry-strategy override; none: from the preset and groups.
    std::optional<EntryStrategyDto> op_entry_strategy;
    // What the selector matches at this revision; none without a selector.
    std::optional<std::vector<PathRefDto>> matched_paths;
    bool surface_attached = false;
    bool image_attached = false;
    friend bool operator==(const OperationDto&, const OperationDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<OperationDto>);

// A JSON array of operations from the whole text of an answer, in array order.
[[nodiscard]] ReadResult<std::vector<OperationDto>> read_operation_list(std::string_view text);
// The same from a reader standing at the array (inside a larger answer).
[[nodiscard]] bool read_operation_list(TextReader& in, std::vector<OperationDto>& out);

// The property key under which an edit of the node's entry-strategy
// override travels in property events.
inline constexpr std::string_view kOpEntryStrategyKey = "opEntryStrategy";

// Applies the data of an "operation.properties.changed" event (or one entry
// of "operations.properties.changed") to `operation`: `properties` merged in
// (existing keys keep their place, new keys appended, `opEntryStrategy` set
// or cleared the override and is not stored), then `resolved` when given.
// Fails with ClientError::InvalidState "malformed event payload for " +
// `properties`, `EntryStrategyDto` or `resolved` + ": " + the reader's
// message; the first two leave the record untouched, the last leaves the
// properties applied.
[[nodiscard]] std::expected<void, ClientError> apply_operation_properties_event(
    OperationDto& operation, const JsonValue& data);

}  // namespace velloran_client::records
