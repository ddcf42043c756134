// The one declaration of the project summary, the setup (with the
// optimisation settings, the two-sided setup, a waste area and a keep-out),
// the toolpath job and the whole project state against what uses it: the
// API document served at /openapi.json (each record's keys, order, kind,
// nullability, words and schemas, and the setup bodies' bounds), the
// record writers' keys, and the setup routes' readers, whose keys and
// limits are the declared ones.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_server/records/setup_record.hpp"
#include "velloran_server/server/api_document.hpp"
#include "velloran_wire/job.hpp"
#include "velloran_wire/part.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"
#include "wire_document.hpp"

namespace velloran_server::project_wire_test {
namespace {

namespace setup = http::project::setup;
namespace engine = rid_uri::project;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using Infos = std::vector<wire::FieldInfo>;

using testing::wire_document::expect_described;
using testing::wire_document::infos;
using testing::wire_document::keys;
using testing::wire_document::names;
using testing::wire_document::schema_ref;
using testing::wire_document::schemas;

const Json& document() {
    static const Json doc = Json::parse(server::api_document_text());
    return doc;
}

// A described field without its prose and bounds, as expect_described
// reads it.
Json plain(Json property) {
    for (const char* key : {"description", "format", "maxLength", "minimum", "maximum"})
        property.erase(key);
    return property;
}

// An object schema whose members are the declared fields, in order, every
// one required, each as declared.
void expect_object(const Json& schema, const Infos& fields) {
    EXPECT_EQ(keys(schema.at("properties")), names(fields));
    EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), names(fields));
    for (const wire::FieldInfo& field : fields)
        expect_described(field, plain(schema.at("properties").at(std::string(field.name))));
}

const Infos& summary_fields() {
    static const Infos fields = infos(wire::project_summary_fields<records::ProjectSummaryDto>());
    return fields;
}

const Infos& setup_fields() {
    static const Infos fields = infos(wire::project_setup_fields<records::ProjectDto>());
    return fields;
}

const Infos& optimization_fields() {
    static const Infos fields = infos(wire::optimization_fields<records::OptimizationConfigDto>());
    return fields;
}

TEST(ProjectWire, TheDocumentDescribesTheDeclaredSummaryAndSetup) {
    const Json& summary = schemas().at("ProjectSummary");
    // `read_only` is written only in an open's answer, beside the record.
    Json properties = summary.at("properties");
    properties.erase("read_only");
    EXPECT_EQ(keys(properties), names(summary_fields()));
    EXPECT_EQ(summary.at("required").get<std::vector<std::string>>(), names(summary_fields()));
    for (const wire::FieldInfo& field : summary_fields())
        expect_described(field, plain(properties.at(std::string(field.name))));

    // The project record is the summary, then the setup.
    const Json& project = schemas().at("Project").at("allOf");
    ASSERT_EQ(project.size(), 2u);
    EXPECT_EQ(project[0], schema_ref("ProjectSummary"));
    expect_object(project[1], setup_fields());
}

// The whole state is the project record, then its parts (each a part with
// its paths, described in place), groups and operations.
TEST(ProjectWire, TheDocumentDescribesTheDeclaredProjectState) {
    const Json& state = schemas().at("ProjectState").at("allOf");
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[0], schema_ref("Project"));
    const Infos fields = infos(wire::project_state_fields<records::ProjectStateDto>());
    const Json& properties = state[1].at("properties");
    EXPECT_EQ(keys(properties), names(fields));
    EXPECT_EQ(state[1].at("required").get<std::vector<std::string>>(), names(fields));
    for (const wire::FieldInfo& field : fields) {
        if (field.name != "parts")
            expect_described(field, plain(properties.at(std::string(field.name))));
    }
    const Json& parts = properties.at("parts");
    EXPECT_EQ(parts.at("type"), "array");
    const Json& part = parts.at("items").at("allOf");
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0], schema_ref("Part"));
    expect_object(part[1], infos(wire::part_state_fields<records::PartStateDto>()));
}

TEST(ProjectWire, TheDocumentDescribesTheDeclaredSetupRecords) {
    const struct {
        std::string_view schema;
        Infos fields;
    } cases[] = {
        {"OptimizationConfig", optimization_fields()},
        {"TwoSided", infos(wire::two_sided_fields<records::TwoSidedDto>())},
        {"WasteArea", infos(wire::waste_area_fields<records::WasteAreaDto>())},
        {"KeepOut", infos(wire::keep_out_fields<records::KeepOutDto>())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.schema));
        expect_object(schemas().at(std::string(c.schema)), c.fields);
    }
}

