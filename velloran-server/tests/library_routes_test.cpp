// The library's machine and material routes called directly over a seeded
// library in a scratch folder, with open projects and a library-channel
// connection: the body reader's checks in their order, the machine record,
// the stored columns, and every route's answer, events and effect on the
// open projects; each refusal leaves the library and the project revisions
// as they were.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/library/machine_body.hpp"
#include "library_routes_rig.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/http/library/machine_routes.hpp"
#include "velloran_server/http/library/material_routes.hpp"

namespace velloran_server::library_routes_test {
namespace {

namespace lib = http::library;
namespace project = rid_uri::project;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::persistence::Database;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using testing::error_of;
using testing::header;
using testing::kHardwood;
using testing::kShippedMachine;
using testing::Rig;

// The smallest body the reader accepts: a name and the four required members. Tests change single
// members of it, and some cases lean on its numbers, such as a min_rpm of 24001 against this
// max_rpm of 24000.
Json machine_body(std::string name = "Bench router") {
    return Json{{"name", std::move(name)},
                {"min_rpm", 8000},
                {"max_rpm", 24000},
                {"max_feed_rate", 4000},
                {"work_area", {{"x", 600}, {"y", 400}, {"z", 90}}}};
}

// ---- the body reader ----

TEST(MachineBody, RefusalsInFieldOrder) {
    // The machine's id is handed to the reader by its caller and does not come from the body.
    const Uuid id = Uuid::new_v4();
    const std::string tool = Uuid::new_v4().to_string();
    // A body with the exact message it must be refused with.
    struct Case {
        Json body;
        std::string message;
    };
    // Replaces whole top-level members and merges nothing below them, so a patch for tool_table or
    // work_area must spell out all it needs.
    const auto with = [](Json patch) {
        Json body = machine_body();
        for (const auto& [key, value] : patch.items())
            body[key] = value;
        return body;
    };
    // One message covers a missing number, a number sent as text, and 3000000000, which is beyond
    // a 32-bit integer's 2147483647. A null work_area gets the Vec3 message instead.
    const std::string required = "min_rpm, max_rpm, max_feed_rate, and work_area are required";
    // The order shows where a body breaks two rules: an empty object is told of its name before
    // its numbers, and zero pockets together with the unit "in" is told of the pockets. Text is
    // matched as sent, so " grbl" with its space is unsupported. A tool table without pockets
    // counts as having 0. The whole-number members refuse 1000.0 and 2.0 for being written as
    // fractions, although their values are in range.
    const std::vector<Case> cases = {
        {Json::object(), "name is required"},
        {with({{"name", "   "}}), "name is required"},
        {with({{"name", 5}}), "name is required"},
        {Json{{"name", "R"}}, required},
        {with({{"min_rpm", "10000"}}), required},
        {with({{"min_rpm", 3000000000LL}}), required},
        {with({{"min_rpm", 24001}}), "min_rpm must not be above max_rpm"},
        {with({{"work_area", {300, 300, 100}}}), "work_area must be a Vec3"},
        {with({{"work_area", nullptr}}), "work_area must be a Vec3"},
        {with({{"work_area", {{"x", 300}, {"y", 300}}}}), "work_area must be a Vec3"},
        {with({{"work_area", {{"x", 5000.5}, {"y", 300}, {"z", 80}}}}),
         "X Travel (mm) must be between 10 and 5000"},
        {with({{"gcode_dialect", "Marlin"}}), "unsupported gcode_dialect: Marlin"},
        {with({{"gcode_dialect", ""}}), "unsupported gcode_dialect: "},
        {with({{"gcode_dialect", " grbl"}}), "unsupported gcode_dialect:  grbl"},
        {with({{"tool_table", {{"pockets", 0}}}}), "A tool table has 1 to 400 pockets, not 0"},
        {with({{"tool_table", Json::object()}}), "A tool table has 1 to 400 pockets, not 0"},
        {with({{"tool_table", {{"pockets", 401}}}}), "A tool table has 1 to 400 pockets, not 401"},
        {with({{"tool_table", {{"pockets", 8}, {"tools", {{{"pocket", 9}, {"tool_id", tool}}}}}}}),
         "Pocket 9 is not on a 8-pocket tool changer"},
        {with({{"tool_table", {{"pockets", 8}, {"tools", {{{"pocket", 1}, {"tool_id", "abc"}}}}}}}),
         "tool_table tool_id is not a UUID: abc"},
        {with({{"tool_table", {{"pockets", 0}}}, {"gcode_units", "in"}}),
         "A tool table has 1 to 400 pockets, not 0"},
        {with({{"cutter_comp", "both"}}), "unsupported cutter_comp: both"},
        {with({{"gcode_units", "in"}}), "unsupported gcode_units: in"},
        {with({{"program_number", 100000}}),
         "program_number must be a whole number from 1 to 99999"},
        {with({{"program_number", 0}}), "program_number must be a whole number from 1 to 99999"},
        {with({{"program_number", 1000.0}}),
         "program_number must be a whole number from 1 to 99999"},
        {with({{"output_decimals", 7}}), "output_decimals must be a whole number from 0 to 6"},
        {with({{"output_decimals", -1}}), "output_decimals must be a whole number from 0 to 6"},
        {with({{"output_decimals", 2.0}}), "output_decimals must be a whole number from 0 to 6"},
        {with({{"collet", {{"diameter", 0}}}}),
         "invalid collet: The collet diameter must be positive"},
        {with({{"collet", {{"diameter", 20}, {"wall_angle", 90}}}}),
         "invalid collet: The collet wall angle must be from 0 to 89 degrees"},
    };
    for (const Case& c : cases) {
        const auto read = lib::read_machine_write(c.body, id);
        // The assertion must come before error(), which may only be read when the result holds no
        // machine.
        ASSERT_FALSE(read) << c.body.dump();
        EXPECT_EQ(read.error(), c.message) << c.body.dump();
    }
    // The equipment records' own mismatches keep their prefix.
    const std::vector<std::pair<Json, std::string>> prefixed = {
        {with({{"pin_row", {{"holes", {58, 203.5}}}}}), "pin_row is not a pin row: "},
        {with({{"pin_row", {{58}, 20, 20, 6, 0.1, 10, 0.1, 1}}}), "pin_row is not a pin row: "},
        {with({{"tool_table", {{"pockets", nullptr}}}}), "tool_table is not a tool table: "},
        {with({{"tool_table", {{"pockets", 4}, {"tools", {{{"pocket", 1.5}}}}}}}),
         "tool_table is not a tool table: "},
        {with({{"collet", {{"diameter", "20"}}}}), "invalid collet: "},
    };
    // These bodies fail inside a nested record: a hole at 203.5, a pin row list of eight values
    // where the record has seven, pockets sent as null, a pocket of 1.5, and a diameter sent as
    // text. A null pockets is a mismatch here, while leaving it out reads as 0 in the cases above.
    for (const auto& [body, prefix] : prefixed) {
        const auto read = lib::read_machine_write(body, id);
        ASSERT_FALSE(read) << body.dump();
        // rfind with position 0 matches only at the start, so this is a "starts with" test. The
        // next check asks that some reason follows the prefix, without fixing its wording.
        EXPECT_EQ(read.error().rfind(prefix, 0), 0u) << read.error();
        EXPECT_GT(read.error().size(), prefix.size()) << read.error();
    }
}

// Three bodies are read: one that sets most members in unusual but accepted forms, one that leaves
// nearly all to the defaults, and one that names a pocket twice.
TEST(MachineBody, AcceptedValuesAndFallbacks) {
    const Uuid id = Uuid::new_v4();
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();
    // The spaces must survive: a name is only checked for being blank, while the manufacturer
    // below is trimmed.
    Json body = machine_body(" Router ");
    // Both speeds cut toward zero, the range kept in order.
    body["min_rpm"] = -0.5;
    body["max_rpm"] = 1000.9;
    // 5000 is the top of the X range and still allowed, where 5000.5 is refused. The unknown key
    // "w" must not cause an error.
    body["work_area"] = {{"x", 5000}, {"y", 300}, {"z", 0}, {"w", "ignored"}};
    body["gcode_dialect"] = "grblhal";
    body["manufacturer"] = "  Acme ";
    body["spindle_control"] = true;
    body["supports_laser"] = true;
    body["supports_spindle"] = false;
    body["supports_tool_change"] = false;
    // An empty object means the coolant is there with two empty commands; null or a missing member
    // means there is none.
    body["mist_coolant"] = Json::object();
    // Command text is kept with its spaces, since it is not trimmed as the manufacturer is.
    body["air_coolant"] = {{"on_command", " M8 "}};
    // A record may also come as a list in field order: the holes first, then row_y. The fields
    // left off the end take their defaults.
    body["pin_row"] = {{58, 203}, 20};
    // Entries come as objects and as a [pocket, tool] list, and tool ids in three spellings: from
    // simple(), from to_string(), and the latter inside braces. They are applied in the order
    // sent, which decides what is left in the table.
    body["tool_table"] = {{"pockets", 3},
                          {"tools",
                           {{{"pocket", 1}, {"tool_id", a.simple()}},
                            {{"pocket", 2}, {"tool_id", a.to_string()}},
                            {{"pocket", 3}, {"tool_id", b.to_string()}},
                            {3, "{" + a.to_string() + "}"}}}};
    body["cutter_comp"] = "wear";
    body["gcode_units"] = "inch";
    // The highest number accepted; 100000 is refused in the test above. The 6 decimals on the next
    // line are likewise the top of their range.
    body["program_number"] = 99999;
    body["output_decimals"] = 6;
    // The list form again: diameter 20, then wall angle 45.
    body["collet"] = {20, 45};
    // The id and enabled members belong to the record a client gets back, so a client may send
    // them again. The reader must accept both and still use the id it was given.
    body["id"] = Uuid::new_v4().to_string();
    body["enabled"] = false;
    const auto read = lib::read_machine_write(body, id);
    // Stops the test here on a refusal, as the reference taken below needs a machine to point at.
    ASSERT_TRUE(read) << read.error();
    const project::Machine& m = *read;
    EXPECT_EQ(m.id, id);
    EXPECT_EQ(m.name, " Router ");
    EXPECT_EQ(m.manufacturer, "Acme");
    EXPECT_EQ(m.min_rpm, 0);
    EXPECT_EQ(m.max_rpm, 1000);
    // The stray "w" has left no trace, and the depth of 0 is kept as sent.
    EXPECT_EQ(m.work_area, (project::Vec3{5000, 300, 0}));
    EXPECT_EQ(m.gcode_dialect, project::GcodeDialect::GrblHal);
    EXPECT_TRUE(m.spindle_control);
    EXPECT_TRUE(m.supports_laser);
    EXPECT_FALSE(m.supports_spindle);
    EXPECT_FALSE(m.supports_tool_change);
    // Present with both commands empty, which is what the empty object asked for.
    EXPECT_EQ(m.mist_coolant, (project::CoolantConfig{"", ""}));
    EXPECT_EQ(m.air_coolant, (project::CoolantConfig{" M8 ", ""}));
    // Not in the body, so this is the default.
    EXPECT_EQ(m.max_cutting_rate, 3000.0);
    EXPECT_EQ(m.pin_row.holes, (std::vector<int32_t>{58, 203}));
    EXPECT_EQ(m.pin_row.row_y, 20.0);
    // The two-value list ended before this field, so it is unset.
    EXPECT_FALSE(m.pin_row.edge);
    ASSERT_TRUE(m.tool_table);
    EXPECT_EQ(m.tool_table->pockets, 3);
    // One tool sits in one pocket: pocket 1 lost a to pocket 2, then pocket
    // 3 took a from pocket 2 after holding b.
    EXPECT_EQ(m.tool_table->tools, (std::map<int32_t, Uuid>{{3, a}}));
    EXPECT_EQ(m.cutter_comp, project::CutterCompensation::Wear);
    EXPECT_EQ(m.gcode_units, project::GcodeUnits::Inch);
    EXPECT_EQ(m.program_number, 99999);
    EXPECT_EQ(m.output_decimals, 6);
    EXPECT_EQ(m.collet, (project::Collet{20, 45}));
    // The envelope and the fixtures are not part of a body. The update route has to keep the
    // stored envelope itself, as the route test further down checks.
    EXPECT_FALSE(m.envelope);
    EXPECT_TRUE(m.fixtures.empty());

    // The fallbacks of a minimal body.
    Json minimal = machine_body();
    // Null is sent on purpose for three members, to show that it gives the same default as leaving
    // them out.
    minimal["gcode_dialect"] = nullptr;
    minimal["spindle_control"] = nullptr;
    minimal["mist_coolant"] = nullptr;
    // An empty pin row is accepted and equals a default one, unlike an empty tool_table, which is
    // refused for its 0 pockets.
    minimal["pin_row"] = Json::object();
    // Only the diameter is required of a collet; the wall angle falls back to 0.
    minimal["collet"] = {{"diameter", 20}};
    const auto fallback = lib::read_machine_write(minimal, id);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(fallback->gcode_dialect, project::GcodeDialect::Grbl);
    // This default is true, so a false result would mean the null had been read as a value.
    EXPECT_TRUE(fallback->spindle_control);
    EXPECT_EQ(fallback->spin_up_time, 2.0);
    // Null for one coolant and no member for the other: both end as no coolant.
    EXPECT_FALSE(fallback->mist_coolant);
    EXPECT_FALSE(fallback->air_coolant);
    EXPECT_TRUE(fallback->supports_spindle);
    EXPECT_TRUE(fallback->laser_power_limit);
    EXPECT_EQ(fallback->pin_row, project::MachinePinRow{});
    // No tool table at all, which differs from a table without tools.
    EXPECT_FALSE(fallback->tool_table);
    EXPECT_EQ(fallback->cutter_comp, project::CutterCompensation::Off);
    EXPECT_EQ(fallback->gcode_units, project::GcodeUnits::Mm);
    EXPECT_FALSE(fallback->program_number);
    EXPECT_EQ(fallback->collet, (project::Collet{20, 0}));
    EXPECT_EQ(fallback->manufacturer, "");

    // Two entries for pocket 3: the second tool stays.
    Json twice = machine_body();
    twice["tool_table"] = {
        {"pockets", 4},
        {"tools", {{{"pocket", 3}, {"tool_id", a.to_string()}}, {3, b.to_string()}}}};
    // The first entry is an object and the second a list, so the later entry wins whichever form
    // it takes.
    const auto second = lib::read_machine_write(twice, id);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->tool_table->tools, (std::map<int32_t, Uuid>{{3, b}}));
}

// Guards against lenient reading: a word, a 1 or an empty list must not turn into a flag, nor text
// into a number.
TEST(MachineBody, EveryMemberOfItsDeclaredKind) {
    const Uuid id = Uuid::new_v4();
    // Each member as the machine declaration gives its kind; a value of
    // another kind is refused, never read as a default.
    struct Case {
        // The member to overwrite in an otherwise valid body, the value to put there, and the full
        // message expected.
        std::string key;
        Json value;
        std::string message;
    };
    // Each message opens with the top-level member, even when the fault lies deeper: an
    // off_command of 9 is reported under air_coolant. A coolant has two fields, so a list of three
    // is too long. A pin_row sent as text gets this general message, while one with a bad field
    // inside gets the "is not a pin row" prefix of the first test. A program_number of "12" fails
    // on its kind, where 1000.0 gets the range message.
    const std::vector<Case> cases = {
        {"supports_laser", "yes",
         R"(supports_laser: invalid type: string "yes", expected a boolean)"},
        {"supports_laser", 1, "supports_laser: invalid type: integer `1`, expected a boolean"},
        {"spindle_control", " TRUE ",
         R"(spindle_control: invalid type: string " TRUE ", expected a boolean)"},
        {"supports_tool_change", Json::array(),
         "supports_tool_change: invalid type: sequence, expected a boolean"},
        {"max_cutting_rate", "fast",
         R"(max_cutting_rate: invalid type: string "fast", expected a number)"},
        {"spin_up_time", true, "spin_up_time: invalid type: boolean `true`, expected a number"},
        {"manufacturer", 5, "manufacturer: invalid type: integer `5`, expected a string"},
        {"gcode_dialect", 1, "gcode_dialect: invalid type: integer `1`, expected a string"},
        {"mist_coolant", "M7", R"(mist_coolant: invalid type: string "M7", expected an object)"},
        {"air_coolant",
         {{"on_command", "M8"}, {"off_command", 9}},
         "air_coolant: invalid type: integer `9`, expected a string"},
        {"air_coolant",
         {"M8", "M9", "M10"},
         "air_coolant: invalid length 3, expected fewer elements in array"},
        {"pin_row", "58,203", R"(pin_row: invalid type: string "58,203", expected an object)"},
        {"program_number", "12",
         R"(program_number: invalid type: string "12", expected an integer)"},
    };
    for (const Case& c : cases) {
        // A fresh body for each case, so that one bad value cannot hide the next.
        Json body = machine_body();
        body[c.key] = c.value;
        const auto read = lib::read_machine_write(body, id);
        ASSERT_FALSE(read) << body.dump();
        EXPECT_EQ(read.error(), c.message) << body.dump();
    }
    // Null is an absent member: its default.
    Json nulls = machine_body();
    // One flag, one number, one text and one record, so null is tried on each sort of member.
    for (const char* key : {"supports_laser", "max_cutting_rate", "manufacturer", "pin_row"})
        nulls[key] = nullptr;
    const auto read = lib::read_machine_write(nulls, id);
    ASSERT_TRUE(read) << read.error();
    // Unset flags do not all fall the same way: this one is false, while supports_spindle and
    // laser_power_limit default to true.
    EXPECT_FALSE(read->supports_laser);
    EXPECT_EQ(read->max_cutting_rate, 3000.0);
}

// ---- the record ----

TEST(MachineRecord, NullsOrderAndSpellings) {
    // The record needs a library besides the machine, because enabled, is_default_machine and meta
    // are not fields of the machine itself.
    Rig rig;
    // Never stored in the library, so the members looked up there must all come out false.
    project::Machine m;
    m.id = Uuid::new_v4();
    m.name = "Bare";
    const lib::MachineDto bare = lib::build_machine_dto(*rig.library, m);
    std::string text;
    lib::write_machine_json(text, bare);
    // The ordered JSON type keeps keys as they were written, so the loop below sees the writer's
    // own order; a sorting type would hide a change in it.
    const Json record = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    // Clients may rely on this order and on each key being there, so a new member of the record
    // has to be added here at its place.
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "name",
                                              "manufacturer",
                                              "min_rpm",
                                              "max_rpm",
                                              "max_feed_rate",
                                              "max_cutting_rate",
                                              "work_area",
                                              "spindle_control",
                                              "spin_up_time",
                                              "mist_coolant",
                                              "air_coolant",
                                              "supports_tool_change",
                                              "supports_spindle",
                                              "supports_laser",
                                              "x_acceleration",
                                              "y_acceleration",
                                              "z_acceleration",
                                              "laser_scan_offset_mm",
                                              "accuracy_mm",
                                              "emit_laser_mode_setting",
                                              "laser_power_limit",
                                              "gcode_dialect",
                                              "pin_row",
                                              "tool_table",
                                              "cutter_comp",
                                              "gcode_units",
                                              "program_number",
                                              "output_decimals",
                                              "collet",
                                              "enabled",
                                              "is_default_machine",
                                              "meta"}));
    // Unset values are written as null and not left out. The dialect is null too: it is the body
    // reader that fills in Grbl, not the machine or its record.
    for (const char* key : {"gcode_dialect", "mist_coolant", "air_coolant", "tool_table", "collet",
                            "program_number", "output_decimals"})
        EXPECT_TRUE(record[key].is_null()) << key;
    // A pin row with nothing set is still an object of seven nulls, unlike the collet and tool
    // table, which are null as a whole. Comparing the dumped text checks the order of its keys as
    // well.
    EXPECT_EQ(
        record["pin_row"].dump(),
        R"({"holes":null,"row_y":null,"edge":null,"diameter":null,"fit":null,"depth":null,"overcut":null})");
    EXPECT_EQ(record["enabled"], false);
    EXPECT_EQ(record["is_default_machine"], false);
    EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    // There are two ways to the record, as text and as a value, and they must agree.
    EXPECT_EQ(lib::machine_dto_to_value(bare), record);

    // Pockets loaded 5, 2, 9 list as 2, 5, 9; compensation and units spelt.
    const Uuid t5 = Uuid::new_v4();
    const Uuid t2 = Uuid::new_v4();
    const Uuid t9 = Uuid::new_v4();
    // Ten pockets, so that 5, 2 and 9 all exist; they are filled out of order on purpose.
    project::ToolTable table = project::ToolTable::create(10).value();
    ASSERT_TRUE(table.assign(5, t5));
    ASSERT_TRUE(table.assign(2, t2));
    ASSERT_TRUE(table.assign(9, t9));
    m.tool_table = table;
    m.cutter_comp = project::CutterCompensation::Control;
    m.gcode_units = project::GcodeUnits::Inch;
    m.gcode_dialect = project::GcodeDialect::LinuxCnc;
    const Json full = lib::machine_dto_to_value(lib::build_machine_dto(*rig.library, m));
    EXPECT_EQ(full["tool_table"], (Json{{"pockets", 10},
                                        {"tools",
                                         {{{"pocket", 2}, {"tool_id", t2.to_string()}},
                                          {{"pocket", 5}, {"tool_id", t5.to_string()}},
                                          {{"pocket", 9}, {"tool_id", t9.to_string()}}}}}));
    EXPECT_EQ(full["cutter_comp"], "control");
    // The unit is written in capitals here, although the body test sends it as "inch".
    EXPECT_EQ(full["gcode_units"], "INCH");
    EXPECT_EQ(full["gcode_dialect"], "linuxcnc");
}

