// The tool and preset records' one declaration against what uses it: the
// API document the server serves at /openapi.json (Tool, ToolPreset,
// ToolWrite, ToolPresetWrite, LibraryMeta, the kind list, the import and a
// delete's references: each field's key, order and kind), the record
// writers' keys in both forms, the body readers, whose refusals name the
// declared keys, and the dimensions a kind is built from, which are the
// engine's descriptors.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library_routes_rig.hpp"
#include "velloran_server/http/library/tool_preset_routes.hpp"
#include "velloran_server/http/library/tool_routes.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/server/api_document.hpp"
#include "velloran_wire/library.hpp"
#include "velloran_wire/tool.hpp"
#include "wire_document.hpp"

namespace velloran_server::tool_wire_test {
namespace {

namespace lib = http::library;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using namespace testing::wire_document;

// Pairs a schema's name in the document with the fields declared for it. The row owns its field
// list, so the loop can hold references into it.
struct Described {
    const char* schema;
    std::vector<wire::FieldInfo> fields;
    bool record;  // a record writes every member; a body needs only some
};

TEST(ToolWire, TheDocumentDescribesTheDeclaredRecordsAndBodies) {
    // One DTO type supplies both its record list and its body list. The flag decides whether the
    // schema's required list is compared as well.
    const std::vector<Described> cases = {
        {"Tool", infos(wire::tool_record_fields<records::ToolDto>()), true},
        {"ToolWrite", infos(wire::tool_body_fields<records::ToolDto>()), false},
        {"ToolPreset", infos(wire::tool_preset_record_fields<records::ToolPresetDto>()), true},
        {"ToolPresetWrite", infos(wire::tool_preset_body_fields<records::ToolPresetDto>()), false},
        {"LibraryMeta", infos(wire::library_meta_fields<records::LibraryMeta>()), true},
    };
    for (const Described& c : cases) {
        SCOPED_TRACE(c.schema);
        // A name missing from the document makes at() throw, which ends the whole test, so the
        // rows after it are not reached.
        const Json& schema = schemas().at(c.schema);
        // The comparison covers order too. That works because Json is the ordered variant, which
        // keeps members as inserted, where plain nlohmann::json would sort them by name.
        EXPECT_EQ(keys(schema.at("properties")), names(c.fields));
        // Every member of a record must be listed as required, in declared order. For the two
        // write bodies the required list is left uncompared.
        if (c.record) {
            EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), names(c.fields));
        }
        for (const wire::FieldInfo& field : c.fields) {
            // Taken as a copy, since the next step removes the description and the shared document
            // must stay as parsed. The description is prose with no part in this comparison, and
            // erasing it does nothing where a property has none.
            Json property = schema.at("properties").at(std::string(field.name));
            property.erase("description");
            expect_described(field, property);
        }
    }
}

// The shapes the kind list and the import answer are written from.
struct KindShape {
    // This shape serves only as a template argument here, and no instance is built. The descriptor
    // list test uses it too, so a change to its members touches both tests.
    std::string discriminator;
    std::string display_name;
    std::string category;
    Json required_properties;
    Json optional_properties;
};

// Like the kind shape, it gives the field template a type to work on and is never filled.
struct ImportShape {
    std::vector<std::string> imported;
    std::vector<std::string> skipped;
};

TEST(ToolWire, TheDocumentDescribesTheKindListAndTheImport) {
    expect_record("ToolKind", infos(wire::tool_kind_fields<KindShape>()));
    expect_record("ToolImport", infos(wire::tool_import_fields<ImportShape>()));
    // Parsed once and kept for the life of the process. The reference below points into this
    // value, so it would dangle if the parsed document were a temporary.
    static const Json doc = Json::parse(server::api_document_text());
    const Json& body = doc.at("paths")
                           .at("/tools:import-vtdb")
                           .at("post")
                           .at("requestBody")
                           .at("content")
                           .at("application/json")
                           .at("schema");
    // The import's body schema is written inline under its path, so it is reached by walking the
    // path and not by a schema name. Its one declared member is the import path.
    expect_members_of(body, {wire::kImportPath});
}

// One shape for both directions: the record list and the body list of a material are each taken
// from it.
struct MaterialShape {
    std::string id;
    std::string name;
    std::optional<std::string> category;
    records::LibraryMeta meta;
};

