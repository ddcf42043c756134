// The records of the REST reads: open projects, toolpath jobs with their
// instants, status, statistics, moves, rings and rasters, validation, the
// G-code export and the server's diagnostics, read from answer text and
// parsed values alike, and the diagnostics written back.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "record_support.hpp"
#include "velloran_client/records/diagnostics.hpp"
#include "velloran_client/records/gcode_export.hpp"
#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/instant.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/records/toolpath.hpp"

namespace velloran_client::records::read_records_test {
namespace {

using testing::fault;
using testing::read_both;

// ---- instants -------------------------------------------------------------

TEST(Instant, Rfc3339TextsWithAnOffset) {
    // 2024-03-05T07:08:09Z.
    constexpr int64_t kBase = 1709622489;
    // An instant is a pair: whole seconds since 1970-01-01T00:00:00Z, then nanoseconds within that
    // second. The offset of the text is not part of the pair, so texts written in different zones
    // can share one expected value.
    struct Case {
        std::string_view text;
        Instant instant;
    };
    // The offset is subtracted from the written clock time: 08:08:09+01:00 gives 07:08:09Z, and
    // 23:38:09-07:30 on the 4th gives 07:08:09Z on the 5th, both kBase. A fraction is scaled to
    // nine digits, so .5 becomes 500000000. For the leap second, 07:08:60 lies 51 seconds after
    // 07:08:09, hence kBase + 51. Bracketed suffixes after the offset are accepted and leave the
    // instant unchanged.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", {0, 0}},
        {"2024-03-05T07:08:09Z", {kBase, 0}},
        {"2024-03-05t07:08:09z", {kBase, 0}},
        {"2024-03-05T08:08:09+01:00", {kBase, 0}},
        {"2024-03-04T23:38:09-07:30", {kBase, 0}},
        {"2024-03-05T07:08:09.5Z", {kBase, 500000000}},
        {"2024-03-05T07:08:09.123456789Z", {kBase, 123456789}},
        // Digits past the ninth are dropped.
        {"2024-03-05T07:08:09.1234567899Z", {kBase, 123456789}},
        {"2024-03-05T07:08:09.000000001+00:00", {kBase, 1}},
        // A leap second is the first second of the next minute.
        {"2024-03-05T07:08:60Z", {kBase + 51, 0}},
        {"2024-02-29T00:00:00Z", {1709164800, 0}},
        {"1969-12-31T23:59:59Z", {-1, 0}},
        {"0000-01-01T00:00:00Z", {-62167219200, 0}},
        {"9999-12-31T23:59:59Z", {253402300799, 0}},
        {"2024-03-05T08:08:09+01:00[Europe/Paris]", {kBase, 0}},
        {"2024-03-05T07:08:09Z[UTC][u-ca=iso8601]", {kBase, 0}},
    };
    // ASSERT_TRUE ends the test before a failed result could be dereferenced on the line below it.
    // EXPECT_EQ lets the remaining rows run, so the text is streamed to show which row differed.
    for (const auto& c : cases) {
        const auto read = parse_rfc3339(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().message;
        EXPECT_EQ(*read, c.instant) << c.text;
    }
}

// Four messages separate the ways a text can fail. It stops where more is required (a missing
// offset counts, since the offset is mandatory), it holds a character that does not fit its place,
// its form is right but a value does not exist, or something follows a complete instant. Thus
// 2023-02-29 is out of range while 2024-02-29 in the test above is read, and second 61 is refused
// where 60 is accepted.
TEST(Instant, TextsThatAreNotRfc3339) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "premature end of input"},
        {"2024-03-05", "premature end of input"},
        {"2024-03-05T07:08:09", "premature end of input"},
        {"2024-03-05T07:08:09.", "premature end of input"},
        {"2024-03-05T07:08:09+01", "premature end of input"},
        {"2024-03-05T07:08:09Z[UTC", "premature end of input"},
        {"2024-3-05T07:08:09Z", "input contains invalid characters"},
        {"2024-03-05 07:08:09Z", "input contains invalid characters"},
        {"2024-03-05T07:08:09.Z", "input contains invalid characters"},
        {"2024-03-05T07:08:09+0100", "input contains invalid characters"},
        {"2024-03-05T07:08:09UTC", "input contains invalid characters"},
        {"+2024-03-05T07:08:09Z", "input contains invalid characters"},
        {"2024-03-05T07:08:09Z[]", "input contains invalid characters"},
        {"2024-03-05T07:08:09Z ", "trailing input"},
        {"2024-03-05T07:08:09ZZ", "trailing input"},
        {"2024-13-05T07:08:09Z", "input is out of range"},
        {"2023-02-29T00:00:00Z", "input is out of range"},
        {"2024-04-31T00:00:00Z", "input is out of range"},
        {"2024-00-01T00:00:00Z", "input is out of range"},
        {"2024-03-05T24:00:00Z", "input is out of range"},
        {"2024-03-05T07:60:00Z", "input is out of range"},
        {"2024-03-05T07:08:61Z", "input is out of range"},
        {"2024-03-05T07:08:09+24:00", "input is out of range"},
        {"2024-03-05T07:08:09+01:60", "input is out of range"},
    };
    // The messages are compared as exact text, so rewording one in the parser breaks this table.
    // ASSERT_FALSE comes first because there is an error to look at only when the read has failed.
    for (const auto& [text, why] : cases) {
        const auto read = parse_rfc3339(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, why) << text;
    }
}

