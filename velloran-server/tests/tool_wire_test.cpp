// The tool and preset records' one declaration against what uses it: the
// API document the server serves at /openapi.json (Tool, ToolPreset,
// ToolWrite, ToolPresetWrite and LibraryMeta: each field's key, order and
// kind), the record writers' keys in both forms, and the body readers,
// whose refusals name the declared keys.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library_routes_rig.hpp"
#include "velloran_server/http/library/tool_preset_routes.hpp"
#include "velloran_server/http/library/tool_routes.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_wire/tool.hpp"
#include "wire_document.hpp"

namespace velloran_server::tool_wire_test {
namespace {

namespace lib = http::library;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using namespace testing::wire_document;

struct Described {
    const char* schema;
    std::vector<wire::FieldInfo> fields;
    bool record;  // a record writes every member; a body needs only some
};

TEST(ToolWire, TheDocumentDescribesTheDeclaredRecordsAndBodies) {
    const std::vector<Described> cases = {
        {"Tool", infos(wire::tool_record_fields<records::ToolDto>()), true},
        {"ToolWrite", infos(wire::tool_body_fields<records::ToolDto>()), false},
        {"ToolPreset", infos(wire::tool_preset_record_fields<records::ToolPresetDto>()), true},
        {"ToolPresetWrite", infos(wire::tool_preset_body_fields<records::ToolPresetDto>()), false},
        {"LibraryMeta", infos(wire::library_meta_fields<records::LibraryMeta>()), true},
    };
    for (const Described& c : cases) {
        SCOPED_TRACE(c.schema);
        const Json& schema = schemas().at(c.schema);
        EXPECT_EQ(keys(schema.at("properties")), names(c.fields));
        if (c.record) {
            EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), names(c.fields));
        }
        for (const wire::FieldInfo& field : c.fields) {
            Json property = schema.at("properties").at(std::string(field.name));
            property.erase("description");
            expect_described(field, property);
        }
    }
}

// Both forms of each writer, over records whose every member is set: the
// declared keys in order, the library state's too.
TEST(ToolWire, TheRecordWritersWriteTheDeclaredKeysInOrder) {
    const records::LibraryMeta meta{.is_default = true, .is_user_modified = true};
    const records::ToolDto tool{"t-1", "drill", Json{{"name", "D"}}, meta, {"o-1"}};
    const records::ToolPresetDto preset{"p-1", "t-1", Json{{"name", "P"}}, meta};
    const auto meta_names = names(infos(wire::library_meta_fields<records::LibraryMeta>()));

    std::string text;
    records::write_tool_dto(text, tool);
    const std::vector<Json> tools = {Json::parse(text), records::tool_dto_to_value(tool)};
    text.clear();
    records::write_tool_preset_dto(text, preset);
    const std::vector<Json> presets = {Json::parse(text),
                                       records::tool_preset_dto_to_value(preset)};
    for (const Json& written : tools) {
        EXPECT_EQ(keys(written), names(infos(wire::tool_record_fields<records::ToolDto>())));
        EXPECT_EQ(keys(written.at("meta")), meta_names);
        EXPECT_EQ(written.at("origin_ids"), Json::array({"o-1"}));
    }
    for (const Json& written : presets) {
        EXPECT_EQ(keys(written),
                  names(infos(wire::tool_preset_record_fields<records::ToolPresetDto>())));
        EXPECT_EQ(keys(written.at("meta")), meta_names);
    }
}

// A body member the reader needs, missing or of the wrong kind, is refused
// naming its declared key; so is an origin that is no UUID.
TEST(ToolWire, TheBodyReadersRefuseNamingTheDeclaredKeys) {
    using Route =
        server::ApiResponse (*)(const lib::LibraryRoutesState&, const server::ApiRequest&);
    const std::string flat = "d0000003-0000-0000-0000-000000000001";
    const Json tool = {
        {"kind", "flat_endmill"},
        {"properties",
         {{"name", "E"}, {"diameter", 6.0}, {"height", 20.0}, {"shankWidth", 6.0}, {"flutes", 2}}}};
    const Json preset = {
        {"tool_id", flat},
        {"properties",
         {{"name", "P"}, {"hFeedRate", 1200.0}, {"vFeedRate", 300.0}, {"rpm", 18000}}}};
    const auto without = [](Json body, std::string_view key) {
        body.erase(std::string(key));
        return body;
    };
    const auto with = [](Json body, std::string_view key, Json value) {
        body[std::string(key)] = std::move(value);
        return body;
    };
    constexpr std::string_view kind = wire::tool_field<&records::ToolDto::kind>().name;
    constexpr std::string_view bag = wire::tool_field<&records::ToolDto::properties>().name;
    constexpr std::string_view origins = wire::tool_field<&records::ToolDto::origin_ids>().name;
    constexpr std::string_view tool_id =
        wire::tool_preset_field<&records::ToolPresetDto::tool_id>().name;
    constexpr std::string_view preset_bag =
        wire::tool_preset_field<&records::ToolPresetDto::properties>().name;
    const struct {
        Route route;
        Json body;
        std::string_view key;
    } cases[] = {
        {lib::create_tool, without(tool, kind), kind},
        {lib::create_tool, with(tool, kind, 7), kind},
        {lib::create_tool, without(tool, bag), bag},
        {lib::create_tool, with(tool, bag, Json::array()), bag},
        {lib::create_tool, with(tool, origins, Json::array({"not-an-id"})), origins},
        {lib::create_tool_preset, without(preset, tool_id), tool_id},
        {lib::create_tool_preset, with(preset, tool_id, "not-an-id"), tool_id},
        {lib::create_tool_preset, without(preset, preset_bag), preset_bag},
        {lib::create_tool_preset, with(preset, preset_bag, "P"), preset_bag},
        {lib::create_tool_preset, with(preset, preset_bag, Json::object()), preset_bag},
    };
    testing::Rig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const server::ApiResponse answer =
            rig.call(c.route, server::Method::Post, std::nullopt, c.body.dump());
        EXPECT_EQ(answer.status, 422);
        const std::string message = testing::error_of(answer).value("message", "");
        EXPECT_TRUE(message.starts_with(c.key)) << message;
    }
    // The bodies the cases spoil are stored as they stand.
    for (const auto& [route, body] : {std::pair{Route(lib::create_tool), tool},
                                      std::pair{Route(lib::create_tool_preset), preset}}) {
        EXPECT_EQ(rig.call(route, server::Method::Post, std::nullopt, body.dump()).status, 204)
            << body.dump();
    }
}

}  // namespace
}  // namespace velloran_server::tool_wire_test
