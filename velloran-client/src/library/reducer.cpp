/*
 * Applies one library event to a snapshot the caller owns and reports what was observed. The kind
 * selects the list and the reader for its records, and one template then does the work for all
 * four kinds: delete by id, or read the record and insert or replace it. The snapshot is changed
 * in place, so a caller that shares it must pass a copy.
 */
#include "velloran_client/library/reducer.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::library {

namespace {

using records::JsonValue;

// The text of the payload member `key`, empty when the payload is no object
// or has no such member.
std::string member_text(const JsonValue& data, const std::string& key) {
    if (!data.is_object()) {
        return {};
    }
    const auto found = data.find(key);
    return found == data.end() ? std::string() : reducer::value_as_text(*found);
}

template <class T>
using Reader = records::ReadResult<T> (*)(const JsonValue&);

template <class T>
rest::ClientResult<ObservedLibraryEvent> apply_to(std::vector<T>& list, Reader<T> reader,
                                                  std::string_view kind, std::string_view action,
                                                  const JsonValue& data) {
    const std::string kind_text(kind);
    // A deletion carries just the id, under the kind's name plus "_id". It is reported even when
    // no entry had that id, so a repeated deletion is harmless and a wait for it still ends.
    if (action == "deleted") {
        const std::string id = member_text(data, kind_text + "_id");
        std::erase_if(list, [&](const T& entry) { return entry.id == id; });
        return ObservedLibraryEvent{kind_text, std::string(action), id, std::nullopt};
    }
    // Every other action is treated as an upsert, whatever its name. The record is read before the
    // list is touched, so a malformed payload leaves the list as it was.
    const JsonValue& member = reducer::payload_member(data, kind);
    auto read = reader(member);
    if (!read) {
        return std::unexpected(ClientError::invalid_state("malformed library " + kind_text + ": " +
                                                          read.error().message));
    }
    const auto same = std::find_if(list.begin(), list.end(),
                                   [&](const T& entry) { return entry.id == read->id; });
    if (same != list.end()) {
        *same = *read;
    } else {
        // An unknown id goes to the end, while a known one keeps its position.
        list.push_back(*read);
    }
    // The list already holds its own copy, so the record can be moved into the result.
    return ObservedLibraryEvent{kind_text, std::string(action), member_text(member, "id"),
                                LibraryEntity(std::move(*read))};
}

}  // namespace

rest::ClientResult<ObservedLibraryEvent> apply_library_event(LibrarySnapshot& snapshot,
                                                             std::string_view kind,
                                                             std::string_view action,
                                                             const JsonValue& data) {
    if (kind == kMachine) {
        return apply_to(snapshot.machines, &records::read_machine_value, kind, action, data);
    }
    if (kind == kTool) {
        return apply_to(snapshot.tools, &records::read_value<ToolDto>, kind, action, data);
    }
    if (kind == kMaterial) {
        return apply_to(snapshot.materials, &records::read_value<MaterialDto>, kind, action, data);
    }
    if (kind == kToolPreset) {
        return apply_to(snapshot.tool_presets, &records::read_tool_preset_value, kind, action,
                        data);
    }
    return std::unexpected(ClientError::invalid_state("unknown library kind " + std::string(kind)));
}

}  // namespace velloran_client::library