// ---- machine routes ----

TEST(MachineRoutes, RefusalsLeaveTheLibraryAndProjectsAlone) {
    Rig rig;
    // A user machine as the default, to be refused a disable.
    ASSERT_EQ(
        rig.call(lib::create_machine, Method::Post, std::nullopt, machine_body().dump()).status,
        204u);
    // A create answers without a body, so the new id is taken from the event it sent; at(0) throws
    // if there was none.
    const std::string user_id = rig.new_library_events().at(0)["data"]["machine"]["id"];
    ASSERT_EQ(rig.call(lib::make_default_machine, Method::Post, user_id).status, 204u);
    // Empties the queue of the setup's frames, so the check after the loop counts only what the
    // refused calls sent.
    rig.new_library_events();

    // A valid id that the library does not hold, to be told apart from text that is no id at all.
    const std::string unknown = Uuid::new_v4().to_string();
    // Sent in capitals while the expected message has the lower-case form: the answer must spell
    // out the parsed id, not echo the path. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    std::string upper = unknown;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string shipped = kShippedMachine.to_string();
    // Same overlay as in the body tests, but returned as text, because a route parses its own
    // body.
    const auto with = [](Json patch) {
        Json body = machine_body();
        for (const auto& [key, value] : patch.items())
            body[key] = value;
        return body.dump();
    };
    // One refused call: what names it in failure output, and the last three members are the
    // expected answer.
    struct Case {
        const char* what;
        ApiResponse (*route)(const lib::LibraryRoutesState&, const ApiRequest&);
        Method method;
        std::optional<std::string> id;
        std::string body;
        std::optional<std::string> query;
        unsigned status;
        std::string code;
        std::string message;
    };
    const std::string vec3 = "work_area must be a Vec3";
    // The status tells the kind of refusal: 404 for an id that is malformed or unknown, 400 for a
    // body that is not a JSON object, 422 for an object with bad content, 409 for a clash with the
    // current state. The id is looked up before the body is read, so a PUT of "[]" to an unknown
    // machine is a 404. Resetting an unknown machine is a 422 like resetting a user's own. For
    // force, the values 1, yes and empty do not count as true.
    const std::vector<Case> cases = {
        {"get no uuid",
         lib::get_machine,
         Method::Get,
         "abc",
         {},
         {},
         404,
         "not_found",
         "no such machine"},
        {"get no id",
         lib::get_machine,
         Method::Get,
         std::nullopt,
         {},
         {},
         404,
         "not_found",
         "no such machine"},
        {"get unknown",
         lib::get_machine,
         Method::Get,
         upper,
         {},
         {},
         404,
         "not_found",
         "no such machine: " + unknown},
        {"put unknown before its body",
         lib::update_machine,
         Method::Put,
         unknown,
         "[]",
         {},
         404,
         "not_found",
         "no such machine: " + unknown},
        {"post array",
         lib::create_machine,
         Method::Post,
         {},
         "[]",
         {},
         400,
         "validation_failed",
         "invalid or missing JSON body"},
        {"post empty",
         lib::create_machine,
         Method::Post,
         {},
         "",
         {},
         400,
         "validation_failed",
         "invalid or missing JSON body"},
        {"put string",
         lib::update_machine,
         Method::Put,
         shipped,
         "\"x\"",
         {},
         400,
         "validation_failed",
         "invalid or missing JSON body"},
        {"post no name",
         lib::create_machine,
         Method::Post,
         {},
         with({{"name", " "}}),
         {},
         422,
         "validation_failed",
         "name is required"},
        {"put vec3",
         lib::update_machine,
         Method::Put,
         shipped,
         with({{"work_area", {1, 2, 3}}}),
         {},
         422,
         "validation_failed",
         vec3},
        // A member of another kind than its declaration's.
        {"post flag as a word",
         lib::create_machine,
         Method::Post,
         {},
         with({{"supports_laser", "yes"}}),
         {},
         422,
         "validation_failed",
         R"(supports_laser: invalid type: string "yes", expected a boolean)"},
        {"put number as a word",
         lib::update_machine,
         Method::Put,
         shipped,
         with({{"max_cutting_rate", "fast"}}),
         {},
         422,
         "validation_failed",
         R"(max_cutting_rate: invalid type: string "fast", expected a number)"},
        {"put dialect",
         lib::update_machine,
         Method::Put,
         shipped,
         with({{"gcode_dialect", "marlin"}}),
         {},
         422,
         "validation_failed",
         "unsupported gcode_dialect: marlin"},
        {"post pocket",
         lib::create_machine,
         Method::Post,
         {},
         with({{"tool_table",
                {{"pockets", 8}, {"tools", {{{"pocket", 9}, {"tool_id", unknown}}}}}}}),
         {},
         422,
         "validation_failed",
         "Pocket 9 is not on a 8-pocket tool changer"},
        {"reset user",
         lib::reset_machine,
         Method::Post,
         user_id,
         {},
         {},
         422,
         "not_a_default",
         "machine is not a shipped default"},
        {"reset unknown",
         lib::reset_machine,
         Method::Post,
         unknown,
         {},
         {},
         422,
         "not_a_default",
         "machine is not a shipped default"},
        {"disable default",
         lib::disable_machine,
         Method::Post,
         user_id,
         {},
         {},
         409,
         "default_machine",
         "this is the default machine; make another machine the default first"},
        {"enable unknown",
         lib::enable_machine,
         Method::Post,
         unknown,
         {},
         {},
         404,
         "not_found",
         "no such machine: " + unknown},
        {"delete no uuid",
         lib::delete_machine,
         Method::Delete,
         "x",
         {},
         {},
         404,
         "not_found",
         "no such machine"},
        {"delete used",
         lib::delete_machine,
         Method::Delete,
         shipped,
         {},
         {},
         409,
         "referential_conflict",
         "library entity is referenced by one or more open projects"},
        {"delete force=1",
         lib::delete_machine,
         Method::Delete,
         shipped,
         {},
         "force=1",
         409,
         "referential_conflict",
         "library entity is referenced by one or more open projects"},
        {"delete force=yes",
         lib::delete_machine,
         Method::Delete,
         shipped,
         {},
         "force=yes",
         409,
         "referential_conflict",
         "library entity is referenced by one or more open projects"},
        {"delete force=",
         lib::delete_machine,
         Method::Delete,
         shipped,
         {},
         "force=",
         409,
         "referential_conflict",
         "library entity is referenced by one or more open projects"},
    };
    // Taken after the setup above, so the user's machine and its default mark belong to the state
    // that must not change.
    const std::string rows = rig.library_rows();
    // Project 0 is watched because it is the one on the shipped machine, which several of the
    // cases aim at.
    const int64_t revision = rig.revision(0);
    for (const Case& c : cases) {
        const ApiResponse answer = rig.call(c.route, c.method, c.id, c.body, c.query);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        const Json error = error_of(answer);
        EXPECT_EQ(error["code"], c.code) << c.what;
        EXPECT_EQ(error["message"], c.message) << c.what;
        // Compared after each call and not once at the end, so a failure names the call that wrote
        // something.
        EXPECT_EQ(rig.library_rows(), rows) << c.what;
        EXPECT_EQ(rig.revision(0), revision) << c.what;
    }
    // A refused call must not announce anything either.
    EXPECT_TRUE(rig.new_library_events().empty());

    // The conflict lists the project that uses the machine.
    const Json conflict = error_of(rig.call(lib::delete_machine, Method::Delete, shipped));
    EXPECT_EQ(
        conflict["references"],
        (Json::array(
            {{{"project_id", rig.ids[0]}, {"kind", "project_machine"}, {"id", rig.ids[0]}}})));
}