// Formatting must lose no precision, down to a single nanosecond. The last case checks the
// convention before 1970: the seconds go down while the nanoseconds still count forward, so
// {-86401, 999999999} is one nanosecond before 1969-12-31T00:00:00Z.
TEST(Instant, TheServersFormReadsBackToTheSameInstant) {
    const Instant cases[] = {
        {0, 0},          {1709622489, 0},     {1709622489, 120000000}, {1709622489, 123456000},
        {1709622489, 1}, {-86401, 999999999},
    };
    for (const Instant& instant : cases) {
        const std::string text = format_rfc3339(instant);
        const auto read = parse_rfc3339(text);
        ASSERT_TRUE(read) << text << ": " << read.error().message;
        EXPECT_EQ(*read, instant) << text;
    }
    // The round trip cannot fix the spelling, because .12 and .120 read to the same instant. This
    // line does: 120000000 nanoseconds are written with three digits, as .120.
    EXPECT_EQ(format_rfc3339({1709622489, 120000000}), "2024-03-05T07:08:09.120Z");
}

// ---- jobs, status, statistics ---------------------------------------------

TEST(JobDto, DefaultsFormsAndInstants) {
    // No field of a job is required in either form: an empty object and an empty array both give
    // the default record. created_at is not optional, so its absence shows as the epoch and cannot
    // be told from a job really stamped 1970-01-01T00:00:00Z.
    for (const char* text : {"{}", "[]"}) {
        const auto job = read_both<JobDto>(text);
        ASSERT_TRUE(job) << job.error();
        EXPECT_EQ(*job, JobDto{});
        EXPECT_EQ(format_rfc3339(job->created_at), "1970-01-01T00:00:00Z");
    }
    // Values are carried over without judging their meaning. An unfamiliar error kind stays as
    // text, a percentage of 150 is not cut to 100, a revision of -1 is kept, and the unknown key
    // "extra" is skipped along with its nested content. Code that uses the record has to do its
    // own range checks.
    const auto full = read_both<JobDto>(
        R"({"id": "j1", "project_id": "p1", "state": "planning_toolpath",
            "progress": {"current_operation_name": "Pocket", "current": 2, "total": 5,
                         "overall_percent": 150},
            "error": {"kind": "meltdown", "message": "m"},
            "created_at": "2024-03-05T07:08:09.123456789Z",
            "completed_at": "2024-03-05T08:08:10+01:00", "revision_at_start": -1,
            "extra": [1, {"x": 2}]})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->state, "planning_toolpath");
    EXPECT_EQ(full->progress, (JobProgress{"Pocket", 2, 5, 150}));
    EXPECT_EQ(full->error, (JobError{"meltdown", "m"}));
    EXPECT_EQ(full->created_at, (Instant{1709622489, 123456789}));
    // 08:08:10+01:00 is 07:08:10Z, one second after 1709622489. The written offset is not kept in
    // the record.
    EXPECT_EQ(full->completed_at, (Instant{1709622490, 0}));
    EXPECT_EQ(full->revision_at_start, -1);

    // The array form takes the fields in order; a short one leaves the rest.
    const auto short_form = read_both<JobDto>(R"(["j2", "p2", "idle", null])");
    // The four elements fill id, project_id, state and progress. The null in fourth place leaves
    // progress empty, and created_at, which the array does not reach, falls back to the epoch.
    ASSERT_TRUE(short_form) << short_form.error();
    EXPECT_EQ(short_form->id, "j2");
    EXPECT_EQ(short_form->state, "idle");
    EXPECT_FALSE(short_form->progress);
    EXPECT_EQ(short_form->created_at, Instant{});

    // An empty object and a null differ here: {} gives a progress that is present with default
    // fields, while null gives no progress at all.
    EXPECT_EQ(read_both<JobDto>(R"({"progress": {}})")->progress, JobProgress{});
    EXPECT_FALSE(read_both<JobDto>(R"({"progress": null, "completed_at": null})")->completed_at);
}

