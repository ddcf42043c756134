#include "velloran_client/records/operation.hpp"

#include <array>
#include <utility>

#include "records/wire_reader_table.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<OperationDto>) {
    static constexpr auto kWire = velloran_wire::operation_fields<OperationDto>();
    static constexpr auto kFields =
        with_fields(wire_field_specs<kWire>(),
                    std::array{
                        field<&OperationDto::properties, ValueMapCodec>(
                            wire_key<kWire, &OperationDto::properties>),
                        field<&OperationDto::resolved, ValueMapCodec>(
                            wire_key<kWire, &OperationDto::resolved>, Absence::NullGivesDefault),
                        field<&OperationDto::validation>(wire_key<kWire, &OperationDto::validation>,
                                                         Absence::NullGivesDefault),
                    });
    static constexpr RecordSpec kSpec{"OperationDto", "struct OperationDto", kFields};
    return kSpec;
}

ReadResult<std::vector<OperationDto>> read_operation_list(std::string_view text) {
    return read_text<std::vector<OperationDto>>(text);
}

bool read_operation_list(TextReader& in, std::vector<OperationDto>& out) {
    return read_from(in, out);
}

namespace {

const JsonValue* member(const JsonValue& data, std::string_view key) {
    if (!data.is_object()) {
        return nullptr;
    }
    const auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
}

// Removes `key` (present) from an object, the last entry moving into its
// place.
JsonValue swap_remove(JsonValue& map, std::string_view key) {
    std::vector<JsonValue::iterator> entries;
    entries.reserve(map.size());
    size_t at = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key() == key) {
            at = entries.size();
        }
        entries.push_back(it);
    }
    JsonValue removed = std::move(*entries[at]);
    entries[at] = entries.back();
    entries.pop_back();
    JsonValue rest = JsonValue::object();
    for (const auto& it : entries) {
        rest[it.key()] = std::move(*it);
    }
    map = std::move(rest);
    return removed;
}

// Existing keys take the new value in place; new keys are appended in the
// order of `changes`.
void merge(JsonValue& into, const JsonValue& changes) {
    if (!into.is_object()) {
        into = JsonValue::object();
    }
    for (const auto& [key, value] : changes.items()) {
        into[key] = value;
    }
}

}  // namespace

std::expected<void, ClientError> apply_operation_properties_event(OperationDto& operation,
                                                                  const JsonValue& data) {
    auto properties = read_payload_map(member(data, "properties"), "properties");
    if (!properties) {
        return std::unexpected(ClientError::invalid_state(std::move(properties.error())));
    }
    std::optional<std::optional<EntryStrategyDto>> strategy;
    if (properties->contains(kOpEntryStrategyKey)) {
        const JsonValue value = swap_remove(*properties, kOpEntryStrategyKey);
        if (value.is_null()) {
            strategy.emplace();
        } else {
            auto read = entry_strategy_from_value(value);
            if (!read) {
                return std::unexpected(ClientError::invalid_state(
                    "malformed event payload for EntryStrategyDto: " + read.error().message));
            }
            strategy.emplace(std::move(*read));
        }
    }
    if (strategy) {
        operation.op_entry_strategy = std::move(*strategy);
    }
    merge(operation.properties, *properties);

    const JsonValue* resolved_member = member(data, "resolved");
    if (resolved_member == nullptr || resolved_member->is_null()) {
        return {};
    }
    auto resolved = read_payload_map(resolved_member, "resolved");
    if (!resolved) {
        return std::unexpected(ClientError::invalid_state(std::move(resolved.error())));
    }
    merge(operation.resolved, *resolved);
    return {};
}

}  // namespace velloran_client::records
