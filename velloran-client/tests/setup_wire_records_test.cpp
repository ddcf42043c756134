// The client's reader tables of the project, setup and job records against
// the API document the server serves: each table reads the document's keys
// of its schema, in order.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_client/records/project.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_server/server/api_document.hpp"

namespace velloran_client::setup_wire_records_test {
namespace {

using records::JsonValue;

// Keys come back in the order the object yields them, and the table test compares that order as
// well as the names.
std::vector<std::string> keys_of(const JsonValue& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) {
        out.push_back(key);
    }
    return out;
}

std::vector<std::string> spec_keys(const records::RecordSpec& spec) {
    std::vector<std::string> out;
    for (const records::FieldSpec& field : spec.fields) {
        out.emplace_back(field.key);
    }
    return out;
}

TEST(SetupWireRecords, EachReaderTableReadsItsSchemasKeysInOrder) {
    const JsonValue doc = JsonValue::parse(velloran_server::server::api_document_text());
    const JsonValue& schemas = doc["components"]["schemas"];
    // A copy, since schemas refers into the const document and the erase below needs an object of
    // its own.
    JsonValue summary = schemas["ProjectSummary"]["properties"];
    // Written beside the record in an open's answer only.
    summary.erase("read_only");
    std::vector<std::string> project = keys_of(summary);
    // The Project schema is an allOf whose second member holds its further properties. They are
    // appended after the summary's keys, so the Project table has to list the summary's fields
    // first, again without read_only.
    for (const std::string& key : keys_of(schemas["Project"]["allOf"][1]["properties"])) {
        project.push_back(key);
    }
    const struct {
        std::string_view name;
        const records::RecordSpec& spec;
        std::vector<std::string> keys;
    } cases[] = {
        {"ProjectSummary", records::spec_of<records::ProjectSummaryDto>(), keys_of(summary)},
        {"Project", records::spec_of<records::ProjectDto>(), project},
        {"OptimizationConfig", records::spec_of<records::OptimizationConfigDto>(),
         keys_of(schemas["OptimizationConfig"]["properties"])},
        {"TwoSided", records::spec_of<records::TwoSidedDto>(),
         keys_of(schemas["TwoSided"]["properties"])},
        {"WasteArea", records::spec_of<records::WasteAreaDto>(),
         keys_of(schemas["WasteArea"]["properties"])},
        {"KeepOut", records::spec_of<records::KeepOutDto>(),
         keys_of(schemas["KeepOut"]["properties"])},
        {"Job", records::spec_of<records::JobDto>(), keys_of(schemas["Job"]["properties"])},
        {"Job.progress", records::spec_of<records::JobProgress>(),
         keys_of(schemas["Job"]["properties"]["progress"]["properties"])},
        {"Job.error", records::spec_of<records::JobError>(),
         keys_of(schemas["Job"]["properties"]["error"]["properties"])},
    };
    for (const auto& c : cases) {
        // All rows share one expectation, so the trace names the schema that failed.
        SCOPED_TRACE(std::string(c.name));
        // Whole vectors are compared, so a key missing from the table, an extra one or two swapped
        // ones each fail. A property added to one of these schemas therefore needs its field at
        // the same place in the reader table.
        EXPECT_EQ(spec_keys(c.spec), c.keys);
    }
}

// The Z tolerance's older key is read as it, and with it one field given
// twice.
TEST(SetupWireRecords, TheZToleranceAnswersToItsOlderKey) {
    auto read = records::read_optimization_config(JsonValue{{"arc_fit_ztolerance", 0.5}});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->arc_fit_z_tolerance, 0.5);
    // The two values agree, yet the read has to fail: both keys fill one field, and the second
    // counts as a duplicate whatever it holds.
    EXPECT_FALSE(records::read_optimization_config(
        JsonValue{{"arc_fit_z_tolerance", 0.5}, {"arc_fit_ztolerance", 0.5}}));
}

}  // namespace
}  // namespace velloran_client::setup_wire_records_test