// Absent and null are separate cases for a field that is not optional: a job without created_at is
// read, one with "created_at": null is refused. Integer fields take no number written as a float,
// not even 1.0, and are checked against their width: 3000000000 exceeds the i32 limit of
// 2147483647, and 9223372036854775808 is one more than an i64 can hold.
TEST(JobDto, Refusals) {
    const std::pair<const char*, std::string_view> cases[] = {
        {R"({"created_at": "yesterday"})", "input contains invalid characters"},
        {R"({"created_at": "2024-03-05T07:08:09"})", "premature end of input"},
        {R"({"completed_at": "2024-02-30T00:00:00Z"})", "input is out of range"},
        {R"({"created_at": null})", "invalid type: null, expected a string"},
        {R"({"created_at": 1709622489})", "invalid type: integer `1709622489`, expected a string"},
        {R"({"progress": {"total": 3000000000}})",
         "invalid value: integer `3000000000`, expected i32"},
        {R"({"progress": {"current": 1.0}})", "invalid type: floating point `1.0`, expected i32"},
        {R"({"revision_at_start": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"error": {"kind": null}})", "invalid type: null, expected a string"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(fault<JobDto>(text), message) << text;
    }
    // A repeated key is an error and not a case of the last one winning. It is checked through
    // text_fault because the repetition is plain in the text, whereas an object holding one value
    // per key could not show it.
    EXPECT_EQ(testing::text_fault<JobDto>(R"({"state": "a", "state": "b"})"),
              "duplicate field `state`");
}

// The state is open text, so a name such as "exploded" is read and not refused. Code that branches
// on it needs a path for names it does not know.
TEST(ToolpathRecords, StatusAndStatistics) {
    const auto status = read_both<ToolpathStatusDto>(R"({"state": "exploded"})");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, (ToolpathStatusDto{"exploded", std::nullopt, std::nullopt, 0.0}));
    EXPECT_EQ(read_both<ToolpathStatusDto>(
                  R"({"state": "failed", "last_job_id": "j", "error": "no tool",
                      "effective_voxel_resolution": 0.25})")
                  .value(),
              (ToolpathStatusDto{"failed", "j", "no tool", 0.25}));

    // Widening is allowed in one direction: the integer 5 is read into a floating-point volume as
    // 5.0, but 2.5 is refused for an integer count below. resolution_limited may be missing, which
    // means false, yet an explicit null is an error.
    const auto stats = read_both<ToolpathStatsDto>(R"({"total_moves": 12, "cut_volume_mm3": 5})");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->total_moves, 12);
    EXPECT_EQ(stats->cut_volume_mm3, 5.0);
    EXPECT_FALSE(stats->resolution_limited);
    EXPECT_EQ(fault<ToolpathStatsDto>(R"({"tool_changes": 2.5})"),
              "invalid type: floating point `2.5`, expected i32");
    EXPECT_EQ(fault<ToolpathStatsDto>(R"({"resolution_limited": null})"),
              "invalid type: null, expected a boolean");
}

// ---- moves, rings, rasters, validation --------------------------------------