TEST(MachineRoutes, CreateListUpdateAndPushIntoProjects) {
    Rig rig;
    // Created: enabled, the user's, announced whole.
    const ApiResponse created =
        rig.call(lib::create_machine, Method::Post, std::nullopt, machine_body("alpha").dump());
    ASSERT_EQ(created.status, 204u) << created.body;
    // The record does not come with the answer; the caller finds it through the Location header or
    // the event.
    EXPECT_TRUE(created.body.empty());
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.machine.created");
    const Json record = events[0]["data"]["machine"];
    // The header is a path built from the new id, without a host.
    EXPECT_EQ(header(created, "Location"), "/machines/" + record["id"].get<std::string>());
    EXPECT_EQ(record["enabled"], true);
    // is_user_modified marks an edited shipped machine, so it stays false for one the user made.
    EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    const Uuid alpha = Uuid::parse(record["id"].get<std::string>()).value();
    // Asks with the other spelling of the id, which must find the same machine. The answer has to
    // match the announced record in full.
    const ApiResponse got = rig.call(lib::get_machine, Method::Get, alpha.simple());
    ASSERT_EQ(got.status, 200u);
    EXPECT_EQ(Json::parse(got.body), record);
    // Stored columns: no manufacturer, no coolant, no pins, no envelope.
    for (const char* column : {"manufacturer", "mist_coolant_on_command", "pin_holes",
                               "envelope_min_x", "fixtures", "tool_pockets", "tool_table"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.column(alpha, column))) << column;

    // Binary name order: "Zeta" before "alpha".
    ASSERT_EQ(rig.call(lib::create_machine, Method::Post, std::nullopt, machine_body("Zeta").dump())
                  .status,
              204u);
    rig.new_library_events();
    const Json listed = Json::parse(rig.call(lib::list_machines, Method::Get, std::nullopt).body);
    std::vector<std::string> names;
    for (const Json& m : listed)
        names.push_back(m["name"]);
    const auto zeta = std::find(names.begin(), names.end(), "Zeta");
    const auto a = std::find(names.begin(), names.end(), "alpha");
    // Both names must be found first: comparing against end() would say nothing about their order.
    ASSERT_NE(zeta, names.end());
    ASSERT_NE(a, names.end());
    EXPECT_LT(zeta, a);
    // Strings compare byte by byte, "Z" (90) before "a" (97), and the shipped machines have to fit
    // the same order.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // An update of the machine the first project uses, with tool links (the
    // shipped ones), a laser mark and an envelope that the body does not
    // carry.
    const Uuid shipped = kShippedMachine;
    // The mark sits in a table of its own that refers to the machine, so an update must leave more
    // than the machine's row intact.
    rig.exec("INSERT INTO machine_laser_beam (machine_id) VALUES ('" + shipped.to_string() + "')");
    rig.exec(
        "UPDATE machine SET envelope_min_x = -1, envelope_min_y = -2, envelope_min_z = -3, "
        "envelope_max_x = 1, envelope_max_y = 2, envelope_max_z = 3 WHERE id = '" +
        shipped.to_string() + "'");
    // Asserted to be above zero, because the later comparison would hold for nothing if there were
    // no links to lose.
    const int64_t tool_links = rig.links_of(shipped, "tool_machine");
    ASSERT_GT(tool_links, 0);
    // Read before the update, as a body has no say in whether a machine is enabled.
    const bool was_enabled =
        Json::parse(rig.call(lib::get_machine, Method::Get, shipped.to_string()).body)["enabled"];
    const Uuid t2 = Uuid::new_v4();
    const Uuid t4 = Uuid::new_v4();
    // Picked for how it is stored: an empty manufacturer, a coolant with empty commands, and
    // pockets sent as 4 then 2.
    Json body = machine_body("Edited router");
    body["manufacturer"] = "";
    body["mist_coolant"] = Json::object();
    body["tool_table"] = {
        {"pockets", 6},
        {"tools", {{{"pocket", 4}, {"tool_id", t4.to_string()}}, {2, t2.to_string()}}}};
    // The project has no unsaved change at this point, which is why the first update moves its
    // revision by two and the next one by one.
    const int64_t clean = rig.revision(0);
    const int64_t other = rig.revision(1);
    const ApiResponse put =
        rig.call(lib::update_machine, Method::Put, shipped.to_string(), body.dump());
    ASSERT_EQ(put.status, 204u) << put.body;
    // Only a create gives a location.
    EXPECT_FALSE(header(put, "Location"));
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.machine.updated");
    const Json updated = events[0]["data"]["machine"];
    EXPECT_EQ(updated["name"], "Edited router");
    // The update keeps the enabled state it found.
    EXPECT_EQ(updated["enabled"], was_enabled);
    // Still a shipped machine, and now marked as edited; the reset further down clears the second
    // flag only.
    EXPECT_EQ(updated["meta"], (Json{{"is_default", true}, {"is_user_modified", true}}));
    // An empty manufacturer is stored as null, while the empty coolant commands below are stored
    // as empty text. The latter keeps "coolant without commands" apart from "no coolant".
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.column(shipped, "manufacturer")));
    EXPECT_EQ(rig.column(shipped, "mist_coolant_on_command"), rid_uri::persistence::SqlValue(""));
    EXPECT_EQ(rig.column(shipped, "mist_coolant_off_command"), rid_uri::persistence::SqlValue(""));
    EXPECT_EQ(rig.column(shipped, "tool_pockets"), rid_uri::persistence::SqlValue(int64_t{6}));
    // Stored as pocket=tool pairs joined by semicolons in pocket order, so 2 comes first although
    // 4 was sent first.
    EXPECT_EQ(rig.column(shipped, "tool_table"),
              rid_uri::persistence::SqlValue("2=" + t2.to_string() + ";4=" + t4.to_string()));
    // Set by the SQL above and absent from the body: the update has to carry it over.
    EXPECT_EQ(rig.column(shipped, "envelope_max_z"), rid_uri::persistence::SqlValue(3.0));
    EXPECT_EQ(rig.links_of(shipped, "tool_machine"), tool_links);
    EXPECT_EQ(rig.links_of(shipped, "machine_laser_beam"), 1);

    // The project on that machine took it: one setup event and the dirty
    // announcement, not undoable; the other project heard nothing.
    EXPECT_EQ(rig.revision(0), clean + 2);
    // Project 1 is on another machine, so the push must pass it by.
    EXPECT_EQ(rig.revision(1), other);
    ASSERT_EQ(rig.heard[0].size(), 2u);
    EXPECT_EQ(rig.heard[0][0].type, "project.setup.changed");
    EXPECT_EQ(rig.heard[0][0].revision, clean + 1);
    // The event names the machine only; its new values are read from the project below.
    EXPECT_EQ(rig.heard[0][0].data, (Json{{"machine_id", shipped.to_string()}}));
    EXPECT_EQ(rig.heard[0][1].type, "project.persistence.changed");
    EXPECT_EQ(rig.sessions[0]->project()->machine()->name, "Edited router");
    // The project received the stored machine, envelope included, and not just what the body held.
    EXPECT_EQ(rig.sessions[0]->project()->machine()->envelope->max.z, 3.0);
    // The push is no edit by the project's user, so it adds no undo step.
    EXPECT_TRUE(rig.sessions[0]->history.undo.empty());

    // A second update: the project is dirty now, one revision.
    ASSERT_EQ(rig.call(lib::update_machine, Method::Put, shipped.to_string(),
                       machine_body("Again").dump())
                  .status,
              204u);
    // One step for the setup change. The project was already dirty, so the persistence event does
    // not come again.
    EXPECT_EQ(rig.revision(0), clean + 3);

    // Reset: the shipped values back, then only is_default.
    const ApiResponse reset = rig.call(lib::reset_machine, Method::Post, shipped.to_string());
    ASSERT_EQ(reset.status, 204u) << reset.body;
    events = rig.new_library_events();
    // Two, because the frame of the second update was not taken before the reset; the reset's own
    // is the last.
    ASSERT_EQ(events.size(), 2u);
    const Json restored = events.back()["data"]["machine"];
    EXPECT_EQ(restored["name"], "Default CNC Router");
    EXPECT_EQ(restored["meta"], (Json{{"is_default", true}, {"is_user_modified", false}}));
    EXPECT_EQ(rig.sessions[0]->project()->machine()->name, "Default CNC Router");
    // One step again, as the project is still dirty: the reset is pushed into it just like an
    // update.
    EXPECT_EQ(rig.revision(0), clean + 4);
}

