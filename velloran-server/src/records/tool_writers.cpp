// The value and compact writers of the tool and preset records.

#include "records/tool_write.hpp"

namespace velloran_server::records {
namespace {

// Opens and closes the array itself and calls `write` once per record, so an empty vector still
// gives an empty array. It builds its own text emitter on `out`, where the single-record writers
// go through json::to_text.
template <class Record, class Write>
void write_array(std::string& out, const std::vector<Record>& records, Write write) {
    json::TextEmitter e(out);
    e.begin_array();
    for (const Record& record : records)
        write(e, record);
    e.end_array();
}

}  // namespace

// The generic lambda lets the one template write_tool_preset run on either sink, so the value and
// text forms have the same keys in the same order.
nlohmann::ordered_json tool_preset_dto_to_value(const ToolPresetDto& record) {
    return json::to_value(record, [](auto& e, const auto& r) { write_tool_preset(e, r); });
}
void write_tool_preset_dto(std::string& out, const ToolPresetDto& record) {
    json::to_text(out, record, [](auto& e, const auto& r) { write_tool_preset(e, r); });
}
void write_tool_preset_dtos(std::string& out, const std::vector<ToolPresetDto>& records) {
    write_array(out, records, [](auto& e, const auto& r) { write_tool_preset(e, r); });
}

nlohmann::ordered_json tool_dto_to_value(const ToolDto& record) {
    return json::to_value(record, [](auto& e, const auto& r) { write_tool(e, r); });
}
void write_tool_dto(std::string& out, const ToolDto& record) {
    json::to_text(out, record, [](auto& e, const auto& r) { write_tool(e, r); });
}
// Each element is written by the same write_tool as a single tool.
void write_tool_dtos(std::string& out, const std::vector<ToolDto>& records) {
    write_array(out, records, [](auto& e, const auto& r) { write_tool(e, r); });
}

}  // namespace velloran_server::records