TEST(ToolpathRecords, MovesInEitherForm) {
    // The object and array forms may be mixed freely, from one move to the next and inside a
    // single move. The second move is an array whose target is again an array, while its fourth
    // element is an object.
    const auto geometry = read_both<ToolpathGeometryDto>(
        R"({"moves": [{"type": "rapid", "target": {"x": 1, "y": 2, "z": 3}},
                      ["arc_cw", [4, 5, 6], 800, {"x": 1}, true, 1000, 0, 0, 0, "cut", false],
                      {"type": "somersault", "power": null, "comment": null}]})");
    ASSERT_TRUE(geometry) << geometry.error();
    ASSERT_EQ(geometry->moves.size(), 3u);
    EXPECT_EQ(geometry->moves[0].target, (Vec3{1, 2, 3}));
    EXPECT_FALSE(geometry->moves[0].positional);
    // The fourth element, {"x": 1}, becomes Vec3{1, 0, 0}, since axes left out of a point read as
    // zero. The order of the array is that of the fields in ToolMoveDto, so moving a field there
    // changes how such arrays are read.
    EXPECT_EQ(
        geometry->moves[1],
        (ToolMoveDto{"arc_cw", {4, 5, 6}, 800, Vec3{1, 0, 0}, true, 1000, 0, 0, 0, "cut", false}));
    // Comparing with a move that has just its type set covers the remaining fields at once: they
    // hold their defaults, and a null power or comment counts the same as an absent one.
    ToolMoveDto only_type;
    only_type.type = "somersault";
    EXPECT_EQ(geometry->moves[2], only_type);
    EXPECT_EQ(read_both<ToolpathGeometryDto>("{}")->moves.size(), 0u);
    // One bad element fails the whole answer; the good move before it is not returned on its own.
    // The message names the struct that was expected at that place.
    EXPECT_EQ(fault<ToolpathGeometryDto>(R"({"moves": [{"type": "rapid"}, 5]})"),
              "invalid type: integer `5`, expected struct ToolMoveDto");
    EXPECT_EQ(fault<ToolpathGeometryDto>(R"({"moves": [{"power": 2147483648}]})"),
              "invalid value: integer `2147483648`, expected i32");
}

// A ring holds two lists, vertices and edge_arcs, and the reader does not require them to match in
// length. A null in edge_arcs keeps its slot, so the arcs after it do not shift to another index.
// Code that walks both lists has to check the arc index itself.
TEST(GeometryRecords, RingsKeepTheirArcsAsSent) {
    const auto set = read_both<PolygonSetDto>(
        R"({"polygons": [{"vertices": [{"x": 0, "y": 0}, {"x": 10, "y": 0}],
                          "edge_arcs": [{"center": {"x": 5, "y": 0}, "clockwise": true},
                                        {"center": {"x": 5, "y": 0}, "clockwise": true}]},
                         {"vertices": [[3, 4], {"x": 3}, {"y": 1}],
                          "edge_arcs": [null, {"center": {"x": 1}}]},
                         {"vertices": [], "edge_arcs": null},
                         [[[0, 0]], [null, [[2, 2], true]]]]})");
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->polygons.size(), 4u);
    const EdgeArcDto half{{5, 0}, true};
    EXPECT_EQ(set->polygons[0].edge_arcs, (std::vector<std::optional<EdgeArcDto>>{half, half}));
    // Points come in both forms here and missing coordinates are zero: {"x": 3} reads as (3, 0)
    // and {"y": 1} as (0, 1).
    EXPECT_EQ(set->polygons[1].vertices, (std::vector<Vec2>{{3, 4}, {3, 0}, {0, 1}}));
    // Two arcs for three vertices are kept as they came.
    EXPECT_EQ(set->polygons[1].edge_arcs,
              (std::vector<std::optional<EdgeArcDto>>{std::nullopt, EdgeArcDto{{1, 0}, false}}));
    // A null edge_arcs is the same as an empty list. The same leniency does not extend to vertices
    // or polygons, whose nulls are among the refusals below.
    EXPECT_EQ(set->polygons[2], PolygonDto{});
    // The array forms nest: the ring is [vertices, edge_arcs] and the arc is [center, clockwise],
    // with its center an array as well.
    EXPECT_EQ(set->polygons[3].edge_arcs,
              (std::vector<std::optional<EdgeArcDto>>{std::nullopt, EdgeArcDto{{2, 2}, true}}));
    EXPECT_EQ(read_both<PolygonSetDto>("{}").value(), PolygonSetDto{});
    EXPECT_EQ(read_polygon_set(R"({"polygons":[]})").value(), PolygonSetDto{});

    // An array may be shorter than the record but not longer. [1, 2, 3] has three elements for a
    // Vec2 of two fields and is refused, so a three-dimensional point is not silently cut to two.
    const std::pair<const char*, std::string_view> refusals[] = {
        {R"({"polygons": [{"vertices": [[1, 2, 3]]}]})",
         "invalid length 3, expected fewer elements in array"},
        {R"({"polygons": [{"edge_arcs": [5]}]})",
         "invalid type: integer `5`, expected struct EdgeArcDto"},
        {R"({"polygons": null})", "invalid type: null, expected a sequence"},
        {R"({"polygons": [{"vertices": null}]})", "invalid type: null, expected a sequence"},
    };
    for (const auto& [text, message] : refusals) {
        EXPECT_EQ(fault<PolygonSetDto>(text), message) << text;
    }
    EXPECT_EQ(
        testing::text_fault<PolygonSetDto>(R"({"polygons": [{"vertices": [], "vertices": []}]})"),
        "duplicate field `vertices`");
    // The text must hold exactly one JSON value: a second one after a complete set is an error and
    // is not ignored.
    EXPECT_EQ(testing::text_fault<PolygonSetDto>(R"({"polygons": []} [])"), "trailing characters");
}