TEST(LibraryWire, TheDocumentDescribesTheMaterialAndTheDescriptorLists) {
    expect_record("Material", infos(wire::material_record_fields<MaterialShape>()));
    expect_members("MaterialWrite", infos(wire::material_body_fields<MaterialShape>()));
    static const Json doc = Json::parse(server::api_document_text());
    const Json& lists = doc.at("paths")
                            .at("/tool_presets/descriptors")
                            .at("get")
                            .at("responses")
                            .at("200")
                            .at("content")
                            .at("application/json")
                            .at("schema");
    // The same declared list is held against the document here and against the route's real answer
    // below, so neither can drift from the declaration unnoticed.
    expect_members_of(lists, infos(wire::descriptor_list_fields<KindShape>()));
    testing::Rig rig;
    const server::ApiResponse answer =
        rig.call(lib::list_tool_preset_descriptors, server::Method::Get, std::nullopt, "");
    // Stops here on any other status, because an error body would only produce a misleading key
    // mismatch below.
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(keys(Json::parse(answer.body)),
              names(infos(wire::descriptor_list_fields<KindShape>())));
}

// Every entry of GET /tools/kinds holds the declared keys in order.
TEST(ToolWire, TheKindListIsWrittenWithTheDeclaredKeys) {
    testing::Rig rig;
    const server::ApiResponse answer =
        rig.call(lib::list_tool_kinds, server::Method::Get, std::nullopt, "");
    ASSERT_EQ(answer.status, 200);
    const Json kinds = Json::parse(answer.body);
    // Needed before the loop: an empty list would pass it without a single comparison.
    ASSERT_EQ(kinds.size(), http::tools::TOOL_KINDS.size());
    for (const Json& kind : kinds)
        EXPECT_EQ(keys(kind), names(infos(wire::tool_kind_fields<KindShape>())));
}

// The declared dimensions are the engine's: each is a descriptor of some
// kind, of the declared kind, and every kind is built from them.
TEST(ToolWire, TheDeclaredDimensionsAreTheKindsDescriptors) {
    // Gathers the descriptors of all kinds in one list. Duplicates may stay, since the search
    // below needs just one match.
    std::vector<rid_uri::property::PropertyDescriptor> descriptors;
    for (const http::tools::ToolKindEntry& kind : http::tools::TOOL_KINDS) {
        const auto specimen = lib::tool_kind_specimen(kind.build);
        // Must stop the test when no specimen could be built, as the next step dereferences it.
        ASSERT_TRUE(specimen) << kind.display_name;
        // Both lists count, so a dimension may come from either one. The entries are copied out
        // because the specimen ends with this pass of the loop.
        for (auto list : {specimen->property_descriptors(), specimen->extra_property_descriptors()})
            descriptors.insert(descriptors.end(), list.begin(), list.end());
    }
    // Translates a wire kind into the engine's type word. Everything but String and Integer falls
    // to "double", so a dimension of a newly added kind would be looked up as a double until it
    // gets a case.
    const auto type_of = [](wire::Kind kind) -> std::string {
        switch (kind) {
            case wire::Kind::String:
                return "string";
            case wire::Kind::Integer:
                return "int";
            default:
                return "double";
        }
    };
    const auto dimensions = infos(wire::tool_dimension_fields<lib::ToolDimensions>());
    for (const wire::FieldInfo& field : dimensions) {
        SCOPED_TRACE(std::string(field.name));
        bool found = false;
        // Name and type must match on the same descriptor: a right name with another type does not
        // count, though a later descriptor of that name may still match.
        for (const auto& descriptor : descriptors)
            found =
                found || (descriptor.name == field.name && descriptor.type == type_of(field.kind));
        EXPECT_TRUE(found);
    }
    // Just two members are given, yet the bag must hold one entry per declared dimension, in
    // declared order. Members left unset are therefore expected in it as well.
    const http::tools::PropertyList bag =
        lib::tool_dimension_properties({.name = "T", .flutes = 3});
    // Equal sizes keep the index loop within both lists.
    ASSERT_EQ(bag.size(), dimensions.size());
    for (size_t i = 0; i < bag.size(); ++i)
        EXPECT_EQ(bag[i].first, dimensions[i].name);
}

// The test below picks the declared fields by position: 0 and 1 are compared with the error body,
// 2 is the references. Reordering the declaration means changing those indexes.
struct ConflictShape {
    std::string code;
    std::string message;
    std::vector<lib::Reference> references;
};

