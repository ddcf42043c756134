#include "velloran_client/records/group.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<EntryStrategyDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&EntryStrategyDto::type>("type"),
        field<&EntryStrategyDto::ramp_angle>("ramp_angle"),
    };
    static constexpr RecordSpec kSpec{"EntryStrategyDto", "struct EntryStrategyDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<GroupDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&GroupDto::id>("id"),
        field<&GroupDto::type>("type"),
        field<&GroupDto::child_ids>("child_ids"),
        field<&GroupDto::tool_preset_id>("tool_preset_id"),
        field<&GroupDto::h_feed_rate>("h_feed_rate"),
        field<&GroupDto::v_feed_rate>("v_feed_rate"),
        field<&GroupDto::depth_of_cut>("depth_of_cut"),
        field<&GroupDto::stepover>("stepover"),
        field<&GroupDto::rpm>("rpm"),
        field<&GroupDto::direction>("direction"),
        field<&GroupDto::coolant>("coolant"),
        field<&GroupDto::finish_pass>("finish_pass"),
        field<&GroupDto::spring_pass>("spring_pass"),
        field<&GroupDto::clear_shoulders>("clear_shoulders"),
        field<&GroupDto::expanded>("expanded"),
        field<&GroupDto::auto_optimize>("auto_optimize"),
        field<&GroupDto::entry_strategy>("entry_strategy"),
        field<&GroupDto::lead_type>("lead_type"),
        field<&GroupDto::lead_radius>("lead_radius"),
        field<&GroupDto::lead_length>("lead_length"),
        field<&GroupDto::lead_overlap>("lead_overlap"),
        field<&GroupDto::side>("side"),
    };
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
