// The library's machine record with its equipment records, its materials,
// the tool import answer and the tuning grid's cells, each read both as
// answer text and as a parsed event value; and the bodies the client sends
// for a tool write and a tuning grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "record_support.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/tuning_grid.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/tuning_grid.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/server/api_document.hpp"

namespace velloran_client::machine_records_test {
namespace {

using records::CoolantConfigDto;
using records::GridCellDto;
using records::JsonValue;
using records::MachineDto;
using records::MaterialDto;
using records::PinRowDto;
using records::ToolImportDto;
using records::ToolPocketDto;
using records::ToolTableDto;
using records::testing::fault;
using records::testing::read_both;
using records::testing::text_fault;

// Absence is not an error for a machine: an object without known keys and an array without
// elements both yield MachineDto's defaults. The third text shows that an unknown key's value is
// skipped whole, nested list and object included, and that "Name" counts as unknown because keys
// are case-sensitive.
TEST(LibraryMachineRecord, EmptyFormsGiveDefaultsAndUnknownKeysAreSkipped) {
    for (const char* text : {"{}", "[]", R"({"Name": "x", "fixtures": [1, {"a": null}]})"}) {
        const auto machine = read_both<MachineDto>(text);
        // ASSERT rather than EXPECT, since the next line dereferences the result and a failed read
        // holds an error instead of a machine.
        ASSERT_TRUE(machine) << text << ": " << machine.error();
        EXPECT_EQ(*machine, MachineDto{}) << text;
    }
    const auto named = read_both<MachineDto>(R"({"name": "Shapeoko", "note": "x"})");
    ASSERT_TRUE(named) << named.error();
    MachineDto expected;
    expected.name = "Shapeoko";
    EXPECT_EQ(*named, expected);
    // Kept as received: no range check, no change of letter case.
    const auto kept = read_both<MachineDto>(
        R"({"min_rpm": -5, "max_feed_rate": 5000, "output_decimals": 255, "gcode_dialect": "GRBL",
            "cutter_comp": "OFF", "tool_table": {"pockets": 0}, "collet": {"wall_angle": 120}})");
    ASSERT_TRUE(kept) << kept.error();
    // Reading checks type and storage width, not meaning, so a negative speed passes. Callers that
    // need a sensible minimum have to test for it themselves.
    EXPECT_EQ(kept->min_rpm, -5);
    EXPECT_EQ(kept->max_feed_rate, 5000.0);
    // 255 is the largest value a uint8_t holds, so it is the last one accepted; 256 is refused as
    // out of range in the fault cases further down.
    EXPECT_EQ(kept->output_decimals, std::optional<uint8_t>(255));
    EXPECT_EQ(kept->gcode_dialect, std::optional<std::string>("GRBL"));
    EXPECT_EQ(kept->cutter_comp, "OFF");
    // A tool table with zero pockets is still a present table. It must not be folded into nullopt,
    // which stands for a null or missing key.
    EXPECT_EQ(kept->tool_table, (ToolTableDto{0, {}}));
    EXPECT_EQ(kept->collet, (records::ColletDto{0.0, 120.0}));
}

// Feeds the server's own writer output to the client's reader, so a key renamed or a type changed
// on one side alone shows up here. Some optionals are deliberately left unset on the sending side,
// to see that they come back as nullopt and not as zero or an empty string.
TEST(LibraryMachineRecord, WhatTheServerWritesReadsBackWhole) {
    velloran_server::http::library::MachineDto sent;
    sent.id = "m1";
    sent.name = "Router";
    sent.manufacturer = "Acme";
    sent.min_rpm = 8000;
    sent.max_rpm = 24000;
    sent.max_feed_rate = 5000.5;
    sent.work_area = {400, 300, 80};
    sent.mist_coolant = velloran_server::http::library::CoolantConfigDto{"M7", "M9"};
    // The pin row is a plain member whose own fields are optional: holes and fit are set here,
    // while row_y stays unset and is checked for nullopt after the read.
    sent.pin_row.holes = std::vector<int32_t>{58, 203};
    sent.pin_row.fit = 0.1;
    sent.tool_table = velloran_server::http::library::ToolTableDto{6, {{1, "t1"}, {4, "t4"}}};
    sent.cutter_comp = "off";
    sent.gcode_units = "MM";
    sent.output_decimals = 3;
    sent.collet = velloran_server::http::library::ColletDto{22.0, 15.0};
    sent.laser_power_limit = true;
    sent.enabled = true;
    sent.meta.is_default = true;
    std::string text;
    velloran_server::http::library::write_machine_json(text, sent);
    const auto machine = read_both<MachineDto>(text);
    ASSERT_TRUE(machine) << machine.error() << "\n" << text;
    EXPECT_EQ(machine->id, "m1");
    EXPECT_EQ(machine->manufacturer, "Acme");
    EXPECT_EQ(machine->max_rpm, 24000);
    EXPECT_EQ(machine->work_area, (records::Vec3{400, 300, 80}));
    EXPECT_EQ(machine->mist_coolant, (CoolantConfigDto{"M7", "M9"}));
    EXPECT_EQ(machine->air_coolant, std::nullopt);
    EXPECT_EQ(machine->pin_row.holes, (std::vector<int32_t>{58, 203}));
    // Compared without a tolerance, so the writer has to print enough digits for 0.1 to read back
    // as the very same double.
    EXPECT_EQ(machine->pin_row.fit, 0.1);
    EXPECT_EQ(machine->pin_row.row_y, std::nullopt);
    EXPECT_EQ(machine->tool_table, (ToolTableDto{6, {{1, "t1"}, {4, "t4"}}}));
    EXPECT_EQ(machine->gcode_dialect, std::nullopt);
    EXPECT_EQ(machine->output_decimals, std::optional<uint8_t>(3));
    EXPECT_EQ(machine->program_number, std::nullopt);
    EXPECT_EQ(machine->collet, (records::ColletDto{22.0, 15.0}));
    EXPECT_TRUE(machine->laser_power_limit);
    EXPECT_TRUE(machine->enabled);
    // The machine's own default flag and the one inside meta are separate fields. The sender sets
    // just meta.is_default, so this one must stay false while meta reads back as {true, false}.
    EXPECT_FALSE(machine->is_default_machine);
    EXPECT_EQ(machine->meta, (records::LibraryMeta{true, false}));
}

// Covers what a nested record may look like: null, an empty object, a partly filled object or a
// positional array. The outcome depends on whether the member is optional in MachineDto and on
// which of its own fields are given.
TEST(LibraryMachineRecord, NestedRecordsByTheirOwnRules) {
    struct Case {
        const char* text;
        MachineDto expected;
    };
    // Builds an expected machine from the defaults plus the fields the setter changes. Since whole
    // records are compared, a value that leaks into some other field fails the case too.
    const auto with = [](auto set) {
        MachineDto m;
        set(m);
        return m;
    };
    // For an optional record, null leaves it unset, but {} creates it with default contents;
    // mist_coolant shows both. The pin row is not optional, so {} there equals the default
    // machine.
    const Case cases[] = {
        {R"({"mist_coolant": null, "tool_table": null, "collet": null, "gcode_dialect": null})",
         MachineDto{}},
        {R"({"mist_coolant": {}})", with([](MachineDto& m) { m.mist_coolant.emplace(); })},
        {R"({"air_coolant": ["M7"]})", with([](MachineDto& m) {
             // A positional array may stop early: the single element fills on_command and
             // off_command keeps its empty default.
             m.air_coolant = CoolantConfigDto{"M7", ""};
         })},
        {R"({"pin_row": {}})", MachineDto{}},
        {R"({"pin_row": [[58, 203], 20]})", with([](MachineDto& m) {
             // The outer array is the pin row by position, so its first element is the list of
             // holes and its second is row_y. The integer 20 is accepted for a double field.
             m.pin_row.holes = std::vector<int32_t>{58, 203};
             m.pin_row.row_y = 20.0;
         })},
        {R"({"pin_row": {"holes": null, "row_y": 20}})",
         with([](MachineDto& m) { m.pin_row.row_y = 20.0; })},
        {R"({"tool_table": {"pockets": 6}})", with([](MachineDto& m) {
             m.tool_table = ToolTableDto{6, {}};
         })},
        {R"({"tool_table": {"tools": [{"pocket": 1}], "note": 1}})", with([](MachineDto& m) {
             // Defaults apply at both levels: the missing pocket count becomes 0 and the tool's
             // missing id becomes an empty string, while the unknown "note" is passed over.
             m.tool_table = ToolTableDto{0, {ToolPocketDto{1, ""}}};
         })},
        {R"({"collet": {"diameter": 22}})", with([](MachineDto& m) {
             m.collet = records::ColletDto{22.0, 0.0};
         })},
        {R"({"output_decimals": 4})", with([](MachineDto& m) { m.output_decimals = 4; })},
        {R"({"output_decimals": null, "program_number": 1000})",
         with([](MachineDto& m) { m.program_number = 1000; })},
    };
    for (const Case& c : cases) {
        const auto machine = read_both<MachineDto>(c.text);
        ASSERT_TRUE(machine) << c.text << ": " << machine.error();
        EXPECT_EQ(*machine, c.expected) << c.text;
    }
}

// One bad value anywhere, however deeply nested, fails the read of the machine as a whole; no
// partly filled record is returned. The wording is part of what is checked, so changing a message
// in the reader means changing it here.
TEST(LibraryMachineRecord, WrongTypesAndRangesFailTheWholeMachine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Null is refused wherever the field is not optional, and the message names the type that was
    // wanted. An integer passes for f64, but a floating point literal never passes for an integer,
    // not even the whole number 203.0. "invalid type" marks the wrong kind of value and "invalid
    // value" the right kind out of range: 2147483648 is one above the i32 maximum, and 256 and -1
    // fall just outside u8.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct MachineDto"},
        {"5", "invalid type: integer `5`, expected struct MachineDto"},
        {R"("abc")", R"(invalid type: string "abc", expected struct MachineDto)"},
        {R"({"mist_coolant": {"on_command": null}})", "invalid type: null, expected a string"},
        {R"({"air_coolant": ["M7", "M9", "M8"]})",
         "invalid length 3, expected fewer elements in array"},
        {R"({"pin_row": null})", "invalid type: null, expected struct PinRowDto"},
        {R"({"meta": null})", "invalid type: null, expected struct LibraryMeta"},
        {R"({"work_area": null})", "invalid type: null, expected struct Vec3"},
        {R"({"cutter_comp": null})", "invalid type: null, expected a string"},
        {R"({"pin_row": {"holes": [58, 203.0]}})",
         "invalid type: floating point `203.0`, expected i32"},
        {R"({"pin_row": {"holes": [2147483648]}})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"pin_row": {"holes": 58}})", "invalid type: integer `58`, expected a sequence"},
        {R"({"pin_row": {"row_y": "20"}})", R"(invalid type: string "20", expected f64)"},
        {R"({"tool_table": {"pockets": null}})", "invalid type: null, expected i32"},
        {R"({"tool_table": {"tools": null}})", "invalid type: null, expected a sequence"},
        {R"({"tool_table": {"tools": [null]}})",
         "invalid type: null, expected struct ToolPocketDto"},
        {R"({"collet": {"diameter": null}})", "invalid type: null, expected f64"},
        {R"({"min_rpm": 3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"min_rpm": 3000.0})", "invalid type: floating point `3000.0`, expected i32"},
        {R"({"min_rpm": "3000"})", R"(invalid type: string "3000", expected i32)"},
        {R"({"max_feed_rate": true})", "invalid type: boolean `true`, expected f64"},
        {R"({"output_decimals": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"output_decimals": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"output_decimals": 4.0})", "invalid type: floating point `4.0`, expected u8"},
    };
    for (const Case& c : cases) {
        // The expected texts carry no position, so the same message can serve for answer text and
        // for a parsed value.
        EXPECT_EQ(fault<MachineDto>(c.text), c.message) << c.text;
    }
}