// A reference, and the 409 of a delete that references block: the error
// body's members and then the references.
TEST(LibraryWire, TheDocumentDescribesReferencesAndTheConflict) {
    expect_record("Reference", infos(wire::reference_fields<lib::Reference>()));
    const auto conflict = infos(wire::referential_conflict_fields<ConflictShape>());
    static const Json doc = Json::parse(server::api_document_text());
    const Json& response = doc.at("components")
                               .at("responses")
                               .at("ReferentialConflict")
                               .at("content")
                               .at("application/json")
                               .at("schema")
                               .at("allOf");
    // The response is composed of two parts, a reference to the shared Error schema and an inline
    // object that adds the references. The count must hold before either is indexed.
    ASSERT_EQ(response.size(), 2u);
    EXPECT_EQ(response.at(0), schema_ref("Error"));
    const Json& error = schemas().at("Error").at("properties");
    // The codes' words are the error bodies' own table, not this record's.
    for (size_t i = 0; i < 2; ++i) {
        Json property = plain(error.at(std::string(conflict[i].name)));
        // Runs for both members, and erasing a key that is absent changes nothing, so a member
        // without an enum passes through unaltered.
        property.erase("enum");
        expect_described(conflict[i], property);
    }
    expect_members_of(response.at(1), {conflict[2]});
    const std::vector<lib::Reference> listed = {{"p", "project_machine", "p"}};
    EXPECT_EQ(keys(lib::references_to_json(listed).at(0)),
              names(infos(wire::reference_fields<lib::Reference>())));
}

// Both forms of each writer, over records whose every member is set: the
// declared keys in order, the library state's too.
TEST(ToolWire, TheRecordWritersWriteTheDeclaredKeysInOrder) {
    // Both flags differ from false and the tool below has an origin, so the key checks do not rest
    // on how a writer treats false or empty members.
    const records::LibraryMeta meta{.is_default = true, .is_user_modified = true};
    const records::ToolDto tool{"t-1", "drill", Json{{"name", "D"}}, meta, {"o-1"}};
    const records::ToolPresetDto preset{"p-1", "t-1", Json{{"name", "P"}}, meta};
    const auto meta_names = names(infos(wire::library_meta_fields<records::LibraryMeta>()));

    std::string text;
    records::write_tool_dto(text, tool);
    // Puts the parsed text and the directly built value side by side, so each check below runs on
    // both forms.
    const std::vector<Json> tools = {Json::parse(text), records::tool_dto_to_value(tool)};
    // The buffer is reused. A tool record left in front of the preset would make the text two JSON
    // values, which the parser refuses.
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
    // The preset's tool id has to be a well-formed UUID, or the unspoilt preset would be refused
    // just like the "not-an-id" row.
    const std::string flat = "d0000003-0000-0000-0000-000000000001";
    // A complete, acceptable body. Each case spoils one member of it or of the preset, so a
    // refusal can be traced to that member alone.
    const Json tool = {
        {"kind", "flat_endmill"},
        {"properties",
         {{"name", "E"}, {"diameter", 6.0}, {"height", 20.0}, {"shankWidth", 6.0}, {"flutes", 2}}}};
    const Json preset = {
        {"tool_id", flat},
        {"properties",
         {{"name", "P"}, {"hFeedRate", 1200.0}, {"vFeedRate", 300.0}, {"rpm", 18000}}}};
    // Takes the body by value, so the originals stay whole for the other rows and for the final
    // check.
    const auto without = [](Json body, std::string_view key) {
        body.erase(std::string(key));
        return body;
    };
    // Replaces the member or adds it if absent. The origins row relies on the adding, as the tool
    // body above has no origins.
    const auto with = [](Json body, std::string_view key, Json value) {
        body[std::string(key)] = std::move(value);
        return body;
    };
    // The keys come from the declaration through member pointers, so renaming a declared key
    // changes the expected refusals too. The keys written out in the two bodies above do not
    // follow and must be edited by hand.
    constexpr std::string_view kind = wire::tool_field<&records::ToolDto::kind>().name;
    constexpr std::string_view bag = wire::tool_field<&records::ToolDto::properties>().name;
    constexpr std::string_view origins = wire::tool_field<&records::ToolDto::origin_ids>().name;
    constexpr std::string_view tool_id =
        wire::tool_preset_field<&records::ToolPresetDto::tool_id>().name;
    constexpr std::string_view preset_bag =
        wire::tool_preset_field<&records::ToolPresetDto::properties>().name;
    // Most rows drop a member or give it the wrong JSON type. The last sends an empty object, the
    // right type without the needed properties, and the refusal must still open with the bag's
    // key.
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
        // Without a message this yields an empty string, which fails the prefix check below as an
        // ordinary mismatch instead of throwing.
        const std::string message = testing::error_of(answer).value("message", "");
        EXPECT_TRUE(message.starts_with(c.key)) << message;
    }
    // The bodies the cases spoil are stored as they stand.
    for (const auto& [route, body] : {std::pair{Route(lib::create_tool), tool},
                                      std::pair{Route(lib::create_tool_preset), preset}}) {
        // Shows that the refusals above came from the spoilt member: the same routes answer 204 to
        // the untouched bodies.
        EXPECT_EQ(rig.call(route, server::Method::Post, std::nullopt, body.dump()).status, 204)
            << body.dump();
    }
}

}  // namespace
}  // namespace velloran_server::tool_wire_test