// A page without offset and total reads them as zero, so {"polygons": []} equals the default page.
// Both are unsigned, which is why -1 is refused, and 2.0 is refused as a float even though it is
// whole.
TEST(GeometryRecords, PagesAndRasters) {
    EXPECT_EQ(read_both<PolygonPageDto>(R"({"polygons": []})").value(), PolygonPageDto{});
    EXPECT_EQ(read_both<PolygonPageDto>(R"({"offset": 1000, "total": 2500})").value(),
              (PolygonPageDto{{}, 1000, 2500}));
    EXPECT_EQ(fault<PolygonPageDto>(R"({"offset": -1})"),
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(fault<PolygonPageDto>(R"({"total": 2.0})"),
              "invalid type: floating point `2.0`, expected u64");

    // The grid is ragged on purpose: rows and cols both say 2, yet the second row of heights has
    // one element. The read still succeeds, so the counts are no proof of the list sizes, and code
    // that indexes heights by them must check each row. The null is kept as an empty height,
    // distinct from a height of 0.
    const auto surface = read_both<SurfaceGeometryDto>(
        R"({"min": {"x": -1}, "max": {"x": 1, "y": 2, "z": 3}, "step": 0.5, "rows": 2, "cols": 2,
            "translate_z": -4, "z_min": 1.5, "z_max": 2, "heights": [[1.5, null], [2]]})");
    ASSERT_TRUE(surface) << surface.error();
    EXPECT_EQ(surface->min, (Vec3{-1, 0, 0}));
    EXPECT_EQ(surface->rows, 2);
    EXPECT_EQ(surface->translate_z, -4.0);
    EXPECT_EQ(surface->heights,
              (std::vector<std::vector<std::optional<double>>>{{1.5, std::nullopt}, {2.0}}));
    // The array form: min, max, step, rows, cols, translate_z, z_min, z_max, heights.
    EXPECT_EQ(read_both<SurfaceGeometryDto>(R"([[1, 2, 3], {}, 0.5, 1, 1, 0, 0, 0, [[7]]])")
                  .value()
                  .heights,
              (std::vector<std::vector<std::optional<double>>>{{7.0}}));
    EXPECT_EQ(fault<SurfaceGeometryDto>(R"({"rows": 2.5})"),
              "invalid type: floating point `2.5`, expected i32");
    EXPECT_EQ(fault<SurfaceGeometryDto>(R"({"cols": 3.0})"),
              "invalid type: floating point `3.0`, expected i32");
    // Numbers sent as strings are not converted, even when the string holds nothing but digits.
    EXPECT_EQ(fault<SurfaceGeometryDto>(R"({"heights": [[1, "2"]]})"),
              "invalid type: string \"2\", expected f64");
}

// The severity is kept as sent, so "fatal-ish" survives unchanged. A report without issues has an
// empty list, and an issue without a suggestion has none, which differs from an empty text. In the
// array form the suggestion is the fourth element.
TEST(ToolpathRecords, ValidationReports) {
    EXPECT_EQ(read_both<ValidationReportDto>(R"({"ok": true})").value(),
              (ValidationReportDto{true, {}}));
    const auto report = read_both<ValidationReportDto>(
        R"({"ok": false, "issues": [{"severity": "fatal-ish", "source": "Stock",
                                     "message": "too thin"},
                                    ["warning", "Pocket", "deep", "use a longer bit"]]})");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->issues,
              (std::vector<ValidationIssueDto>{{"fatal-ish", "Stock", "too thin", std::nullopt},
                                               {"warning", "Pocket", "deep", "use a longer bit"}}));
    EXPECT_EQ(fault<ValidationReportDto>(R"({"issues": [{"message": 1}]})"),
              "invalid type: integer `1`, expected a string");
}

// ---- G-code export ----------------------------------------------------------