TEST(LibraryMachineRecord, PositionalFormFollowsTheDeclaredOrder) {
    // Five values fill the first five fields and the rest keep their defaults. Counting from zero,
    // index 4 holds 200 and lands in max_rpm.
    JsonValue fields = JsonValue::array();
    fields.push_back("m1");
    fields.push_back("Router");
    fields.push_back("");
    fields.push_back(100);
    fields.push_back(200);
    const auto machine = read_both<MachineDto>(fields.dump());
    ASSERT_TRUE(machine) << machine.error();
    EXPECT_EQ(machine->id, "m1");
    EXPECT_EQ(machine->max_rpm, 200);

    // Every field in place, then one more.
    const auto full = read_both<MachineDto>(
        R"(["m", "n", "", 0, 0, 0, 0, [1, 2, 3], false, 0, null, null, false, false, false,
            0, 0, 0, 0, 0, false, true, "haas", {}, null, "wear", "INCH", 7, 2, null, true, true,
            [true]])");
    // The array has 33 values, one for each declared field. work_area sits at index 7 and meta at
    // index 32, both given as arrays themselves, so the positional form also nests. Inserting or
    // moving a field in MachineDto shifts the later positions and breaks this read.
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->work_area, (records::Vec3{1, 2, 3}));
    EXPECT_EQ(full->gcode_dialect, std::optional<std::string>("haas"));
    EXPECT_EQ(full->program_number, std::optional<int32_t>(7));
    EXPECT_EQ(full->output_decimals, std::optional<uint8_t>(2));
    EXPECT_TRUE(full->is_default_machine);
    EXPECT_EQ(full->meta, (records::LibraryMeta{true, false}));
    // The same 33 values with a 34th appended. Surplus elements are an error, unlike unknown keys
    // in an object, because a position without a field has no name to skip by.
    std::string too_long = R"(["m", "n", "", 0, 0, 0, 0, [1, 2, 3], false, 0, null, null, false,
        false, false, 0, 0, 0, 0, 0, false, true, "haas", {}, null, "wear", "INCH", 7, 2, null,
        true, true, [true], 1])";
    // The reported length is that of the array received, 34, not the 33 that would fit. A parsed
    // value has no place in a text, so the message ends without a position.
    EXPECT_EQ(records::read_machine_value(JsonValue::parse(too_long)).error().message,
              "invalid length 34, expected fewer elements in array");
    const auto text = records::read_text<MachineDto>(too_long);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().message.find(" at line 3 column "), std::string::npos)
        << text.error().message;
}