TEST(ProjectWire, TheDocumentDescribesTheDeclaredJob) {
    const Json& job = schemas().at("Job");
    expect_object(job, infos(wire::job_fields<records::JobDto>()));
    // The progress and the error are described in place.
    expect_object(job.at("properties").at("progress"),
                  infos(wire::job_progress_fields<records::JobProgressDto>()));
    expect_object(job.at("properties").at("error"),
                  infos(wire::job_error_fields<records::JobErrorDto>()));
}

// The member of the request body of PUT /projects/{id}/setup/<section>.
const Json& body_member(std::string_view section, std::string_view key) {
    const std::string path = "/projects/{project_id}/setup/" + std::string(section);
    return document()
        .at("paths")
        .at(path)
        .at("put")
        .at("requestBody")
        .at("content")
        .at("application/json")
        .at("schema")
        .at("properties")
        .at(std::string(key));
}

void expect_bounds(const wire::FieldInfo& field, const Json& property) {
    SCOPED_TRACE(std::string(field.name));
    for (const auto& [key, declared] :
         {std::pair{"minimum", field.range.min}, std::pair{"maximum", field.range.max}}) {
        EXPECT_EQ(property.contains(key), std::isfinite(declared)) << key;
        if (property.contains(key)) {
            EXPECT_EQ(property.at(key).get<double>(), declared) << key;
        }
    }
}

// A setup route's body carries its member under the record's key, with the
// declared kind and bounds.
TEST(ProjectWire, TheSetupBodiesCarryTheDeclaredMembers) {
    // A material may be sent as null (none chosen); a machine must be named.
    const struct {
        std::string_view section;
        wire::FieldInfo field;
        bool nullable_in_body;
    } members[] = {
        {"material", wire::setup_field<&records::ProjectDto::material>(), true},
        {"clearance", wire::setup_field<&records::ProjectDto::clearance>(), false},
        {"safe-z", wire::setup_field<&records::ProjectDto::safe_z>(), false},
        {"skim-lifts", wire::setup_field<&records::ProjectDto::skim_lifts>(), false},
        {"z-datum", wire::setup_field<&records::ProjectDto::z_datum>(), false},
        {"notes", wire::setup_field<&records::ProjectDto::notes>(), true},
        {"work-offset", wire::setup_field<&records::ProjectDto::work_offset>(), true},
        {"back-work-offset", wire::setup_field<&records::ProjectDto::back_work_offset>(), true},
        {"keep-outs", wire::setup_field<&records::ProjectDto::keep_outs>(), false},
        {"waste-areas", wire::setup_field<&records::ProjectDto::waste_areas>(), false},
        {"machine", wire::setup_field<&records::ProjectDto::machine_id>(), false},
        {"name", wire::summary_field<&records::ProjectSummaryDto::name>(), false},
    };
    for (const auto& [section, field, nullable_in_body] : members) {
        SCOPED_TRACE(std::string(section));
        const Json& property = body_member(section, field.name);
        if (field.kind == wire::Kind::Number)
            expect_bounds(field, property);
        wire::FieldInfo sent = field;
        sent.nullable = nullable_in_body;
        expect_described(sent, plain(property));
    }
    for (const wire::FieldInfo& field : optimization_fields()) {
        if (field.kind == wire::Kind::Number)
            expect_bounds(field, body_member("optimization", field.name));
    }
}

TEST(ProjectWire, TheRecordWritersWriteTheDeclaredKeysInOrder) {
    std::vector<std::string> project_keys = names(summary_fields());
    for (const std::string& name : names(setup_fields()))
        project_keys.push_back(name);
    records::ProjectDto project;
    project.two_sided = records::TwoSidedDto{};
    project.keep_outs.emplace_back();
    project.waste_areas.emplace_back();
    const Json written = records::project_dto_to_value(project);
    EXPECT_EQ(keys(written), project_keys);
    std::string text;
    records::project_dto_to_json(text, project);
    EXPECT_EQ(Json::parse(text), written);

    EXPECT_EQ(keys(written.at("optimization")), names(optimization_fields()));
    EXPECT_EQ(keys(written.at("two_sided")),
              names(infos(wire::two_sided_fields<records::TwoSidedDto>())));
    EXPECT_EQ(keys(written.at("waste_areas").at(0)),
              names(infos(wire::waste_area_fields<records::WasteAreaDto>())));
    EXPECT_EQ(keys(written.at("keep_outs").at(0)),
              names(infos(wire::keep_out_fields<records::KeepOutDto>())));
    EXPECT_EQ(keys(records::project_summary_to_value(project.summary)), names(summary_fields()));

    records::JobDto job;
    job.progress = records::JobProgressDto{};
    job.error = records::JobErrorDto{};
    const Json job_value = records::job_to_value(job);
    EXPECT_EQ(keys(job_value), names(infos(wire::job_fields<records::JobDto>())));
    EXPECT_EQ(keys(job_value.at("progress")),
              names(infos(wire::job_progress_fields<records::JobProgressDto>())));
    EXPECT_EQ(keys(job_value.at("error")),
              names(infos(wire::job_error_fields<records::JobErrorDto>())));
    text.clear();
    records::job_to_json(text, job);
    EXPECT_EQ(Json::parse(text), job_value);
}