TEST(GcodeExport, RequestBodies) {
    // The three optional settings are not written alike when empty. z_datum and per_tool_files go
    // out as null, while include_gcode is left out of the body altogether, as the next case shows.
    // The comparison is on the dumped text, so the order of the keys is fixed too.
    EXPECT_EQ(gcode_export_request_value({std::nullopt, std::nullopt, true}).dump(),
              R"({"z_datum":null,"per_tool_files":null,"include_gcode":true})");
    EXPECT_EQ(gcode_export_request_value({}).dump(), R"({"z_datum":null,"per_tool_files":null})");
    // A setting of false is written out and is not treated as empty, and quotes inside the datum
    // name are escaped.
    EXPECT_EQ(gcode_export_request_value({"spoilboard \"x\"", false, false}).dump(),
              R"({"z_datum":"spoilboard \"x\"","per_tool_files":false,"include_gcode":false})");
}

// Nulls are tolerated field by field. tool_name, bounds, warnings, setup_sheet and suggestion have
// an empty state to fall into, whereas null for programs, summary, units or setup_sheet_name is
// refused in the table at the end of this test.
TEST(GcodeExport, AnswersAndTheirNulls) {
    const auto empty = read_both<GcodeExportDto>("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, GcodeExportDto{});
    EXPECT_FALSE(empty->setup_sheet);

    const auto read = read_both<GcodeExportDto>(
        R"({"programs": [{"name": "job-T1", "tool_type": "plasma", "gcode": "G21\nM2",
                          "tool_number": -1, "tool_name": null,
                          "summary": {"line_count": 2, "units": "furlong", "bounds": null,
                                      "feed": {}, "s": {"min": 100, "max": 1000},
                                      "estimated_seconds": 1.5}},
                         {"name": "job-T2"}],
            "warnings": null, "setup_sheet_name": "job-setup", "setup_sheet": "Stock",
            "issues": [{"severity": "critical", "source": "Safe Z", "message": "Safe Z is 0 mm",
                        "suggestion": null}]})");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->programs.size(), 2u);
    // The size is asserted before this reference is taken, because operator[] on a vector does not
    // check its index.
    const GcodeProgramDto& first = read->programs[0];
    EXPECT_EQ(first.tool_type, "plasma");
    EXPECT_EQ(first.gcode, "G21\nM2");
    EXPECT_EQ(first.tool_number, -1);
    EXPECT_FALSE(first.tool_name);
    // The two ways of giving no figures stay apart: "bounds": null leaves the bounds empty, while
    // "feed": {} yields a range that is present and runs from 0 to 0. The unit is open text, like
    // the tool type.
    EXPECT_EQ(first.summary,
              (GcodeProgramSummaryDto{2, "furlong", std::nullopt, ValueRangeDto{0, 0},
                                      ValueRangeDto{100, 1000}, 1.5}));
    // A program without a summary: zero lines, empty units, no ranges.
    EXPECT_EQ(read->programs[1].summary, GcodeProgramSummaryDto{});
    // The null list became an empty one. A null inside the list is a different matter: [null] is
    // refused below, since each warning has to be a string.
    EXPECT_TRUE(read->warnings.empty());
    EXPECT_EQ(read->setup_sheet, "Stock");
    // The critical issues the programs were written with, which the
    // window must not pass over.
    EXPECT_EQ(
        read->issues,
        (std::vector<ValidationIssueDto>{{"critical", "Safe Z", "Safe Z is 0 mm", std::nullopt}}));
    EXPECT_EQ(read_both<GcodeProgramSummaryDto>(R"({"bounds": [1, 2, 3, 4, 5, 6]})")->bounds,
              (GcodeBoundsDto{1, 2, 3, 4, 5, 6}));

    // Several rows go two or three levels deep to show that the message describes the innermost
    // value that failed, with no path to it. A summary may be left out, as with job-T2 above, but
    // "summary": null is refused.
    const std::pair<const char*, std::string_view> refusals[] = {
        {R"({"programs": null})", "invalid type: null, expected a sequence"},
        {R"({"programs": [{"summary": null}]})",
         "invalid type: null, expected struct GcodeProgramSummaryDto"},
        {R"({"programs": [{"summary": {"units": null}}]})",
         "invalid type: null, expected a string"},
        {R"({"programs": [{"tool_number": 2147483648}]})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"programs": [{"summary": {"line_count": -1}}]})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"setup_sheet_name": null})", "invalid type: null, expected a string"},
        {R"({"warnings": [null]})", "invalid type: null, expected a string"},
        {R"({"programs": [{"summary": {"feed": {"min": null}}}]})",
         "invalid type: null, expected f64"},
    };
    for (const auto& [text, message] : refusals) {
        EXPECT_EQ(fault<GcodeExportDto>(text), message) << text;
    }
}