// The two input forms differ here by nature. The text reader meets both keys and can refuse the
// second, whereas JsonValue::parse has already reduced them to one member, the last, before the
// record reader sees the object.
TEST(LibraryMachineRecord, ARepeatedKeyFailsInAnswerTextAndKeepsTheLastInAPayload) {
    const char* text = R"({"name": "a", "name": "b"})";
    const auto from_text = records::read_text<MachineDto>(text);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().message, "duplicate field `name` at line 1 column 22");
    EXPECT_EQ(records::read_machine_value(JsonValue::parse(text))->name, "b");

    const char* fits = R"({"pin_row": {"fit": 0.1, "fit": 0.2}})";
    // The rule holds inside nested records as well: a repeated "fit" fails in text, while the
    // parsed value yields 0.2, the later one.
    EXPECT_EQ(text_fault<MachineDto>(fits), "duplicate field `fit`");
    EXPECT_EQ(records::read_machine_value(JsonValue::parse(fits))->pin_row.fit, 0.2);
}

// The index returned for a key is the field's place in the declared order, the same as in the
// positional form: "meta" is 32, the last of 33, and "overcut" is 6, the last of the pin row's
// seven. A key in another letter case gives nullopt, which is why it is treated as unknown.
TEST(LibraryMachineRecord, KeysMatchExactly) {
    EXPECT_EQ(records::machine_field("id"), std::optional<size_t>(0));
    EXPECT_EQ(records::machine_field("meta"), std::optional<size_t>(32));
    EXPECT_EQ(records::machine_field("Name"), std::nullopt);
    EXPECT_EQ(records::pin_row_field("holes"), std::optional<size_t>(0));
    EXPECT_EQ(records::pin_row_field("overcut"), std::optional<size_t>(6));
    EXPECT_EQ(records::pin_row_field("Fit"), std::nullopt);
}