TEST(MachineRoutes, EnableDisableDefaultAndDelete) {
    Rig rig;
    const std::string shipped = kShippedMachine.to_string();
    // A disabled machine made the default: enabled, announced after the
    // former default.
    ASSERT_EQ(
        rig.call(lib::create_machine, Method::Post, std::nullopt, machine_body("A").dump()).status,
        204u);
    const std::string a = rig.new_library_events().at(0)["data"]["machine"]["id"];
    // Machine a takes the default first, so shipped is not the default when it is disabled below;
    // the default machine would be refused with a 409.
    ASSERT_EQ(rig.call(lib::make_default_machine, Method::Post, a).status, 204u);
    rig.new_library_events();
    ASSERT_EQ(rig.call(lib::disable_machine, Method::Post, shipped).status, 204u);
    auto events = rig.new_library_events();
    // One disable announces two machines: a, which is the default at this point, and then the
    // disabled one.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["data"]["machine"]["id"], a);
    EXPECT_EQ(events[1]["data"]["machine"]["id"], shipped);
    EXPECT_EQ(events[1]["data"]["machine"]["enabled"], false);

    ASSERT_EQ(rig.call(lib::make_default_machine, Method::Post, shipped).status, 204u);
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["data"]["machine"]["id"], a);
    // The former default is announced as well, so a client can clear its mark without loading the
    // list again.
    EXPECT_EQ(events[0]["data"]["machine"]["is_default_machine"], false);
    EXPECT_EQ(events[1]["data"]["machine"]["id"], shipped);
    EXPECT_EQ(events[1]["data"]["machine"]["is_default_machine"], true);
    // It was disabled a moment ago: becoming the default enables it, so the default is not left
    // disabled.
    EXPECT_EQ(events[1]["data"]["machine"]["enabled"], true);

    // Enabling twice succeeds and announces again.
    ASSERT_EQ(rig.call(lib::enable_machine, Method::Post, a).status, 204u);
    ASSERT_EQ(rig.call(lib::enable_machine, Method::Post, a).status, 204u);
    // Four frames for two calls, although the second call found the machine already enabled.
    EXPECT_EQ(rig.new_library_events().size(), 4u);

    // A forced delete of the default machine the first project uses: the
    // project keeps it, the library has no default afterwards.
    const ApiResponse forced =
        rig.call(lib::delete_machine, Method::Delete, shipped, {}, "force=TRUE");
    // The value of force is read without regard to case; the refusals above show that 1 and yes do
    // not pass.
    ASSERT_EQ(forced.status, 204u) << forced.body;
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.machine.deleted");
    // The event carries the same references a 409 would have listed, so listeners learn which
    // projects still hold the machine.
    EXPECT_EQ(
        events[0]["data"],
        (Json{{"machine_id", shipped},
              {"references",
               {{{"project_id", rig.ids[0]}, {"kind", "project_machine"}, {"id", rig.ids[0]}}}}}));
    // The project holds its own copy of the machine, so losing the library's row does not change
    // it.
    EXPECT_EQ(rig.sessions[0]->project()->machine()->id, kShippedMachine);
    EXPECT_FALSE(rig.library_machine(kShippedMachine));
    // No other machine is promoted: the lookup succeeds and finds no default.
    EXPECT_EQ(lib::library_get_default_machine_id(*rig.library).value(), std::nullopt);
    EXPECT_EQ(rig.call(lib::get_machine, Method::Get, shipped).status, 404u);
    // Asking for the meta of a deleted row gives false flags and not an error.
    EXPECT_EQ(lib::library_meta_for(*rig.library, "machine", kShippedMachine).is_default, false);

    // A well-formed id the library does not hold: 204 and announced.
    const std::string unknown = Uuid::new_v4().to_string();
    // Unlike get and enable, which answer 404 for an unknown id, delete treats a machine that is
    // not there as done.
    ASSERT_EQ(rig.call(lib::delete_machine, Method::Delete, unknown).status, 204u);
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    // The references are an empty list, not null and not left out.
    EXPECT_EQ(events[0]["data"], (Json{{"machine_id", unknown}, {"references", Json::array()}}));
}