// ---- open projects ----------------------------------------------------------

TEST(ProjectSummary, DefaultsRangesAndOtherKeys) {
    // Keys the record does not have, here stock and parts, are skipped whatever their type. Counts
    // are signed and not checked for sense: a clients value of -1 is kept and lands in the sixth
    // field.
    EXPECT_EQ(read_both<ProjectSummaryDto>(R"({"id": "p"})").value(),
              (ProjectSummaryDto{"p", "", std::nullopt, 0, false, 0, 0}));
    EXPECT_EQ(read_both<ProjectSummaryDto>(
                  R"({"id": "p", "path": null, "clients": -1, "stock": {"x": 1}, "parts": []})")
                  .value(),
              (ProjectSummaryDto{"p", "", std::nullopt, 0, false, -1, 0}));
    EXPECT_EQ(read_both<ProjectSummaryDto>(R"(["p", "Name", "/a.vlrn", -9, true, 1, 2])").value(),
              (ProjectSummaryDto{"p", "Name", "/a.vlrn", -9, true, 1, 2}));
    EXPECT_EQ(fault<ProjectSummaryDto>(R"({"revision": 9223372036854775808})"),
              "invalid value: integer `9223372036854775808`, expected i64");
    // The exponent form makes a number a float, so 1e3 is refused although it equals the integer
    // 1000. The message shows the value as parsed, 1000.0, and not as it was written.
    EXPECT_EQ(fault<ProjectSummaryDto>(R"({"revision": 1e3})"),
              "invalid type: floating point `1000.0`, expected i64");
    EXPECT_EQ(fault<ProjectSummaryDto>(R"({"subscribers": 2147483648})"),
              "invalid value: integer `2147483648`, expected i32");
}

// ---- diagnostics ------------------------------------------------------------

TEST(Diagnostics, DefaultsAndTheArrayForm) {
    for (const char* text : {"{}", "[]"}) {
        EXPECT_EQ(read_both<DiagnosticsDto>(text).value(), DiagnosticsDto{}) << text;
    }
    // The same call is given once as an array and once as an object, so the two can be compared
    // with each other. The array stops after six elements, which leaves the seventh field, error,
    // empty. The key "uptime" beside "uptime_ms" is unknown and skipped, so the result is 7 and
    // not 5.
    const auto read = read_both<DiagnosticsDto>(
        R"({"server": {"version": "1.0", "uptime": 5, "uptime_ms": 7},
            "calls": [[5, "getDiagnostics", "GET", "/diagnostics", 200, 12],
                      {"at_ms": 5, "operation": "getDiagnostics", "method": "GET",
                       "path": "/diagnostics", "status": 200, "duration_ms": 12}],
            "exceptions": [{"id": "e", "causes": null, "context": null, "message": null}],
            "projects": [{"project_id": "p1"}]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->server.uptime_ms, 7);
    ASSERT_EQ(read->calls.size(), 2u);
    EXPECT_EQ(read->calls[0], read->calls[1]);
    EXPECT_EQ(read->calls[0],
              (CallDto{5, "getDiagnostics", "GET", "/diagnostics", 200, 12, std::nullopt}));
    EXPECT_FALSE(read->calls[0].error);
    const CapturedExceptionDto& exception = read->exceptions.at(0);
    EXPECT_TRUE(exception.causes.empty());
    // A null context becomes an empty object and not a JSON null, so code that reads it can rely
    // on finding an object there. An array in its place is refused in the next test.
    EXPECT_EQ(exception.context, JsonValue::object());
    EXPECT_FALSE(exception.message);
    ProjectDiagnosticsDto only_id;
    only_id.project_id = "p1";
    EXPECT_EQ(read->projects.at(0), only_id);
}