TEST(LibraryMaterial, ObjectArrayAndFaults) {
    // All four fields by position. Null is allowed in the third place because category is
    // optional, and the empty object gives meta its defaults.
    const auto oak = read_both<MaterialDto>(R"(["m1", "Oak", null, {}])");
    ASSERT_TRUE(oak) << oak.error();
    EXPECT_EQ(*oak, (MaterialDto{"m1", "Oak", std::nullopt, {}}));
    const auto wood = read_both<MaterialDto>(R"({"category": "wood", "meta": [false, true]})");
    ASSERT_TRUE(wood) << wood.error();
    // The reverse mix: an object outside with meta as a positional array inside. The absent id and
    // name become empty strings, although an explicit null name is refused below.
    EXPECT_EQ(*wood, (MaterialDto{"", "", "wood", {false, true}}));
    EXPECT_EQ(fault<MaterialDto>("null"), "invalid type: null, expected struct MaterialDto");
    EXPECT_EQ(fault<MaterialDto>(R"({"name": null})"), "invalid type: null, expected a string");
    EXPECT_EQ(text_fault<MaterialDto>(R"({"id": "a", "id": "b"})"), "duplicate field `id`");
}

// A list left out reads as empty, but a list given as null is an error, as is an element that is
// not a string. Callers can therefore walk both lists without checking whether they were present.
TEST(ToolImport, ListsOfNames) {
    const auto one = read_both<ToolImportDto>(R"({"imported": ["1/4in end mill"]})");
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(*one, (ToolImportDto{{"1/4in end mill"}, {}}));
    EXPECT_EQ(fault<ToolImportDto>(R"({"skipped": null})"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(fault<ToolImportDto>(R"({"imported": [1]})"),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(fault<ToolImportDto>("true"),
              "invalid type: boolean `true`, expected struct ToolImportDto");
    EXPECT_EQ(text_fault<ToolImportDto>(R"({"skipped": [], "skipped": []})"),
              "duplicate field `skipped`");
}

// The three cells come in three forms: an empty object, an object with a subset of keys plus an
// unknown one, and a full positional array of twelve values. Forms may be mixed within one list,
// since each cell is read on its own.
TEST(TuningGridAnswer, CellsByTheRecordRules) {
    const auto answer = read_both<records::MaterialTuningGridResponse>(
        R"({"project_id": "p", "mode": "speed", "cells": [{}, {"row": 1, "col": 2, "rpm": 18000,
            "axis": "XY", "origin": [20, 26], "extra": {}},
            [0, 1, 800, 40, 2, 0.5, 0, 0, 0, "", 0, {"x": 1}]]})");
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->cells.size(), 3u);
    EXPECT_EQ(answer->cells[0], GridCellDto{});
    EXPECT_EQ(answer->cells[1].col, 2);
    EXPECT_EQ(answer->cells[1].rpm, 18000);
    EXPECT_EQ(answer->cells[1].axis, "XY");
    EXPECT_EQ(answer->cells[1].origin, (records::Vec2{20, 26}));
    // In the positional cell, index 2 is the feed rate (800), index 4 the number of passes (2) and
    // index 5 the z step (0.5).
    EXPECT_EQ(answer->cells[2].feed_rate, 800.0);
    EXPECT_EQ(answer->cells[2].num_passes, 2);
    EXPECT_EQ(answer->cells[2].z_step, 0.5);
    // The last positional value is {"x": 1}, so the origin takes x from it and y stays 0.
    EXPECT_EQ(answer->cells[2].origin, (records::Vec2{1, 0}));

    // An empty list is a valid answer, and the project id and mode may be absent as well.
    const auto missing = read_both<records::MaterialTuningGridResponse>(R"({"cells": []})");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->cells.empty());
    struct Case {
        const char* text;
        const char* message;
    };
    // A fault in one cell fails the whole answer. The array of 13 values is one longer than a cell
    // has fields, so the error reports the cell's length and not that of the list around it.
    const Case cases[] = {
        {R"({"cells": {}})", "invalid type: map, expected a sequence"},
        {R"({"cells": [{"row": 1.5}]})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"cells": [{"row": 2147483648}]})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"cells": [[0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, [0, 0], 1]]})",
         "invalid length 13, expected fewer elements in array"},
        {R"({"cells": [5]})", "invalid type: integer `5`, expected struct GridCellDto"},
        {R"(7)", "invalid type: integer `7`, expected struct MaterialTuningGridResponse"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fault<records::MaterialTuningGridResponse>(c.text), c.message) << c.text;
    }
    EXPECT_EQ(text_fault<GridCellDto>(R"({"rpm": 1, "rpm": 2})"), "duplicate field `rpm`");

    // read_grid_cells skips leading blanks, reads one array and stops. The word after it is not
    // valid JSON, yet the call succeeds, so whoever owns the reader must deal with the rest of the
    // input.
    records::TextReader in(R"(  [{"row": 3}] tail)");
    std::vector<GridCellDto> cells;
    ASSERT_TRUE(records::read_grid_cells(in, cells));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].row, 3);
}

