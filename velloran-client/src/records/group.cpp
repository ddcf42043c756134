#include "velloran_client/records/group.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/entry_strategy.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<EntryStrategyDto>) {
    static constexpr auto kWire = velloran_wire::entry_strategy_fields<EntryStrategyDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"EntryStrategyDto", "struct EntryStrategyDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<GroupDto>) {
    static constexpr auto kWire = velloran_wire::group_fields<GroupDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"GroupDto", "struct GroupDto", kFields};
    return kSpec;
}

ReadResult<GroupDto> read_group_value(const JsonValue& value) {
    return read_value<GroupDto>(value);
}

bool read_group_list(TextReader& in, std::vector<GroupDto>& out) {
    return read_from(in, out);
}

ReadResult<EntryStrategyDto> entry_strategy_from_value(const JsonValue& value) {
    return read_value<EntryStrategyDto>(value);
}

bool read_entry_strategy(TextReader& in, std::optional<EntryStrategyDto>& out) {
    return read_from(in, out);
}

std::expected<JsonValue, std::string> read_payload_map(const JsonValue* member,
                                                       std::string_view name) {
    static const JsonValue kNull;
    auto map = read_value<JsonValue, ValueMapCodec>(member != nullptr ? *member : kNull);
    if (!map) {
        return std::unexpected("malformed event payload for " + std::string(name) + ": " +
                               map.error().message);
    }
    return std::move(*map);
}

}  // namespace velloran_client::records
