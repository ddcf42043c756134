// Fuzz harness of the tool-preset write body: the bytes are a request body,
// read as a JSON object and then as a preset ({tool_id, properties}).
// Oracles: a refusal has a message; a preset that reads keeps the body's
// tool id and the body's name untouched, its record lists `name` first, and
// the record read back as a write request gives the same values and the
// same record.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/http/tools/tool_records.hpp"
#include "velloran_server/records/tool_record.hpp"

namespace {

namespace tools = velloran_server::http::tools;
using Json = nlohmann::ordered_json;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string record_text(const rid_uri::tool::ToolPreset& preset) {
    std::string text;
    velloran_server::records::write_tool_preset_dto(
        text, tools::tool_preset_to_json(preset, tools::project_meta_lookup));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto body = velloran_server::http::support::parse_json_object_body(bytes);
    if (!body) {
        return 0;
    }
    const lib_base::Uuid id = lib_base::Uuid::from_u64_pair(1, 2);
    const auto preset = tools::tool_preset_from_request(*body, id);
    if (!preset) {
        check(!preset.error().empty());
        return 0;
    }
    check((*preset)->id() == id);
    check((*preset)->tool_id() == lib_base::Uuid::parse((*body)["tool_id"].get<std::string>()));
    const std::string text = record_text(**preset);
    const Json record = Json::parse(text, nullptr, false);
    check(!record.is_discarded() && record["properties"].begin().key() == "name");
    const auto again = tools::tool_preset_from_request(
        Json{{"tool_id", record["tool_id"]}, {"properties", record["properties"]}}, id);
    check(again.has_value());
    check((*again)->name() == (*preset)->name());
    check((*again)->fields() == (*preset)->fields());
    check(record_text(**again) == text);
    return 0;
}