// The machine body: the members the API document gives MachineWrite, in its
// order, each as the editor holds it and an unset optional as null.
TEST(MachineWriteBody, TheDocumentsMembersInOrderAnUnsetOneAsNull) {
    // The expected order comes from the server's document itself, not from a copy kept here. This
    // relies on JsonValue keeping members in the order they were inserted or parsed.
    const JsonValue doc = JsonValue::parse(velloran_server::server::api_document_text());
    std::vector<std::string> members;
    for (const auto& [key, value] :
         doc["components"]["schemas"]["MachineWrite"]["properties"].items()) {
        members.push_back(key);
    }
    const auto keys = [](const JsonValue& body) {
        std::vector<std::string> out;
        for (const auto& [key, value] : body.items()) {
            out.push_back(key);
        }
        return out;
    };

    const JsonValue bare = rest::machine_write_body({});
    // Compares lists of names, so a missing, extra or misplaced member fails. A default machine is
    // used first to show that unset members are still written.
    EXPECT_EQ(keys(bare), members);
    // These nine are optional in the write record, and an unset one must appear as null. That
    // includes cutter_comp, for which MachineDto refuses null when reading.
    for (const char* key :
         {"mist_coolant", "air_coolant", "gcode_dialect", "tool_table", "cutter_comp",
          "gcode_units", "program_number", "output_decimals", "collet"}) {
        EXPECT_TRUE(bare[key].is_null()) << key;
    }
    // The pin row is always sent as an object, with null for its unset fields. This matches the
    // reader, which rejects a null pin row but accepts null inside one.
    EXPECT_EQ(bare["pin_row"], (JsonValue{{"holes", nullptr},
                                          {"row_y", nullptr},
                                          {"edge", nullptr},
                                          {"diameter", nullptr},
                                          {"fit", nullptr},
                                          {"depth", nullptr},
                                          {"overcut", nullptr}}));

    rest::MachineWrite m;
    m.name = "Router";
    m.min_rpm = 8000;
    m.max_feed_rate = 2500.5;
    m.work_area = {600, 400, 80};
    m.spindle_control = true;
    m.mist_coolant = CoolantConfigDto{"M7", "M9"};
    m.gcode_dialect = "GRBL";
    m.pin_row.holes = std::vector<int32_t>{58, 203};
    m.tool_table = ToolTableDto{4, {ToolPocketDto{2, "t-2"}}};
    m.cutter_comp = "wear";
    m.output_decimals = 3;
    m.collet = records::ColletDto{20, 8};
    const JsonValue body = rest::machine_write_body(m);
    // Filling members must change their values alone; the names and their order stay the same as
    // for the bare machine.
    EXPECT_EQ(keys(body), members);
    EXPECT_EQ(body["name"], "Router");
    EXPECT_EQ(body["min_rpm"], 8000);
    EXPECT_EQ(body["max_feed_rate"], 2500.5);
    EXPECT_EQ(body["work_area"], (JsonValue{{"x", 600.0}, {"y", 400.0}, {"z", 80.0}}));
    EXPECT_EQ(body["spindle_control"], true);
    EXPECT_EQ(body["mist_coolant"], (JsonValue{{"on_command", "M7"}, {"off_command", "M9"}}));
    EXPECT_EQ(body["gcode_dialect"], "GRBL");
    EXPECT_EQ(body["pin_row"]["holes"], (JsonValue{58, 203}));
    // The extra pair of braces around the tool makes "tools" a list holding one object. With one
    // pair fewer the expected value would be the object itself and the comparison would fail.
    EXPECT_EQ(body["tool_table"],
              (JsonValue{{"pockets", 4}, {"tools", {{{"pocket", 2}, {"tool_id", "t-2"}}}}}));
    EXPECT_EQ(body["cutter_comp"], "wear");
    EXPECT_EQ(body["output_decimals"], 3);
    EXPECT_EQ(body["collet"], (JsonValue{{"diameter", 20.0}, {"wall_angle", 8.0}}));
}