// Each integer field has its own width, named in the message. A status is a u16, so 65536 is the
// first value too large; the undo and redo depths are unsigned, so -1 fails for them.
TEST(Diagnostics, Refusals) {
    const std::pair<const char*, std::string_view> cases[] = {
        {R"({"calls": [{"status": 65536}]})", "invalid value: integer `65536`, expected u16"},
        {R"({"calls": [{"status": 200.0}]})", "invalid type: floating point `200.0`, expected u16"},
        {R"({"calls": [{"at_ms": 9223372036854775808}]})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"calls": [{"duration_ms": 1.5}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"calls": [5]})", "invalid type: integer `5`, expected struct CallDto"},
        {R"({"projects": [{"undo_depth": -1}]})", "invalid value: integer `-1`, expected usize"},
        {R"({"projects": [{"redo_depth": 1e2}]})",
         "invalid type: floating point `100.0`, expected usize"},
        {R"({"projects": [{"events": null}]})", "invalid type: null, expected a sequence"},
        {R"({"calls": null})", "invalid type: null, expected a sequence"},
        {R"({"exceptions": null})", "invalid type: null, expected a sequence"},
        {R"({"projects": null})", "invalid type: null, expected a sequence"},
        {R"({"server": null})", "invalid type: null, expected struct ServerInfoDto"},
        {R"({"exceptions": [{"context": []}]})", "invalid type: sequence, expected a map"},
        {R"({"exceptions": [{"causes": [{"message": 5}]}]})",
         "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(fault<DiagnosticsDto>(text), message) << text;
    }
    EXPECT_EQ(
        testing::text_fault<DiagnosticsDto>(R"({"server": {"uptime_ms": 1, "uptime_ms": 2}})"),
        "duplicate field `uptime_ms`");
    // This is the other side of the i64 limit: 9223372036854775807 is read exactly, while one more
    // is refused in the table above.
    EXPECT_EQ(read_both<DiagnosticsDto>(R"({"calls": [{"at_ms": 9223372036854775807}]})")
                  ->calls.at(0)
                  .at_ms,
              std::numeric_limits<int64_t>::max());
    // The revision is signed, unlike the depths beside it in the same record, so -1 is a value it
    // can hold.
    EXPECT_EQ(
        read_both<DiagnosticsDto>(R"({"projects": [{"revision": -1}]})")->projects.at(0).revision,
        -1);
}

// The input lists its keys out of order, with projects first and server last, so an output in
// declared order cannot come from copying the input's order. The redo depth is the largest 64-bit
// unsigned value; passing it through a double would round it to 18446744073709551616 and break
// both comparisons.
TEST(Diagnostics, WrittenBackInDeclaredOrderAndReadToTheSameRecord) {
    const auto read = read_diagnostics(
        R"({"projects": [{"events": [{"kind": "part.added", "revision": 3}], "name": "N",
                          "project_id": "p", "redo_depth": 18446744073709551615}],
            "exceptions": [{"context": {"zeta": "z", "alpha": 1.5, "nested": {"b": [1], "a": null}},
                            "causes": [{"exception_class": "Io"}], "id": "e1",
                            "libcam_origin": true}],
            "server": {"library": "~/lib.db"}})");
    ASSERT_TRUE(read) << read.error().message;
    // The context is free-form, so its keys have no declared order and must stay as they arrived:
    // zeta before alpha. A JSON type that sorts its keys would fail here.
    EXPECT_EQ(read->exceptions.at(0).context.dump(),
              R"({"zeta":"z","alpha":1.5,"nested":{"b":[1],"a":null}})");
    const std::string written = write_diagnostics(*read);
    // The expected text fixes the layout as well: two spaces per level, an empty list as [], and
    // default fields written out, with empty optional ones as null. A field added to one of these
    // records and written out has to be added here in its declared place.
    EXPECT_EQ(written, R"({
  "server": {
    "version": "",
    "os": "",
    "arch": "",
    "uptime_ms": 0,
    "library": "~/lib.db"
  },
  "calls": [],
  "exceptions": [
    {
      "id": "e1",
      "timestamp_ms": 0,
      "source": "",
      "project_id": null,
      "exception_class": "",
      "message": null,
      "libcam_origin": true,
      "stack_trace": "",
      "causes": [
        {
          "exception_class": "Io",
          "message": null
        }
      ],
      "context": {
        "zeta": "z",
        "alpha": 1.5,
        "nested": {
          "b": [
            1
          ],
          "a": null
        }
      }
    }
  ],
  "projects": [
    {
      "project_id": "p",
      "name": "N",
      "save_path": null,
      "dirty": false,
      "revision": 0,
      "undo_depth": 0,
      "redo_depth": 18446744073709551615,
      "events": [
        {
          "revision": 3,
          "kind": "part.added"
        }
      ]
    }
  ]
})");
    // Reading the output again shows that the nulls and defaults written for missing fields lead
    // back to the same record, so writing adds nothing and loses nothing for this input.
    const auto again = read_diagnostics(written);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *read);
}

}  // namespace
}  // namespace velloran_client::records::read_records_test
