#include "velloran_client/records/undo_state.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/part.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<UndoStateDto>) {
    static constexpr auto kWire = velloran_wire::undo_state_fields<UndoStateDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"UndoStateDto", "struct UndoStateDto", kFields};
    return kSpec;
}

ReadResult<UndoStateDto> read_undo_state_value(const JsonValue& value) {
    return read_value<UndoStateDto>(value);
}

}  // namespace velloran_client::records