TEST(ToolWriteRequest, BodyHeadersAndFreshKeys) {
    // The base address ends in a slash and the path begins with one; the joined address checked
    // below has just one between them. The requests are prepared and inspected here, not sent.
    const auto client = rest::new_api_client("http://127.0.0.1:1/", {});
    rest::ToolWriteDto tool;
    tool.kind = "end\"mill\\\t\x01";
    tool.properties = JsonValue::object();
    // The quote shows that keys are escaped like values. Adding this key before "a" shows that
    // members are written in insertion order rather than sorted.
    tool.properties["b\"x"] = 2;
    tool.properties["a"] = JsonValue::object();
    const auto first = rest::new_tool_write_request(*client, "POST", rest::kTools, tool);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->method, "POST");
    EXPECT_EQ(first->url, "http://127.0.0.1:1/tools");
    EXPECT_EQ(*first->body,
              R"({"kind":"end\"mill\\\t\u0001","properties":{"b\"x":2,"a":{}},"origin_ids":null})");
    ASSERT_EQ(first->headers.size(), 3u);
    EXPECT_EQ(first->headers[0], (rest::Header{"Accept", "application/json"}));
    EXPECT_EQ(first->headers[1], (rest::Header{"Content-Type", "application/json"}));
    EXPECT_EQ(first->headers[2].first, "Idempotency-Key");
    const std::string& key = first->headers[2].second;
    // Checks the layout of a version 4 UUID: 36 characters with dashes, the version digit 4 at
    // index 14, and at index 19 the variant, one of 8, 9, a or b.
    ASSERT_EQ(key.size(), 36u);
    EXPECT_EQ(key[14], '4');
    EXPECT_NE(std::string("89ab").find(key[19]), std::string::npos) << key;

    tool.kind = "drill";
    tool.properties = JsonValue::object();
    // A present but empty list must be written as [], distinct from the null of the first request,
    // where the list was never set.
    tool.origin_ids = std::vector<std::string>{};
    const auto second = rest::new_tool_write_request(*client, "PUT", "/tools/t1", tool);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->url, "http://127.0.0.1:1/tools/t1");
    EXPECT_EQ(*second->body, R"({"kind":"drill","properties":{},"origin_ids":[]})");
    // Each prepared request gets its own key. With a shared one, a server that honours the header
    // could take the second write for a repeat of the first.
    EXPECT_NE(second->headers[2].second, key);
    tool.origin_ids = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(*rest::new_tool_write_request(*client, "PUT", "/tools/t1", tool)->body,
              R"({"kind":"drill","properties":{},"origin_ids":["a","b"]})");
}

