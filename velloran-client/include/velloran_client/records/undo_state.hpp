#pragma once
// A project's undo and redo stacks as the Edit menu shows them: whether each
// is possible and the label of the command on top of each.

#include <optional>
#include <string>
#include <type_traits>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

struct UndoStateDto {
    bool can_undo = false;
    bool can_redo = false;
    std::optional<std::string> next_undo_description;
    std::optional<std::string> next_redo_description;
    friend bool operator==(const UndoStateDto&, const UndoStateDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<UndoStateDto>);

// The payload's "state" of "project.undo.state.changed".
[[nodiscard]] ReadResult<UndoStateDto> read_undo_state_value(const JsonValue& value);

}  // namespace velloran_client::records