// ---- material routes ----

TEST(MaterialRoutes, CategoriesRefusalsAndForcedDelete) {
    Rig rig;
    const std::string rows = rig.library_rows();
    // Both revisions are kept, since both projects name Hardwood; they serve again as the base for
    // the forced delete at the end.
    const int64_t first = rig.revision(0);
    const int64_t second = rig.revision(1);
    // The material counterpart of the machine cases, without a query, so no call here is forced.
    struct Refusal {
        ApiResponse (*route)(const lib::LibraryRoutesState&, const ApiRequest&);
        Method method;
        std::optional<std::string> id;
        std::string body;
        unsigned status;
        std::string code;
        std::string message;
    };
    const std::string unknown = Uuid::new_v4().to_string();
    // Blank, numeric and missing names share one message. An update looks up its id before it
    // reads the body, so "[]" sent to an unknown material is a 404, while the same body on a
    // create is a 400. Deleting Hardwood without force is refused because open projects name it.
    const std::vector<Refusal> refusals = {
        {lib::create_material,
         Method::Post,
         {},
         "[]",
         400,
         "validation_failed",
         "invalid or missing JSON body"},
        {lib::create_material,
         Method::Post,
         {},
         "",
         400,
         "validation_failed",
         "invalid or missing JSON body"},
        {lib::create_material,
         Method::Post,
         {},
         R"({"name":"  "})",
         422,
         "validation_failed",
         "name is required"},
        {lib::create_material,
         Method::Post,
         {},
         R"({"name":7})",
         422,
         "validation_failed",
         "name is required"},
        {lib::create_material,
         Method::Post,
         {},
         R"({"category":"wood"})",
         422,
         "validation_failed",
         "name is required"},
        {lib::get_material, Method::Get, "nope", {}, 404, "not_found", "no such material"},
        {lib::get_material,
         Method::Get,
         unknown,
         {},
         404,
         "not_found",
         "no such material: " + unknown},
        {lib::update_material, Method::Put, unknown, "[]", 404, "not_found",
         "no such material: " + unknown},
        {lib::reset_material,
         Method::Post,
         unknown,
         {},
         422,
         "not_a_default",
         "material is not a shipped default"},
        {lib::delete_material,
         Method::Delete,
         kHardwood.to_string(),
         {},
         409,
         "referential_conflict",
         "library entity is referenced by one or more open projects"},
    };
    for (const Refusal& r : refusals) {
        const ApiResponse answer = rig.call(r.route, r.method, r.id, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.body;
        EXPECT_EQ(error_of(answer)["code"], r.code);
        EXPECT_EQ(error_of(answer)["message"], r.message);
        // Compared with the dump from before the loop, so even a write that a later call undid
        // would show up here.
        EXPECT_EQ(rig.library_rows(), rows) << r.message;
        EXPECT_EQ(rig.revision(0), first);
    }
    EXPECT_TRUE(rig.new_library_events().empty());

    // Categories: a name in any case is stored upper and shown lower;
    // any other text, or null, stores none (a number is refused above).
    const std::vector<std::pair<Json, Json>> categories = {{"WOOD", "wood"},
                                                           {"Foam", "foam"},
                                                           {" wood", nullptr},
                                                           {nullptr, nullptr},
                                                           {"teak", nullptr}};
    // Sent against shown: "Foam" comes back as "foam", while " wood" comes back as null, because
    // its leading space is not trimmed before matching. An unknown category does not refuse the
    // material.
    for (const auto& [sent, shown] : categories) {
        const ApiResponse created = rig.call(lib::create_material, Method::Post, std::nullopt,
                                             Json{{"name", " Oak "}, {"category", sent}}.dump());
        ASSERT_EQ(created.status, 204u) << created.body;
        const auto events = rig.new_library_events();
        // Exactly one frame per pass, which also shows that the same name can be used for several
        // materials.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["type"], "library.material.created");
        const Json record = events[0]["data"]["material"];
        // The name keeps its spaces, as a machine's does.
        EXPECT_EQ(record["name"], " Oak ");
        EXPECT_EQ(record["category"], shown) << sent.dump();
        EXPECT_EQ(header(created, "Location"), "/materials/" + record["id"].get<std::string>());
        const ApiResponse got =
            rig.call(lib::get_material, Method::Get, record["id"].get<std::string>());
        // Reading the material back must give the very record that was announced.
        EXPECT_EQ(Json::parse(got.body), record);
    }

    // A forced delete of the material both projects name.
    const ApiResponse forced =
        rig.call(lib::delete_material, Method::Delete, kHardwood.to_string(), {}, "force=true");
    ASSERT_EQ(forced.status, 204u) << forced.body;
    const auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.material.deleted");
    // One reference for each project, as both were set up on this material.
    EXPECT_EQ(events[0]["data"]["references"].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Here the project is changed, unlike after a machine's delete: it refers to the material
        // by name and holds no copy, so the name is cleared.
        EXPECT_EQ(rig.sessions[i]->project()->material(), "");
        // Two steps from a clean project, one for the setup change and one for turning dirty, as
        // with the machine update.
        EXPECT_EQ(rig.revision(i), (i == 0 ? first : second) + 2);
        ASSERT_EQ(rig.heard[i].size(), 2u);
        EXPECT_EQ(rig.heard[i][0].type, "project.setup.changed");
        // The cleared name is empty text in the project but goes out as null in the event.
        EXPECT_EQ(rig.heard[i][0].data, (Json{{"material", nullptr}}));
        EXPECT_EQ(rig.heard[i][1].type, "project.persistence.changed");
    }
    EXPECT_EQ(rig.call(lib::get_material, Method::Get, kHardwood.to_string()).status, 404u);
}

TEST(MaterialRoutes, UpdateAndResetOfAShippedMaterial) {
    Rig rig;
    // Another shipped material, which neither project names.
    const std::string softwood = "d0000001-0000-0000-0000-000000000001";
    ASSERT_EQ(rig.call(lib::update_material, Method::Put, softwood,
                       R"({"name":"Pine","category":"other"})")
                  .status,
              204u);
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.material.updated");
    // A material's whole record: these four members and nothing else. Both flags are true, as for
    // a shipped machine that was edited.
    EXPECT_EQ(events[0]["data"]["material"],
              (Json{{"id", softwood},
                    {"name", "Pine"},
                    {"category", "other"},
                    {"meta", {{"is_default", true}, {"is_user_modified", true}}}}));
    ASSERT_EQ(rig.call(lib::reset_material, Method::Post, softwood).status, 204u);
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    // The reset brings back name and category and clears the edit mark, but the material remains a
    // shipped one.
    EXPECT_EQ(events[0]["data"]["material"],
              (Json{{"id", softwood},
                    {"name", "Softwood"},
                    {"category", "wood"},
                    {"meta", {{"is_default", true}, {"is_user_modified", false}}}}));
    // Projects are not told of material edits.
    EXPECT_TRUE(rig.heard[0].empty());
}

}  // namespace
}  // namespace velloran_server::library_routes_test