// The tool and preset records' readers and bodies against the API
// document: the reader knows each member of the record, in the document's
// order, and a body holds the members of its schema, in order.
TEST(ToolRecordsAndBodies, TheDocumentsMembersInOrder) {
    const JsonValue doc = JsonValue::parse(velloran_server::server::api_document_text());
    const JsonValue& schemas = doc["components"]["schemas"];
    const auto members = [&](const char* schema) {
        std::vector<std::string> out;
        for (const auto& [key, value] : schemas[schema]["properties"].items()) {
            out.push_back(key);
        }
        return out;
    };
    // Lists the keys the reader knows, in the order of its field table. Comparing them with the
    // schema catches a member added to the document but not to the reader, and the reverse.
    const auto reader_keys = [](const records::RecordSpec& spec) {
        std::vector<std::string> out;
        for (const records::FieldSpec& field : spec.fields) {
            out.emplace_back(field.key);
        }
        return out;
    };
    const auto body_keys = [](const JsonValue& body) {
        std::vector<std::string> out;
        for (const auto& [key, value] : body.items()) {
            out.push_back(key);
        }
        return out;
    };
    // type_identity is an empty tag that picks the record_spec overload by type, so no record has
    // to be built.
    EXPECT_EQ(reader_keys(records::record_spec(std::type_identity<records::ToolDto>{})),
              members("Tool"));
    EXPECT_EQ(reader_keys(records::record_spec(std::type_identity<records::ToolPresetDto>{})),
              members("ToolPreset"));
    EXPECT_EQ(reader_keys(records::record_spec(std::type_identity<records::LibraryMeta>{})),
              members("LibraryMeta"));

    rest::ToolWriteDto tool;
    tool.kind = "drill";
    tool.origin_ids = std::vector<std::string>{"a"};
    EXPECT_EQ(body_keys(rest::tool_write_body(tool)), members("ToolWrite"));
    // The preset's properties are free-form JSON and pass through unchanged; the body just wraps
    // them beside the tool id.
    const JsonValue preset =
        rest::tool_preset_write_body({"t-1", JsonValue{{"name", "P"}, {"rpm", 18000}}});
    EXPECT_EQ(body_keys(preset), members("ToolPresetWrite"));
    EXPECT_EQ(preset,
              (JsonValue{{"tool_id", "t-1"}, {"properties", {{"name", "P"}, {"rpm", 18000}}}}));
}

