#include "velloran_client/records/undo_state.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<UndoStateDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&UndoStateDto::can_undo>("can_undo"),
        field<&UndoStateDto::can_redo>("can_redo"),
        field<&UndoStateDto::next_undo_description>("next_undo_description"),
        field<&UndoStateDto::next_redo_description>("next_redo_description"),
    };
    static constexpr RecordSpec kSpec{"UndoStateDto", "struct UndoStateDto", kFields};
    return kSpec;
}

ReadResult<UndoStateDto> read_undo_state_value(const JsonValue& value) {
    return read_value<UndoStateDto>(value);
}

}  // namespace velloran_client::records
