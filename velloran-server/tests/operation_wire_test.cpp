// The one declaration of the operation tree's records (an operation, a
// group, a path reference, a point, holding tabs, a path selector and the
// entry strategy) against the API document served at /openapi.json (each
// record's keys, order, kind, nullability, words and schemas) and against
// the keys the server's writers put out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "velloran_server/records/setup_record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velloran_server/records/operation_record.hpp"
#include "velloran_wire/entry_strategy.hpp"
#include "velloran_wire/operation.hpp"
#include "velloran_wire/validation.hpp"
#include "wire_document.hpp"

namespace velloran_server::operation_wire_test {
namespace {

namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using Infos = std::vector<wire::FieldInfo>;
using namespace records;

using testing::wire_document::expect_described;
using testing::wire_document::expect_members;
using testing::wire_document::infos;
using testing::wire_document::keys;
using testing::wire_document::names;
using testing::wire_document::plain;
using testing::wire_document::schemas;

// The members of a create body as their declaration types them.
struct CreateShape {
    std::string type;
    std::string name;
    std::optional<std::string> parent_group_id;
    bool enabled = true;
    std::optional<std::string> tool_preset_id;
    Json edge;
    Json islands;
    Json properties;
    Json selector;
    Json tabs;
};

// The create body: every member as declared; the tabs, which the document
// gives inline, an object or null.
TEST(OperationWire, TheDocumentDescribesTheDeclaredCreateBody) {
    const Infos fields = infos(wire::operation_create_fields<CreateShape>());
    const Json& properties = schemas().at("OperationCreate").at("properties");
    EXPECT_EQ(keys(properties), names(fields));
    EXPECT_EQ(schemas().at("OperationCreate").at("required"), Json::array({fields.at(0).name}));
    for (const wire::FieldInfo& field : fields) {
        const Json& property = properties.at(std::string(field.name));
        if (field.name != "tabs") {
            expect_described(field, plain(property));
            continue;
        }
        ASSERT_EQ(property.at("oneOf").size(), 2u);
        EXPECT_EQ(property.at("oneOf").at(0).at("type"), "object");
        EXPECT_EQ(property.at("oneOf").at(1), (Json{{"type", "null"}}));
        EXPECT_TRUE(field.nullable);
    }
}

TEST(OperationWire, TheDocumentDescribesTheDeclaredRecords) {
    expect_members("EntryStrategy", infos(wire::entry_strategy_fields<EntryStrategyDto>()));
    expect_members("PathRef", infos(wire::path_ref_fields<PathRefDto>()));
    expect_members("Vec3", infos(wire::vec3_fields<Vec3>()));
    expect_members("TabsSpec", infos(wire::tabs_fields<TabsSpecDto>()));
    expect_members("PathSelector", infos(wire::path_selector_fields<PathSelectorDto>()));
    expect_members("Operation", infos(wire::operation_fields<OperationDto>()));

    // A group's `type` is the one word "group", which the document states
    // as a constant; `side` is the one member it may leave out.
    Infos group = infos(wire::group_fields<GroupDto>());
    const Json& schema = schemas().at("Group");
    EXPECT_EQ(keys(schema.at("properties")), names(group));
    ASSERT_EQ(group.at(1).name, "type");
    ASSERT_EQ(group.at(1).range.words.size(), 1u);
    EXPECT_EQ(schema.at("properties").at("type"), (Json{{"const", group.at(1).range.words[0]}}));
    group.erase(group.begin() + 1);
    for (const wire::FieldInfo& field : group)
        expect_described(field, plain(schema.at("properties").at(std::string(field.name))));
    std::vector<std::string> required = names(infos(wire::group_fields<GroupDto>()));
    required.pop_back();
    EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), required);
    EXPECT_EQ(names(infos(wire::group_fields<GroupDto>())).back(), "side");
}

TEST(OperationWire, TheWritersPutOutTheDeclaredKeys) {
    const std::vector<std::string> entry =
        names(infos(wire::entry_strategy_fields<EntryStrategyDto>()));
    EXPECT_EQ(keys(entry_strategy_to_value(EntryStrategyDto{})), entry);
    EXPECT_EQ(keys(entry_strategy_to_value(EntryStrategyDto{EntryType::Helix, 4.0})), entry);

    OperationDto operation;
    operation.edge = PathRefDto{"p", "q"};
    EXPECT_EQ(keys(operation_to_value(operation)),
              names(infos(wire::operation_fields<OperationDto>())));
    EXPECT_EQ(keys(path_ref_to_value(*operation.edge)),
              names(infos(wire::path_ref_fields<PathRefDto>())));
    EXPECT_EQ(keys(vec3_to_value(Vec3{})), names(infos(wire::vec3_fields<Vec3>())));
    EXPECT_EQ(keys(path_selector_to_value(PathSelectorDto{})),
              names(infos(wire::path_selector_fields<PathSelectorDto>())));

    GroupDto group;
    group.side = GroupSide::Bottom;
    EXPECT_EQ(keys(group_to_value(group)), names(infos(wire::group_fields<GroupDto>())));
    group.side.reset();
    std::vector<std::string> without_side = names(infos(wire::group_fields<GroupDto>()));
    without_side.pop_back();
    EXPECT_EQ(keys(group_to_value(group)), without_side);

    TabsSpecDto tabs{TabsMode::Manual, 2, 5.0, 2.0, {{1, 2, 3}}, true};
    EXPECT_EQ(keys(tabs_spec_to_value(tabs)), names(infos(wire::tabs_fields<TabsSpecDto>())));
}

// Every object of the document whose members are an issue's, wherever it
// stands (the validate route, the export answers).
void collect_issues(const Json& node, std::vector<const Json*>& out) {
    if (node.is_object()) {
        if (node.contains("properties") && node.at("properties").contains("severity"))
            out.push_back(&node);
        for (const auto& [key, value] : node.items())
            collect_issues(value, out);
    } else if (node.is_array()) {
        for (const Json& value : node)
            collect_issues(value, out);
    }
}

TEST(OperationWire, EveryIssueTheDocumentDescribesIsTheDeclaredOne) {
    static const Json doc = Json::parse(server::api_document_text());
    std::vector<const Json*> issues;
    collect_issues(doc, issues);
    ASSERT_GE(issues.size(), 2u);
    const Infos fields = infos(wire::validation_issue_fields<rid_uri::check::ValidationIssue>());
    for (const Json* issue : issues) {
        EXPECT_EQ(keys(issue->at("properties")), names(fields));
        EXPECT_EQ(issue->at("required").get<std::vector<std::string>>(), names(fields));
        for (const wire::FieldInfo& field : fields)
            expect_described(field, plain(issue->at("properties").at(std::string(field.name))));
    }
    EXPECT_EQ(keys(vec2_to_value(1.0, 2.0)), names(infos(wire::vec2_fields<Vec2>())));
    expect_members("Vec2", infos(wire::vec2_fields<Vec2>()));
}

}  // namespace
}  // namespace velloran_server::operation_wire_test