TEST(TuningGridRequest, EveryMemberInOrderAbsentAndNonFiniteAsNull) {
    const auto client = rest::new_api_client("http://127.0.0.1:1", {});
    rest::MaterialTuningGridRequest request;
    request.mode = "engrave";
    request.machine_id = "m";
    request.tool_id = "t";
    request.material_name = "Oak";
    request.rows = 3;
    request.cols = 4;
    request.feed_min = 500;
    // JSON has no notation for NaN or infinity, so such a number is written as null, the same as
    // an unset one.
    request.feed_max = std::numeric_limits<double>::quiet_NaN();
    request.power_min = -10;
    // The replacement works per coordinate: the infinite x becomes null while y keeps 20.5, and
    // the origin remains an object.
    request.origin = records::Vec2{std::numeric_limits<double>::infinity(), 20.5};
    request.cell_gap = 4;
    const auto prepared = rest::new_write_request(*client, "POST", rest::kMaterialTuningGrid,
                                                  rest::material_tuning_grid_body(request));
    ASSERT_TRUE(prepared);
    // Compared as raw text, which fixes the order, the nulls and the form of the numbers at once.
    // Doubles keep a decimal part even when whole, as in 500.0 and 4.0, while integer members such
    // as rows and power_min are written without one.
    EXPECT_EQ(*prepared->body,
              R"({"mode":"engrave","machine_id":"m","tool_id":"t","material_name":"Oak",)"
              R"("material_thickness":null,"rows":3,"cols":4,"feed_min":500.0,"feed_max":null,)"
              R"("power_min":-10,"power_max":null,"power":null,"passes_min":null,)"
              R"("passes_max":null,"rpm_min":null,"rpm_max":null,"rpm":null,)"
              R"("depth_of_cut_min":null,"depth_of_cut_max":null,"depth_of_cut":null,)"
              R"("pocket_depth":null,"feed":null,"bridge_min":null,"bridge_max":null,)"
              R"("origin":{"x":null,"y":20.5},"cell_size":null,"cell_gap":4.0})");
    request.origin.reset();
    JsonValue body = rest::material_tuning_grid_body(request);
    EXPECT_TRUE(body["origin"].is_null());
    // Fills in the origin of a body that is already built, replacing the null left by the unset
    // member, so the rest of the request need not be built again.
    rest::write_grid_origin(body, records::Vec2{20, 20});
    EXPECT_EQ(body["origin"], (JsonValue{{"x", 20.0}, {"y", 20.0}}));
}

}  // namespace
}  // namespace velloran_client::machine_records_test