std::string refusal_message(const server::ApiResponse& response) {
    return Json::parse(response.body).at("message").get<std::string>();
}

// Each declared numeric range of a setup body is its reader's: the ends are
// taken, a value past either end is refused naming the key.
TEST(ProjectWire, TheSetupReadersKeepTheDeclaredRanges) {
    const setup::SetupRoutesState state;
    struct Route {
        setup::SetupBuilder build;
        Infos fields;
        std::string_view prefix;  // of the refusal's message
    };
    const Route routes[] = {
        {setup::build_set_clearance, {wire::setup_field<&records::ProjectDto::clearance>()}, ""},
        {setup::build_set_safe_z, {wire::setup_field<&records::ProjectDto::safe_z>()}, ""},
        {setup::build_set_optimization, optimization_fields(), "invalid optimization config: "},
    };
    int checked = 0;
    for (const Route& route : routes) {
        for (const wire::FieldInfo& field : route.fields) {
            if (field.kind != wire::Kind::Number)
                continue;
            SCOPED_TRACE(std::string(field.name));
            for (const double end : {field.range.min, field.range.max}) {
                const double step = std::abs(end) * 1e-9 + 1e-9;
                const double past = end == field.range.min ? end - step : end + step;
                EXPECT_TRUE(route.build(state, Json{{field.name, end}})) << end;
                const auto refused = route.build(state, Json{{field.name, past}});
                ASSERT_FALSE(refused) << past;
                EXPECT_EQ(refused.error().status, 422);
                const std::string message = refusal_message(refused.error());
                EXPECT_EQ(message.rfind(std::string(route.prefix) + std::string(field.name), 0), 0u)
                    << message;
                ++checked;
            }
        }
    }
    // Two ends each of the clearance, the safe Z and six settings.
    EXPECT_EQ(checked, 16);
    // The older key of the Z tolerance is read as it.
    EXPECT_TRUE(setup::build_set_optimization(
        state, Json{{std::string(wire::kArcFitZToleranceAlias), 0.5}}));
}

// The engine's words of the setup's enumerations are the declared ones,
// value by value in the declared order: each parses to its value and is
// what that value prints.
template <class Enum>
std::vector<std::string> engine_words(size_t count,
                                      std::optional<Enum> (*parse)(std::string_view)) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<Enum>(i);
        const std::string word(engine::to_string(value));
        EXPECT_EQ(parse(word), value) << word;
        out.push_back(word);
    }
    return out;
}

TEST(ProjectWire, TheEnginesWordsAreTheDeclaredOnes) {
    const auto declared = [](std::span<const std::string_view> words) {
        return std::vector<std::string>(words.begin(), words.end());
    };
    const struct {
        std::string_view name;
        std::vector<std::string> engine;
        std::vector<std::string> declared;
    } cases[] = {
        {"z_datum", engine_words(wire::kZDatumWords.size(), engine::parse_z_datum),
         declared(wire::kZDatumWords)},
        {"work_offset", engine_words(wire::kWorkOffsetWords.size(), engine::parse_work_offset),
         declared(wire::kWorkOffsetWords)},
        {"turn", engine_words(wire::kTurnWords.size(), engine::parse_turn),
         declared(wire::kTurnWords)},
        {"side", engine_words(wire::kWasteSideWords.size(), engine::parse_waste_side),
         declared(wire::kWasteSideWords)},
        {"shape", engine_words(wire::kKeepOutShapeWords.size(), engine::parse_keep_out_shape_kind),
         declared(wire::kKeepOutShapeWords)},
        {"frame", engine_words(wire::kKeepOutFrameWords.size(), engine::parse_frame),
         declared(wire::kKeepOutFrameWords)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.engine, c.declared) << c.name;
}

}  // namespace
}  // namespace velloran_server::project_wire_test
