// The machine record's one declaration against what uses it: the API
// document the server serves at /openapi.json (each field's key, order,
// kind, nullability and words, in the record and in the body, and the
// body's bounds), the record writer's keys, and the body reader's limits,
// which are the declared ranges.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/library/machine_body.hpp"
#include "lib_base/uuid.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_wire/machine.hpp"
#include "wire_document.hpp"

namespace velloran_server::machine_wire_test {
namespace {

namespace lib = http::library;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using namespace testing::wire_document;

// The bounds the document gives a number (an array's items for a list of
// numbers) are its declared range, and every declared bound is given: the
// lowest as exclusiveMinimum where the range leaves it out.
void expect_bounds(const wire::FieldInfo& field, const Json& described) {
    SCOPED_TRACE(std::string(field.name));
    const bool list = field.kind == wire::Kind::Array;
    const wire::Kind kind = list ? field.range.items : field.kind;
    const Json& property = list ? described.at("items") : described;
    const bool number = kind == wire::Kind::Number || kind == wire::Kind::Integer;
    const char* low = field.range.min_exclusive ? "exclusiveMinimum" : "minimum";
    for (const auto& [key, declared] :
         {std::pair{low, field.range.min}, std::pair{"maximum", field.range.max}}) {
        if (number) {
            EXPECT_EQ(property.contains(key), std::isfinite(declared)) << key;
        }
        if (property.contains(key)) {
            EXPECT_EQ(property.at(key).get<double>(), declared) << key;
        }
    }
    const char* other = field.range.min_exclusive ? "minimum" : "exclusiveMinimum";
    EXPECT_FALSE(property.contains(other)) << other;
}

const std::vector<wire::FieldInfo>& record_fields() {
    static const auto fields = infos(wire::machine_record_fields<lib::MachineDto>());
    return fields;
}

TEST(MachineWire, TheDocumentDescribesTheDeclaredRecordAndBody) {
    const Json& record = schemas().at("Machine");
    EXPECT_EQ(keys(record.at("properties")), names(record_fields()));
    // Every member of the record is always written.
    EXPECT_EQ(record.at("required").get<std::vector<std::string>>(), names(record_fields()));
    for (const wire::FieldInfo& field : record_fields())
        expect_described(field, record.at("properties").at(std::string(field.name)));

    // The body is the record's members between its id and its library
    // state; the document marks none of them nullable where the record's
    // are not.
    const auto body = infos(wire::machine_body_fields<lib::MachineDto>());
    const Json& write = schemas().at("MachineWrite");
    EXPECT_EQ(keys(write.at("properties")), names(body));
    for (const wire::FieldInfo& field : body) {
        SCOPED_TRACE(std::string(field.name));
        Json property = write.at("properties").at(std::string(field.name));
        if (field.name == wire::machine_field<&lib::MachineDto::work_area>().name) {
            // The body's work area is a Vec3 that states each axis's travel.
            EXPECT_EQ(property.at("type"), "object");
            const Json& vec3 = schemas().at(std::string(field.range.schema));
            EXPECT_EQ(property.at("required"), vec3.at("required"));
            EXPECT_EQ(keys(property.at("properties")), keys(vec3.at("properties")));
            for (const auto& [axis, travel] :
                 {std::pair{"x", wire::kTravelXY}, std::pair{"y", wire::kTravelXY},
                  std::pair{"z", wire::kTravelZ}})
                expect_bounds({axis, wire::Kind::Number, false, travel},
                              property.at("properties").at(axis));
            continue;
        }
        expect_bounds(field, property);
        for (const char* key : {"minimum", "exclusiveMinimum", "maximum", "description"})
            property.erase(key);
        if (property.contains("items"))
            for (const char* key : {"minimum", "maximum"})
                property.at("items").erase(key);
        property.erase("maxLength");
        expect_described(field, property);
    }
}

// The equipment records' numbers state their declared ranges.
TEST(MachineWire, TheDocumentBoundsTheEquipmentRecordsNumbers) {
    const auto bounds_of = [](const char* schema, const std::vector<wire::FieldInfo>& fields) {
        SCOPED_TRACE(schema);
        for (const wire::FieldInfo& field : fields)
            expect_bounds(field, schemas().at(schema).at("properties").at(std::string(field.name)));
    };
    bounds_of("PinRow", infos(wire::pin_row_fields<lib::PinRowDto>()));
    bounds_of("Collet", infos(wire::collet_fields<lib::ColletDto>()));
    bounds_of("ToolTable", {infos(wire::tool_table_fields<lib::ToolTableDto>()).at(0)});
    const Json& pocket = schemas().at("ToolTable").at("properties").at("tools").at("items");
    for (const wire::FieldInfo& field : infos(wire::tool_pocket_fields<lib::ToolPocketDto>()))
        expect_bounds(field, pocket.at("properties").at(std::string(field.name)));
}

// The equipment records inside a machine, in the record and in the body;
// a tool changer's pockets are described inline, as the items of `tools`.
TEST(MachineWire, TheDocumentDescribesTheDeclaredEquipmentRecords) {
    expect_record("CoolantConfig", infos(wire::coolant_config_fields<lib::CoolantConfigDto>()));
    expect_record("PinRow", infos(wire::pin_row_fields<lib::PinRowDto>()));
    expect_record("Collet", infos(wire::collet_fields<lib::ColletDto>()));
    const auto table = infos(wire::tool_table_fields<lib::ToolTableDto>());
    const Json& described = schemas().at("ToolTable");
    EXPECT_EQ(described.at("required").get<std::vector<std::string>>(), names(table));
    EXPECT_EQ(keys(described.at("properties")), names(table));
    expect_described(table.at(0), described.at("properties").at("pockets"));
    const Json& tools = described.at("properties").at("tools");
    EXPECT_EQ(tools.at("type"), "array");
    EXPECT_EQ(tools.at("items").at("type"), type_word(table.at(1).range.items));
    const Json& pocket = tools.at("items");
    const auto pocket_fields = infos(wire::tool_pocket_fields<lib::ToolPocketDto>());
    expect_members_of(pocket, pocket_fields);
    EXPECT_EQ(pocket.at("required").get<std::vector<std::string>>(), names(pocket_fields));
}

// Every nested record written with its declared keys, in both forms, and
// read back by the body reader from what the writer wrote.
TEST(MachineWire, TheEquipmentRecordsAreWrittenAndReadByTheirDeclaration) {
    lib::MachineDto record;
    record.name = "Router";
    record.min_rpm = 1000;
    record.max_rpm = 24000;
    record.max_feed_rate = 5000;
    record.work_area = {600, 400, 80};
    record.mist_coolant = lib::CoolantConfigDto{"M7", "M9"};
    record.pin_row = {
        std::vector<int32_t>{58, 203}, 20.0, std::nullopt, 6.0, 0.1, 10.0, std::nullopt};
    record.tool_table = lib::ToolTableDto{8,
                                          {{2, lib_base::Uuid::new_v4().to_string()},
                                           {5, "{" + lib_base::Uuid::new_v4().to_string() + "}"}}};
    record.collet = lib::ColletDto{20.0, 45.0};
    record.cutter_comp = "off";
    record.gcode_units = "MM";
    std::string text;
    lib::write_machine_json(text, record);
    for (const Json& written : {Json::parse(text), lib::machine_dto_to_value(record)}) {
        EXPECT_EQ(keys(written.at("mist_coolant")),
                  names(infos(wire::coolant_config_fields<lib::CoolantConfigDto>())));
        EXPECT_EQ(keys(written.at("pin_row")),
                  names(infos(wire::pin_row_fields<lib::PinRowDto>())));
        EXPECT_EQ(keys(written.at("tool_table")),
                  names(infos(wire::tool_table_fields<lib::ToolTableDto>())));
        EXPECT_EQ(keys(written.at("tool_table").at("tools").at(0)),
                  names(infos(wire::tool_pocket_fields<lib::ToolPocketDto>())));
        EXPECT_EQ(keys(written.at("collet")), names(infos(wire::collet_fields<lib::ColletDto>())));
    }
    const auto read = lib::read_machine_write(Json::parse(text), lib_base::Uuid::new_v4());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->mist_coolant, (rid_uri::project::CoolantConfig{"M7", "M9"}));
    EXPECT_EQ(read->pin_row.holes, record.pin_row.holes);
    EXPECT_EQ(read->pin_row.row_y, 20.0);
    EXPECT_FALSE(read->pin_row.edge);
    EXPECT_EQ(read->pin_row.fit, 0.1);
    ASSERT_TRUE(read->tool_table);
    EXPECT_EQ(read->tool_table->pockets, 8);
    EXPECT_EQ(read->tool_table->tools.size(), 2u);
    EXPECT_EQ(read->collet, (rid_uri::project::Collet{20.0, 45.0}));
}

TEST(MachineWire, TheRecordWriterWritesTheDeclaredKeysInOrder) {
    std::string text;
    lib::write_machine_json(text, lib::MachineDto{});
    EXPECT_EQ(keys(Json::parse(text)), names(record_fields()));
    EXPECT_EQ(keys(lib::machine_dto_to_value(lib::MachineDto{})), names(record_fields()));
}

// Each declared numeric range of the body is the reader's: its ends are
// taken and a value past either end is refused, naming the key.
TEST(MachineWire, TheBodyReaderKeepsTheDeclaredRanges) {
    const lib_base::Uuid id = lib_base::Uuid::new_v4();
    const Json minimal = {{"name", "Router"},
                          {"min_rpm", 0},
                          {"max_rpm", 24000},
                          {"max_feed_rate", 5000},
                          {"work_area", {{"x", 600}, {"y", 400}, {"z", 80}}}};
    int checked = 0;
    for (const wire::FieldInfo& field : infos(wire::machine_body_fields<lib::MachineDto>())) {
        if (field.kind != wire::Kind::Number && field.kind != wire::Kind::Integer)
            continue;
        SCOPED_TRACE(std::string(field.name));
        for (const double end : {field.range.min, field.range.max}) {
            if (!std::isfinite(end))
                continue;
            const double past = end == field.range.min ? end - (std::abs(end) * 1e-9 + 1e-9)
                                                       : end + (std::abs(end) * 1e-9 + 1e-9);
            // Integers are written as such: a fraction is a fault of its own.
            const auto value = [&](double number) {
                return field.kind == wire::Kind::Integer
                           ? Json(static_cast<int64_t>(std::floor(number)))
                           : Json(number);
            };
            Json body = minimal;
            // The speed range's ends must not cross: the top takes the
            // highest speed while the bottom's end is tried.
            if (field.name == wire::machine_field<&lib::MachineDto::min_rpm>().name)
                body["max_rpm"] = field.range.max;
            body[std::string(field.name)] = value(end);
            EXPECT_TRUE(lib::read_machine_write(body, id)) << body.dump();
            body[std::string(field.name)] = field.kind == wire::Kind::Integer
                                                ? value(end == field.range.min ? end - 1 : end + 1)
                                                : value(past);
            const auto refused = lib::read_machine_write(body, id);
            ASSERT_FALSE(refused) << body.dump();
            EXPECT_EQ(refused.error().rfind(std::string(field.name), 0), 0u) << refused.error();
            ++checked;
        }
    }
    // min_rpm's floor, the rates and lengths, program number and decimals.
    EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace velloran_server::machine_wire_test
